// render and eml with files: --attach for every message, the attachments column resolved in
// --attachments-folder.

#include "cli/cli_process.h"
#include "core/json.h"
#include "testsupport/host_process.h"
#include "testsupport/qt_print.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

using testing::CliRun;
using testing::run_cli;
using testing::write_file;

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// One list serves both tests: its rows hold a good file in a subfolder, a path that climbs out of
// the folder, and an empty cell.
class AttachmentsCli : public ::testing::Test {
  protected:
    testing::TempHome home;
    QString csv, tmpl, regulamin, folder;
    // 9 bytes of header and 70,000 of filler, 70,009 in all, with no line break in the long part.
    const QByteArray invoice = QByteArray("%PDF-1.4\n") + QByteArray(70'000, 'f');
    const QByteArray terms = QByteArray(3000, 't');

    void SetUp() override {
        // The header is row 1, so the records are rows 2, 3 and 4. Row 3 names the list itself, so
        // its refusal is about the path and not about a file that is missing.
        csv = write_file(home, "lista.csv",
                         "email,name,subject,attachments\n"
                         "ania@example.com,Ania,Faktura,faktury/fa-1.pdf\n"
                         "bob@example.com,Bob,Faktura,../lista.csv\n"
                         "cez@example.com,Cezary,Oferta,\n");
        // The two escapes are the UTF-8 bytes of "ń". The space after them ends the second escape;
        // a hex digit there would be read as part of it.
        tmpl = write_file(home, "t.html", "<p>Dzie\xC5\x84 dobry, ${name}!</p>");
        regulamin = write_file(home, "regulamin.txt", terms);
        folder = home.file("pliki");
        // mkpath makes the attachments folder and its subfolder in one go.
        QDir().mkpath(folder + "/faktury");
        QFile out(folder + "/faktury/fa-1.pdf");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(invoice);
    }
};

TEST_F(AttachmentsCli, RenderReportsEachRecordsFilesAndRefusesNamesOutsideTheFolder) {
    const CliRun run = run_cli({"render", "--csv", csv, "--template", tmpl, "--attach", regulamin,
                                "--attachments-folder", folder, "--zone", "UTC"});
    // A refused row does not fail the run: it is reported in its own record, and the exit code
    // stays 0.
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const Json records = parse_json(run.out.toStdString());
    ASSERT_EQ(records.size(), 3u);

    const Json own = {{"name", "fa-1.pdf"},
                      {"content_type", "application/pdf"},
                      {"size", invoice.size()},
                      {"sha256", to_std(sha256(invoice))}};
    const Json shared = {{"name", "regulamin.txt"},
                         {"content_type", "text/plain"},
                         {"size", terms.size()},
                         {"sha256", to_std(sha256(terms))}};
    EXPECT_EQ(records[0]["status"], "pending");
    // The order counts: the record's own file comes first, then the one given to every message.
    EXPECT_EQ(records[0]["attachments"], Json::array({own, shared}));
    EXPECT_EQ(records[1]["status"], "invalid");
    // Record 1 is row 3 of the file, since records count from 0 and the header takes a row.
    EXPECT_EQ(records[1]["reason"],
              "Wiersz 3: Załącznik „../lista.csv” wychodzi poza folder załączników („..”).");
    // An empty cell means no file of its own, but the shared one still applies.
    EXPECT_EQ(records[2]["attachments"], Json::array({shared}));

    // Without --attach and without a cell, a record has no attachments key at all.
    const CliRun plain = run_cli({"render", "--csv", csv, "--template", tmpl,
                                  "--attachments-folder", folder, "--zone", "UTC"});
    EXPECT_FALSE(parse_json(plain.out.toStdString())[2].contains("attachments"));

    // A missing --attach file concerns every message, so here the whole run stops with code 2 and
    // one line of error, unlike a bad cell.
    const CliRun missing = run_cli({"render", "--csv", csv, "--template", tmpl, "--attach",
                                    home.file("brak.pdf"), "--zone", "UTC"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, QString::fromUtf8("Nie można odczytać załącznika „brak.pdf”.\n"));
}

TEST_F(AttachmentsCli, EmlFilesCarryTheFilesByteForByte) {
    const QString out = home.file("eml");
    const CliRun run = run_cli({"eml", "--csv", csv, "--template", tmpl, "--sender",
                                "biuro@firma.example.pl", "--out", out, "--now", "1791885600",
                                "--attach", regulamin, "--attachments-folder", folder});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    // Files are named after rows: 2 and 4 are written, and the refused row 3 leaves a gap instead
    // of shifting the numbers.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"2.eml", "4.eml"}));

    QFile eml(QDir(out).filePath("2.eml"));
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    // The message is read back by a Python script, so the program's own MIME code does not check
    // itself.
    testing::HostProcess python;
    python.start("/usr/bin/python3",
                 {qEnvironmentVariable("TELLVANE_SOURCE_DIR") + "/tests/peers/mime_reader.py"});
    python.write(eml.readAll());
    // Sends end of file, without which a reader that takes its whole input would go on waiting.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    const Json read = parse_json(python.readAllStandardOutput().toStdString());
    EXPECT_EQ(read["content_type"], "multipart/mixed");
    // ASSERT, because reading past the end of a constant Json array is undefined.
    ASSERT_EQ(read["attachments"].size(), 2u);
    EXPECT_EQ(read["attachments"][0]["filename"], "fa-1.pdf");
    // Compared with the hash of the bytes written in SetUp, so a changed, lost or added byte on
    // the way would show.
    EXPECT_EQ(read["attachments"][0]["sha256"], to_std(sha256(invoice)));
    EXPECT_EQ(read["attachments"][1]["filename"], "regulamin.txt");
    EXPECT_EQ(read["attachments"][1]["sha256"], to_std(sha256(terms)));
}

}  // namespace
}  // namespace tellvane
