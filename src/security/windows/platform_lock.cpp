#include "security/platform_lock.h"

#include <io.h>
#include <sys/locking.h>

namespace tellvane::platform_lock {

std::FILE* open_for_append(const std::filesystem::path& path) {
    // "N": not inherited. A browser or folder window started from the program must not keep
    // the lock file open after the program has ended.
    return ::_wfopen(path.c_str(), L"a+bN");
}

void sync(std::FILE* file) {
    ::_commit(::_fileno(file));
}

bool sync_descriptor(int descriptor) {
    return ::_commit(descriptor) == 0;
}

bool try_lock(std::FILE* file) {
    // _LK_NBLCK fails at once when another process holds the byte.
    return ::_locking(::_fileno(file), _LK_NBLCK, 1) == 0;
}

}  // namespace tellvane::platform_lock
