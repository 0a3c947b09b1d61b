/*
 * Follows attachments from the cell of a list to the finished record. FolderTest gives
 * resolve_attachments real files and links, and expects either the files found or one Polish
 * sentence saying why not. The later tests build Attachment values by hand, because
 * compute_fingerprint and render are given a digest and need no file on disk. Both of those are
 * held to the same fixed fingerprint for a message without files.
 */
#include "attachments/attachment.h"
#include "attachments/final_path.h"
#include "core/errors.h"
#include "lists/row_attachments.h"
#include "message/fingerprint.h"
#include "message/render.h"
#include "testsupport/links.h"
#include "testsupport/qt_print.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tellvane;

namespace {

// Makes the missing parent folders too. A failed assertion here leaves only this function, not the
// test that called it.
void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
}

// The line number comes back in the expected messages as "Wiersz 2". The address and subject match
// those of the fingerprint tests, so that render can be held to the same hash.
CsvRow row_with(const QString& cell, int line = 2) {
    CsvRow row;
    row.line = line;
    row.values.set("email", "ola@example.com");
    row.values.set("subject", "Oferta");
    row.values.set(ATTACHMENTS_COLUMN, cell);
    return row;
}

// A folder of attachments with a secret beside it, and links that lead in and out.
class FolderTest : public ::testing::Test {
  protected:
    QTemporaryDir root;
    QString folder() const { return root.filePath("zalaczniki"); }
    // One object serves every resolving within a test, and each test starts with a new one.
    FileDigests digests;

    void SetUp() override {
        write(root.filePath("tajne.txt"), "nie dla obcych");
        write(folder() + "/faktura 1.pdf", "%PDF-1.4 faktura");
        write(folder() + "/podfolder/umowa.pdf", "%PDF-1.4 umowa");
        write(folder() + "/Żółw.txt", "zielony");
        QDir().mkpath(folder() + "/katalog");
        // Three links, three cases: this one leads to a file outside the folder, the next to a
        // file inside it, and the last to the folder above, so that a path can pass through it.
        ASSERT_TRUE(
            tellvane::testing::make_link(root.filePath("tajne.txt"), folder() + "/skrot.txt"));
        ASSERT_TRUE(tellvane::testing::make_link(folder() + "/faktura 1.pdf",
                                                 folder() + "/link do faktury.pdf"));
        ASSERT_TRUE(tellvane::testing::make_link(root.path(), folder() + "/wyjscie"));
    }

    // resolve_attachments changes the rows in place, so the row is put into a list of one and
    // handed back as a copy.
    CsvRow resolved(const QString& cell, const QString& chosen) {
        std::vector<CsvRow> rows{row_with(cell)};
        resolve_attachments(rows, chosen, digests);
        return rows[0];
    }
};

// Blanks around a name and empty parts between semicolons are dropped, and a backslash separates
// folders as a slash does. The name kept is the last part: "podfolder/umowa.pdf" gives
// "umowa.pdf". Absolute paths are refused in their Unix, drive and network forms, and "... "
// counts as a step up just like "..". One bad name costs the row all its files: "faktura
// 1.pdf;brak.pdf" gives an error and no attachment.
TEST_F(FolderTest, NamesFromTheListNeverReachAFileOutsideTheFolder) {
    const struct {
        const char* cell;
        const char* error;  // empty: resolved
        QStringList names;
    } cases[] = {
        {"faktura 1.pdf", "", {"faktura 1.pdf"}},
        {" faktura 1.pdf ; podfolder/umowa.pdf;; ", "", {"faktura 1.pdf", "umowa.pdf"}},
        {"podfolder\\umowa.pdf", "", {"umowa.pdf"}},
        {"Żółw.txt", "", {"Żółw.txt"}},
        {"link do faktury.pdf", "", {"link do faktury.pdf"}},
        {"/etc/passwd",
         "Wiersz 2: Załącznik „/etc/passwd” podano ze ścieżką bezwzględną; podaj nazwę pliku w "
         "folderze załączników.",
         {}},
        {"C:\\Windows\\win.ini",
         "Wiersz 2: Załącznik „C:\\Windows\\win.ini” podano ze ścieżką bezwzględną; podaj nazwę "
         "pliku w folderze załączników.",
         {}},
        {"\\\\serwer\\udzial\\plik.pdf",
         "Wiersz 2: Załącznik „\\\\serwer\\udzial\\plik.pdf” podano ze ścieżką bezwzględną; podaj "
         "nazwę pliku w folderze załączników.",
         {}},
        {"../tajne.txt",
         "Wiersz 2: Załącznik „../tajne.txt” wychodzi poza folder załączników („..”).",
         {}},
        {"podfolder/../../tajne.txt",
         "Wiersz 2: Załącznik „podfolder/../../tajne.txt” wychodzi poza folder załączników "
         "(„..”).",
         {}},
        {"..\\tajne.txt",
         "Wiersz 2: Załącznik „..\\tajne.txt” wychodzi poza folder załączników („..”).",
         {}},
        {"... /tajne.txt",
         "Wiersz 2: Załącznik „... /tajne.txt” wychodzi poza folder załączników („..”).",
         {}},
        {"skrot.txt", "Wiersz 2: Załącznik „skrot.txt” prowadzi poza folder załączników.", {}},
        {"wyjscie/tajne.txt",
         "Wiersz 2: Załącznik „wyjscie/tajne.txt” prowadzi poza folder załączników.",
         {}},
        {"faktura 1.pdf;brak.pdf", "Wiersz 2: Nie ma pliku „brak.pdf” w folderze załączników.", {}},
        {"katalog", "Wiersz 2: Załącznik „katalog” jest folderem, a nie plikiem.", {}},
        {"faktura\t.pdf",
         "Wiersz 2: Nazwa załącznika „faktura\t.pdf” zawiera znaki sterujące.",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        const CsvRow row = resolved(QString::fromUtf8(c.cell), folder());
        EXPECT_EQ(row.attachment_error, QString::fromUtf8(c.error));
        QStringList names;
        for (const Attachment& a : row.attachments)
            names << a.name;
        // Compared as a list, so the order of the cell must be kept as well.
        EXPECT_EQ(names, c.names);
    }
    // A NUL would cut the name short in the file system's hands, "faktura 1.pdf" then.
    const CsvRow cut = resolved(QStringLiteral("faktura 1.pdf") + QChar(0) + "x", folder());
    // This case stands apart from the table because a cell held there as a C string would end at
    // the NUL.
    EXPECT_TRUE(cut.attachments.empty());
    EXPECT_TRUE(cut.attachment_error.endsWith(u"zawiera znaki sterujące."))
        << cut.attachment_error.toStdString();
}

TEST_F(FolderTest, FilesAreDescribedByContentAndRowsWithoutCellsAreLeftAlone) {
    const CsvRow row = resolved("faktura 1.pdf;Żółw.txt", folder());
    ASSERT_EQ(row.attachments.size(), 2u);
    const Attachment& pdf = row.attachments[0];
    EXPECT_EQ(pdf.content_type, "application/pdf");
    // "%PDF-1.4" is 8 bytes, the space 1 and "faktura" 7.
    EXPECT_EQ(pdf.size, 16);
    EXPECT_EQ(
        pdf.sha256,
        QString::fromLatin1(
            QCryptographicHash::hash("%PDF-1.4 faktura", QCryptographicHash::Sha256).toHex()));
    // The stored path is already the final one: resolving it once more changes nothing.
    EXPECT_EQ(final_path(pdf.path), pdf.path);
    EXPECT_EQ(row.attachments[1].content_type, "text/plain");

    // A link inside the folder is its target's content under the name the list gave it.
    const CsvRow linked = resolved("link do faktury.pdf", folder());
    ASSERT_EQ(linked.attachments.size(), 1u);
    EXPECT_EQ(linked.attachments[0].sha256, pdf.sha256);

    // An empty cell is no error, even though a folder was chosen.
    EXPECT_TRUE(resolved("", folder()).attachments.empty());
    EXPECT_TRUE(resolved("", folder()).attachment_error.isEmpty());
    // No folder chosen and a chosen folder that does not exist are told apart, each with its own
    // sentence.
    EXPECT_EQ(resolved("faktura 1.pdf", QString()).attachment_error,
              "Wiersz 2: Wiersz ma załączniki („faktura 1.pdf”); wybierz folder załączników.");
    EXPECT_EQ(resolved("faktura 1.pdf", root.filePath("nie-ma")).attachment_error,
              "Wiersz 2: Nie ma folderu załączników „" + root.filePath("nie-ma") + "”.");

    // Choosing the folder again after an error sets the row right.
    std::vector<CsvRow> rows{row_with("faktura 1.pdf")};
    // The first call leaves an error on the row. The second must clear it and set the files, which
    // is why both work on the same list instead of going through resolved.
    resolve_attachments(rows, QString(), digests);
    resolve_attachments(rows, folder(), digests);
    EXPECT_TRUE(rows[0].attachment_error.isEmpty());
    EXPECT_EQ(rows[0].attachments.size(), 1u);
}

TEST_F(FolderTest, AFileThatCannotBeReadIsItsOwnReason) {
    const QString path = folder() + "/zamkniety.pdf";
    write(path, "x");
    QFile::setPermissions(path, QFileDevice::Permissions());
    // Taking the permissions away does not stop every user or system from reading, so the file is
    // tried first. The temporary QFile closes it again at once.
    if (QFile(path).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this user reads files without permission (root)";
    EXPECT_EQ(resolved("zamkniety.pdf", folder()).attachment_error,
              "Wiersz 2: Nie można odczytać załącznika „zamkniety.pdf”.");
}

TEST(AttachmentNames, ControlAndFormatCharactersAreRefused) {
    // Polish letters, a dash, blanks and brackets are ordinary in a name; an empty answer means no
    // problem.
    EXPECT_EQ(attachment_name_problem(QString::fromUtf8("Żółć – faktura (1).pdf")), "");
    // Besides control characters, the list holds U+202E, which turns the reading direction, and
    // U+200B, which has no width: both make a name look different from what it is. The last one is
    // half of a surrogate pair and stands for no character.
    for (const QString& name :
         {QStringLiteral("a\nb.pdf"), QStringLiteral("a\rb.pdf"), QStringLiteral("x\x7f.pdf"),
          QString::fromUtf8("fdp.\u202Eexe"), QString::fromUtf8("a\u200Bb.pdf"),
          QString(QChar(0xD800)) + ".pdf"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(attachment_name_problem(name),
                  "Nazwa załącznika „" + name + "” zawiera znaki sterujące.");
    }
    // Made of plain letters, so that only its length can be the reason.
    EXPECT_EQ(attachment_name_problem(QString(300, u'a')),
              "Nazwa załącznika „" + QString(300, u'a') + "” jest za długa.");
}

TEST(AttachmentFingerprint, WithoutFilesItIsTodaysFingerprint) {
    // Computed by the program before it knew attachments: histories must keep matching.
    const QString today =
        QStringLiteral("b04bb890e8e5719a99c50704faca6303423bbb8f098dca1efac25560a3d15fb7");
    EXPECT_EQ(compute_fingerprint(" OLA@example.com ", "Oferta", "Treść", {}), today);

    // The type and size are the same throughout. other_invoice differs from invoice in its digest
    // alone and renamed in its name alone, so each comparison below shows what that one field
    // does.
    const Attachment invoice{"faktura.pdf", "application/pdf", 10, QString(64, u'a'), {}};
    const Attachment other_invoice{"faktura.pdf", "application/pdf", 10, QString(64, u'b'), {}};
    const Attachment terms{"regulamin.pdf", "application/pdf", 10, QString(64, u'c'), {}};
    Attachment renamed = invoice;
    renamed.name = "faktura-2.pdf";
    const auto fp = [](std::vector<Attachment> files) {
        return compute_fingerprint("ola@example.com", "Oferta", "Treść", files);
    };
    EXPECT_NE(fp({invoice}), today);
    EXPECT_EQ(fp({invoice}), fp({invoice}));
    // The path and what the MIME database says do not make it other content.
    Attachment elsewhere = invoice;
    elsewhere.path = "/inny/folder/faktura.pdf";
    EXPECT_EQ(fp({elsewhere}), fp({invoice}));
    EXPECT_NE(fp({other_invoice}), fp({invoice}));
    EXPECT_NE(fp({renamed}), fp({invoice}));
    // The order of the files counts: the same two files swapped make another message.
    EXPECT_NE(fp({invoice, terms}), fp({terms, invoice}));
    EXPECT_NE(fp({invoice, terms}), fp({invoice}));
}

TEST(AttachmentRender, TheRowsFilesComeFirstAndTheirProblemMakesTheRecordInvalid) {
    const Attachment own{"faktura.pdf", "application/pdf", 10, QString(64, u'a'), "/x/f.pdf"};
    const Attachment shared{"regulamin.pdf", "application/pdf", 20, QString(64, u'c'), "/x/r.pdf"};
    CsvRow row = row_with("faktura.pdf");
    row.attachments = {own};
    const Record record = render("Treść", row, "UTC", true, {}, false, {shared});
    EXPECT_EQ(record.status, "pending");
    ASSERT_EQ(record.attachments.size(), 2u);
    // The row's own file stands before the one shared by the whole campaign.
    EXPECT_EQ(record.attachments[0], own);
    EXPECT_EQ(record.attachments[1], shared);
    // The fingerprint covers both files in the record's order; swapped, they would give another
    // value.
    EXPECT_EQ(record.fingerprint,
              compute_fingerprint("ola@example.com", "Oferta", "Treść", {own, shared}));

    // No files anywhere: the fingerprint every earlier version gave this message.
    CsvRow bare = row_with("");
    EXPECT_EQ(render("Treść", bare, "UTC").fingerprint,
              "b04bb890e8e5719a99c50704faca6303423bbb8f098dca1efac25560a3d15fb7");

    row.attachment_error = QStringLiteral("Wiersz 2: Nie ma pliku „x.pdf” w folderze załączników.");
    // The row still carries the file set above, so the error alone makes the record invalid. Its
    // sentence becomes the reason unchanged, and no fingerprint is given.
    const Record invalid = render("Treść", row, "UTC", true, {}, false, {shared});
    EXPECT_EQ(invalid.status, "invalid");
    EXPECT_EQ(invalid.reason, row.attachment_error);
    EXPECT_TRUE(invalid.fingerprint.isEmpty());
}

// Units go up in steps of 1000, not 1024. Kilobytes are rounded to whole numbers, so 200 500 bytes
// are 200,5 and read as 201 KB. Megabytes may show a decimal after a comma, which is left out when
// it is zero: 25 MB, not 25,0 MB.
TEST(AttachmentSizes, AsTheUserReadsThem) {
    EXPECT_EQ(size_text(0), "0 B");
    EXPECT_EQ(size_text(999), "999 B");
    EXPECT_EQ(size_text(1000), "1 KB");
    EXPECT_EQ(size_text(200'500), "201 KB");
    EXPECT_EQ(size_text(1'500'000), "1,5 MB");
    EXPECT_EQ(size_text(25'000'000), "25 MB");
}

}  // namespace
