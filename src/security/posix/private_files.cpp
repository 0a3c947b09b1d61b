#include "security/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tellvane::private_files {

namespace fs = std::filesystem;

void make_private_folder(const fs::path& folder) {
    std::error_code ignored;
    if (folder.has_parent_path())
        fs::create_directories(folder.parent_path(), ignored);
    // Created closed rather than closed afterwards, so nothing is ever open in between.
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        // A link may lead out of the folder, to a file that is not ours to change.
        if (entry.is_symlink(ignored) || !entry.is_regular_file(ignored))
            continue;
        ::chmod(entry.path().c_str(), 0600);
    }
}

void make_private_file(const fs::path& file) {
    // Read-only and without O_TRUNC: an existing file keeps its content, and one its owner
    // made read-only is narrowed all the same. No waiting on whatever else the name may be.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    ::close(fd);
}

}  // namespace tellvane::private_files
