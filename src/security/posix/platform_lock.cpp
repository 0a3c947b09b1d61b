#include "security/platform_lock.h"

#include <sys/file.h>
#include <unistd.h>

namespace tellvane::platform_lock {

std::FILE* open_for_append(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "a+b");
}

void sync(std::FILE* file) {
    ::fsync(::fileno(file));
}

bool try_lock(std::FILE* file) {
    return ::flock(::fileno(file), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace tellvane::platform_lock
