/*
 * Turns a file name from a recipient list into a file under one folder, or into a Polish sentence
 * saying why not. One check judges the spelling alone; another follows links on disk and compares
 * where they really lead. The digest cache works on paths on disk, and a mutex guards its map.
 */
#include "attachments/attachment_folder.h"

#include "attachments/final_path.h"
#include "core/errors.h"
#include "core/quoted.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tellvane {

namespace {

QString slashes(const QString& name) {
    return QString(name).replace(u'\\', u'/');
}

// "..", and what Windows reads as it: a part made of dots and spaces with two dots or more.
bool climbs(QStringView part) {
    // Any character but a dot or space ends the count: "..", "..." and ". ." climb, while ".", ""
    // and "a.." do not.
    int dots = 0;
    for (const QChar c : part) {
        if (c == u'.')
            ++dots;
        else if (c != u' ')
            return false;
    }
    return dots >= 2;
}

bool inside(const QString& path, const QString& folder) {
    // The closing slash keeps a sibling out: "/dane/pliki2/a.pdf" does not start with
    // "/dane/pliki/". The size test turns away the folder itself when it already ends in a slash,
    // as "C:/" does.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix) && path.size() > prefix.size();
}

}  // namespace

QString attachment_path_problem(const QString& name) {
    const QString path = slashes(name);
    // Tested by hand because Qt on Linux takes "C:raport.pdf" for a relative name.
    const bool drive = path.size() >= 2 && path[1] == u':' && path[0].isLetter();
    if (path.startsWith(u'/') || drive || QDir::isAbsolutePath(name))
        return QStringLiteral(
                   "Załącznik %1 podano ze ścieżką bezwzględną; podaj nazwę pliku "
                   "w folderze załączników.")
            .arg(quoted(name));
    const QStringList parts = path.split(u'/');
    if (std::any_of(parts.begin(), parts.end(), [](const QString& p) { return climbs(p); }))
        return QStringLiteral("Załącznik %1 wychodzi poza folder załączników („..”).")
            .arg(quoted(name));
    return {};
}

QString resolve_in_folder(const QString& folder, const QString& name) {
    const QString canonical = final_path(folder + u'/' + slashes(name));
    if (canonical.isEmpty())
        throw ValidationError(
            QStringLiteral("Nie ma pliku %1 w folderze załączników.").arg(quoted(name)));
    if (!inside(canonical, folder))
        throw ValidationError(
            QStringLiteral("Załącznik %1 prowadzi poza folder załączników.").arg(quoted(name)));
    const QFileInfo found(canonical);
    if (found.isDir())
        throw ValidationError(
            QStringLiteral("Załącznik %1 jest folderem, a nie plikiem.").arg(quoted(name)));
    // A pipe or a device would never end reading, or would send what it makes up.
    if (!found.isFile())
        throw ValidationError(
            QStringLiteral("Załącznik %1 nie jest zwykłym plikiem.").arg(quoted(name)));
    return canonical;
}

QString shown_name(const QString& name) {
    return QFileInfo(slashes(name)).fileName();
}

Attachment FileDigests::describe(const QString& path, const QString& name) {
    const QFileInfo info(path);
    const qint64 size = info.size();
    // Size and time are taken before the file is read, so a change of either during hashing makes
    // the next call miss and read again.
    const QDateTime modified = info.lastModified();
    {
        std::lock_guard guard(lock_);
        const auto found = entries_.constFind(path);
        if (found != entries_.constEnd() && found->size == size && found->modified == modified) {
            Attachment file = found->file;
            file.name = name;
            return file;
        }
    }
    // Hashed without the lock, so other files are not held up; two threads missing on one path
    // both read it, and the later insert replaces the earlier.
    Attachment file = describe_file(path, name);
    std::lock_guard guard(lock_);
    entries_.insert(path, {size, modified, file});
    return file;
}

}  // namespace tellvane
