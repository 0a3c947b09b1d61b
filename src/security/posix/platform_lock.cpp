#include "security/platform_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tellvane::platform_lock {

std::FILE* open_for_append(const std::filesystem::path& path) {
    // Close-on-exec: a browser or file manager started from the program would otherwise
    // inherit the locked descriptor and keep every later start out for as long as it runs.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    ::fchmod(fd, 0600);  // a file left by an older version may still be readable by others
    std::FILE* file = ::fdopen(fd, "a+b");
    if (!file)
        ::close(fd);
    return file;
}

void sync(std::FILE* file) {
    ::fsync(::fileno(file));
}

bool sync_descriptor(int descriptor) {
    return ::fsync(descriptor) == 0;
}

bool try_lock(std::FILE* file) {
    return ::flock(::fileno(file), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace tellvane::platform_lock
