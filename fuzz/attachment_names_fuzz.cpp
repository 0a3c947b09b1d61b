// The list's attachments column comes from whoever wrote the list, so every name in it is
// hostile until proven otherwise. A fixed folder holds a few files, a subfolder, a link that
// stays inside and links that lead out; beside it lies a file the list must never reach. For any
// cell, either the row is refused with a reason and carries no file, or every file it carries
// lies inside the folder, is a file, and goes out under the name the cell gave it.

#include "attachments/attachment.h"
#include "core/errors.h"
#include "fuzz_input.h"
#include "lists/csv_import.h"
#include "lists/row_attachments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace tellvane;
using tellvane::fuzz::expect;

namespace {

struct Folder {
    QTemporaryDir root;
    QString folder;
    QString secret;

    Folder() {
        const QDir dir(root.path());
        dir.mkpath("zalaczniki/podfolder");
        dir.mkpath("zalaczniki/pusty");
        write(dir.filePath("sekret.txt"), "nie dla obcych");
        write(dir.filePath("zalaczniki/a.pdf"), "A");
        write(dir.filePath("zalaczniki/Faktura zażółć.pdf"), "F");
        write(dir.filePath("zalaczniki/podfolder/b.pdf"), "B");
        QFile::link(dir.filePath("zalaczniki/a.pdf"), dir.filePath("zalaczniki/do-a.pdf"));
        QFile::link(dir.filePath("sekret.txt"), dir.filePath("zalaczniki/na-zewnatrz.pdf"));
        QFile::link(root.path(), dir.filePath("zalaczniki/wyzej"));
        folder = QFileInfo(dir.filePath("zalaczniki")).canonicalFilePath();
        secret = QFileInfo(dir.filePath("sekret.txt")).canonicalFilePath();
    }

    static void write(const QString& path, const QByteArray& content) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            std::abort();
    }
};

const Folder& fixture() {
    static const Folder folder;
    return folder;
}

bool inside(const QString& path, const QString& folder) {
    return path.startsWith(folder + u'/');
}

void check_names(const QString& cell) {
    for (const QString& name : attachment_names(cell)) {
        expect(!name.isEmpty(), "an empty name");
        expect(name == name.trimmed(), "a name with white space around it");
        expect(!name.contains(u';'), "a name with the separator in it");
        if (!attachment_path_problem(name).isEmpty())
            continue;
        // A spelling that passes stays relative and never climbs.
        const QString path = QString(name).replace(u'\\', u'/');
        expect(!path.startsWith(u'/'), "an absolute name passes");
        expect(!QDir::isAbsolutePath(name), "an absolute name passes");
        for (const QString& part : path.split(u'/'))
            expect(part != QStringLiteral(".."), "a \"..\" part passes");
        try {
            const QString found = resolve_in_folder(fixture().folder, name);
            expect(inside(found, fixture().folder), "a name resolves outside the folder");
            expect(QFileInfo(found).isFile(), "a name resolves to something not a file");
            expect(found != fixture().secret, "a name reaches the file beside the folder");
        } catch (const ValidationError& refusal) {
            expect(!refusal.message.isEmpty(), "a refusal without a reason");
        }
    }
}

void check_row(const QString& cell) {
    static FileDigests digests;
    std::vector<CsvRow> rows(1);
    rows[0].line = 2;
    rows[0].values.set(ATTACHMENTS_COLUMN, cell);
    resolve_attachments(rows, fixture().folder, digests);
    const CsvRow& row = rows[0];
    const QStringList names = attachment_names(cell);
    if (!row.attachment_error.isEmpty()) {
        expect(row.attachment_error.startsWith(QStringLiteral("Wiersz 2: ")),
               "a reason without its line");
        expect(row.attachments.empty(), "a refused row still carries files");
        return;
    }
    expect(row.attachments.size() == std::size_t(names.size()), "files lost or added");
    for (std::size_t i = 0; i < row.attachments.size(); ++i) {
        const Attachment& file = row.attachments[i];
        const QString path = QFileInfo(file.path).canonicalFilePath();
        expect(inside(path, fixture().folder), "a row carries a file outside the folder");
        expect(path != fixture().secret, "a row carries the file beside the folder");
        expect(attachment_name_problem(file.name).isEmpty(), "a name that cannot be sent");
        expect(!file.name.contains(u'/') && !file.name.contains(u'\\'),
               "the recipient sees a path");
        expect(file.name == QFileInfo(QString(names[qsizetype(i)]).replace(u'\\', u'/')).fileName(),
               "the file goes out under another name than the list gave");
        expect(file.size == QFileInfo(path).size(), "the size is not the file's");
        expect(file.sha256.size() == 64, "no hash");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tellvane::fuzz::FuzzInput input(data, size);
    const QString cell = input.rest();
    check_names(cell);
    check_row(cell);
    return 0;
}
