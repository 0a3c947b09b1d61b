/*
 * Makes a link by trying three ways in order: a symbolic link, a junction if the target is a
 * folder, and the host's ln if a launcher is configured. The first way that succeeds ends the
 * search. A junction that fails removes the directory it had created, so the name is free again
 * for ln.
 */
#include <windows.h>

#include <winioctl.h>

#include "testsupport/host_process.h"
#include "testsupport/links.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <string>
#include <vector>

namespace tellvane::testing {

namespace {

std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

bool is_reparse_point(const QString& path) {
    // A missing path yields INVALID_FILE_ATTRIBUTES, which has every bit set and would pass the
    // flag test by itself.
    const DWORD attributes = ::GetFileAttributesW(native(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The layout of a mount-point reparse buffer (ntifs.h, which MinGW's headers leave out).
struct MountPoint {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    // Offsets and lengths are in bytes. Offsets count from the end of this 16-byte header, where
    // the names begin, and lengths leave out the terminators.
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
};

// A junction needs no privilege at all, which makes it the link any user can plant.
bool make_junction(const QString& target, const QString& link) {
    // A junction is a directory carrying reparse data, so an empty one comes first. Creation fails
    // if the name is taken, which leaves existing things alone.
    if (!::CreateDirectoryW(native(link).c_str(), nullptr))
        return false;
    const std::wstring print = native(target);
    const std::wstring substitute = L"\\??\\" + print;
    const auto substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    const auto print_bytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
    // For a target C:\t the names take 16 and 8 bytes, so the buffer has 16 + 16 + 8 + 4 = 44
    // bytes, the print name starts at offset 18 and data_length is 36. The vector starts zeroed,
    // which supplies both terminators.
    std::vector<char> buffer(sizeof(MountPoint) + substitute_bytes + print_bytes +
                             2 * sizeof(wchar_t));
    MountPoint header{};
    header.tag = IO_REPARSE_TAG_MOUNT_POINT;
    header.substitute_length = substitute_bytes;
    header.print_offset = static_cast<WORD>(substitute_bytes + sizeof(wchar_t));
    header.print_length = print_bytes;
    header.data_length = static_cast<WORD>(buffer.size() - 8);  // after tag and lengths
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + sizeof header, substitute.data(), substitute_bytes);
    std::memcpy(buffer.data() + sizeof header + header.print_offset, print.data(), print_bytes);

    // Backup semantics are what allow a directory to be opened, and the reparse flag opens the
    // directory itself rather than anything it leads to.
    HANDLE handle =
        ::CreateFileW(native(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool made = false;
    if (handle != INVALID_HANDLE_VALUE) {
        DWORD returned = 0;
        made = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), nullptr, 0, &returned,
                                 nullptr) != 0;
        ::CloseHandle(handle);
    }
    if (!made)
        ::RemoveDirectoryW(native(link).c_str());
    return made;
}

// Under Wine the files live on Linux, where the host's ln makes a link Wine follows.
bool make_host_link(const QString& target, const QString& link) {
    if (qEnvironmentVariableIsEmpty("TELLVANE_HOST_LAUNCHER"))
        return false;
    HostProcess ln;
    ln.start(QStringLiteral("ln"), {QStringLiteral("-s"), QFileInfo(target).absoluteFilePath(),
                                    QFileInfo(link).absoluteFilePath()});
    // The exit code alone is not enough: the link must also be visible from this side.
    return ln.waitForFinished(30'000) && ln.exitStatus() == QProcess::NormalExit &&
           ln.exitCode() == 0 && QFileInfo::exists(link);
}

}  // namespace

bool make_link(const QString& target, const QString& link) {
    // Windows keeps file and folder links apart, so the kind is settled first. A missing target
    // counts as a file.
    const bool folder = QFileInfo(target).isDir();
    const DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    // Wine answers yes and makes nothing, so only a link that is there counts.
    if (::CreateSymbolicLinkW(native(link).c_str(), native(target).c_str(), flags) &&
        is_reparse_point(link))
        return true;
    if (folder && make_junction(target, link))
        return true;
    return make_host_link(target, link);
}

}  // namespace tellvane::testing
