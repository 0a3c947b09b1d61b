#include <windows.h>

#include "attachments/final_path.h"

#include <QDir>

#include <string>

namespace tellvane {

// The system itself says where an open handle leads: the file opened through every symbolic
// link and junction of the way, so a name inside the folder cannot end up outside it the way
// a component-by-component walk that only knows symbolic links could be led.
QString final_path(const QString& path) {
    if (path.isEmpty())
        return {};
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // No access asked for: the handle only names the file, so a file nobody may read still has
    // a place (reading it fails later, with its own reason). BACKUP_SEMANTICS opens folders.
    HANDLE handle =
        ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        length =
            ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length < buffer.size())
            break;
        buffer.resize(length + 1);  // too small: length is the size it needs
    }
    ::CloseHandle(handle);
    if (length == 0)
        return {};
    QString result = QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(length));
    if (result.startsWith(QStringLiteral("\\\\?\\UNC\\")))
        result = QStringLiteral("\\\\") + result.mid(8);
    else if (result.startsWith(QStringLiteral("\\\\?\\")))
        result = result.mid(4);
    return QDir::fromNativeSeparators(result);
}

}  // namespace tellvane
