/*
 * Picks the reader for a recipient list from the file's first bytes, or from the parts inside its
 * archive, rather than from its name. A path goes through kind_of: an archive is reopened as a
 * ZipArchive and handed to read_archive, a compound file ends in an exception, and anything else
 * goes to read_csv. Bytes in memory skip that first step and are taken as an archive at once. The
 * file's suffix only chooses the wording when the file cannot be opened.
 */
#include "lists/contact_file.h"

#include "core/errors.h"
#include "lists/ods_reader.h"
#include "lists/workbook_errors.h"
#include "lists/xlsx_reader.h"
#include "lists/zip_archive.h"

#include <QFile>
#include <QFileInfo>

namespace tellvane {

namespace {

enum class Kind { text, archive, compound };

// The names an old-style compound file gives its streams, as UTF-16LE in its directory.
QByteArray utf16_name(const char* name) {
    // Puts a zero byte after each character, which is UTF-16LE for ASCII names only: "Book"
    // becomes 8 bytes, with no terminator.
    QByteArray out;
    for (const char* c = name; *c; ++c)
        out.append(*c).append('\0');
    return out;
}

Kind kind_of(QFile& file) {
    // peek leaves the position at the start, so refuse_compound still scans from the first byte. A
    // file shorter than a signature matches none and counts as text.
    const QByteArray head = file.peek(8);
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return Kind::archive;
    if (head == QByteArrayView("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return Kind::compound;
    return Kind::text;
}

// A compound file is an Excel 97–2003 workbook, or a workbook Excel encrypted with a password
// (its package then sits in a stream of that name). Told apart by the directory's names.
[[noreturn]] void refuse_compound(QFile& file) {
    const QByteArray encrypted = utf16_name("EncryptedPackage");
    // "Workbook" in Excel 97 and later, "Book" in Excel 5.
    const QByteArray workbook = utf16_name("Workbook");
    const QByteArray book = utf16_name("Book");
    constexpr qint64 CHUNK = 1 << 20;
    QByteArray tail;
    bool is_book = false;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(CHUNK);
        // An empty read before the end is a failure; without this check the loop would never
        // finish.
        if (chunk.isEmpty())
            throw FileError(workbook_errors::cannot_read());
        const QByteArray window = tail + chunk;
        if (window.contains(encrypted))
            throw ValidationError(workbook_errors::encrypted());
        // Only remembered, not thrown, because the encrypted package's name may still follow in a
        // later chunk and takes precedence.
        is_book = is_book || window.contains(workbook) || window.contains(book);
        // Carries over the last 32 bytes, the length of the longest name, so a name split between
        // two chunks is still found.
        tail = window.right(encrypted.size());
    }
    throw ValidationError(is_book ? workbook_errors::xls() : workbook_errors::not_a_sheet());
}

QByteArray read_small(ZipArchive& archive, const QString& name) {
    QIODevice& part = archive.open(name);
    const QByteArray bytes = part.read(256);
    archive.check();
    return bytes;
}

CsvImport read_archive(ZipArchive& archive, const QString& fallback_subject, const QString& sheet) {
    const QString mimetype = QStringLiteral("mimetype");
    // When this part exists it decides alone: another type is refused even if the archive also has
    // a content.xml.
    if (archive.contains(mimetype)) {
        const QByteArray type = read_small(archive, mimetype).trimmed();
        if (!type.startsWith("application/vnd.oasis.opendocument.spreadsheet"))
            throw ValidationError(workbook_errors::not_a_sheet());
        return read_ods(archive, sheet, fallback_subject);
    }
    if (archive.contains(QStringLiteral("[Content_Types].xml")) ||
        archive.contains(QStringLiteral("_rels/.rels")))
        return read_xlsx(archive, sheet, fallback_subject);
    // An .ods a program wrote without its optional first part.
    if (archive.contains(QStringLiteral("content.xml")))
        return read_ods(archive, sheet, fallback_subject);
    throw ValidationError(workbook_errors::not_a_sheet());
}

}  // namespace

CsvImport read_contacts(const QString& path, const QString& fallback_subject,
                        const QString& sheet) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        throw FileError(suffix == u"xlsx" || suffix == u"ods" || suffix == u"xls"
                            ? workbook_errors::cannot_open()
                            : QStringLiteral("Nie można otworzyć pliku CSV."));
    }
    switch (kind_of(file)) {
        case Kind::archive: {
            file.close();
            ZipArchive archive(path);
            return read_archive(archive, fallback_subject, sheet);
        }
        case Kind::compound:
            // Needs no break, since refuse_compound always throws.
            refuse_compound(file);
        case Kind::text:
            break;
    }
    file.close();
    return read_csv(path, fallback_subject);
}

CsvImport read_workbook_data(const QByteArray& data, const QString& fallback_subject,
                             const QString& sheet) {
    ZipArchive archive(data);
    return read_archive(archive, fallback_subject, sheet);
}

bool contact_file_name(const QString& path) {
    // Only what follows the last dot counts, in either case: "list.XLSX" passes, "list.csv.bak"
    // does not.
    const QString suffix = QFileInfo(path).suffix();
    for (const char* known : {"csv", "xlsx", "ods", "xls"})
        if (suffix.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace tellvane
