#include "security/single_instance.h"

#include "security/platform_lock.h"
#include "security/security_error.h"

namespace tellvane {

namespace {

[[noreturn]] void refuse() {
    throw SecurityError(SecurityError::Kind::runtime, ALREADY_RUNNING_MESSAGE);
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& path) {
    // Read-and-append in binary: an existing file is neither truncated nor read, because on
    // Windows reading a byte another process has locked fails before we could try our lock.
    file_ = platform_lock::open_for_append(path);
    if (!file_)
        refuse();
    bool ok = std::fseek(file_, 0, SEEK_END) == 0;
    if (ok && std::ftell(file_) == 0) {
        // An empty file has no byte to lock.
        ok = std::fputc('0', file_) != EOF && std::fflush(file_) == 0;
        if (ok)
            platform_lock::sync(file_);  // a failed commit to disk is harmless here
    }
    ok = ok && std::fseek(file_, 0, SEEK_SET) == 0 && platform_lock::try_lock(file_);
    if (!ok) {
        std::fclose(file_);
        file_ = nullptr;
        refuse();
    }
}

SingleInstance::~SingleInstance() {
    close();
}

void SingleInstance::close() {
    if (file_) {
        std::fclose(file_);  // closing releases the lock on both systems
        file_ = nullptr;
    }
}

}  // namespace tellvane
