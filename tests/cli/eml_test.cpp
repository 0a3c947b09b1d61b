// The plain-text and eml commands, run as a user runs them.

#include "cli/cli_process.h"
#include "lists/csv_import.h"
#include "message/mime.h"
#include "message/render.h"
#include "testsupport/qt_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

namespace tellvane {
namespace {

using testing::CliRun;
using testing::run_cli;
using testing::write_file;

// One input covers several rules: the byte order mark and the title leave no trace, a list item
// starts with a dash, a link becomes its text followed by the address, and &amp; in the address
// turns back into &.
TEST(PlainTextCommand, PrintsTheTextOfAnHtmlFile) {
    testing::TempHome home;
    const QString html =
        write_file(home, "n.html",
                   "\xEF\xBB\xBF<head><title>x</title></head><p>Dzie\xC5\x84 dobry</p>"
                   "<ul><li><a href=\"https://example.com/?a=1&amp;b=2\">Oferta</a></li></ul>");
    const CliRun run = run_cli({"plain-text", html});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_EQ(run.text(),
              QString::fromUtf8("Dzień dobry\n\n- Oferta: https://example.com/?a=1&b=2\n"));

    const CliRun missing = run_cli({"plain-text", home.file("none.html")});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "Nie można otworzyć pliku szablonu.\n");
}

// An invalid row does not fail the run: the exit code stays 0, the summary goes to stdout and the
// reason, with its line number, to stderr.
TEST(EmlCommand, WritesOneFilePerPendingRecordAndListsTheInvalidOnes) {
    testing::TempHome home;
    const QString csv = write_file(home, "lista.csv",
                                   "email,name,subject\n"
                                   "ania@example.com,Ania,Oferta\n"
                                   "zly-adres,Bob,Hej\n"
                                   "lucja@example.com,\xC5\x81ucja,Cze\xC5\x9B\xC4\x87\n");
    const QString tmpl = write_file(home, "t.html", "<p>Dzie\xC5\x84 dobry, ${name}!</p>");
    const QString out = home.file("eml/dry-run");
    const CliRun run = run_cli({"eml", "--csv", csv, "--template", tmpl, "--sender",
                                "Biuro@Firma.example.pl", "--out", out, "--now", "1791885600"});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_EQ(run.text(),
              QString::fromUtf8("Zapisano plików .eml: 2. Rekordy nieprawidłowe: 1.\n"));
    EXPECT_EQ(run.err,
              QString::fromUtf8("wiersz 3: Nieprawidłowy adres e-mail (wymagany pojedynczy adres "
                                "bez nazwy) — brak znaku @.\n"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"2.eml", "4.eml"}));

    QFile eml(QDir(out).filePath("4.eml"));
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    const QByteArray bytes = eml.readAll();
    // The leading CRLF ties the match to the start of a header line, and the sender typed in mixed
    // case must come out in lower case.
    EXPECT_TRUE(bytes.contains("\r\nFrom: biuro@firma.example.pl\r\nTo: lucja@example.com\r\n"));
    // The moment given with --now, 1791885600, written out as a date in UTC.
    EXPECT_TRUE(bytes.contains("\r\nDate: Tue, 13 Oct 2026 10:00:00 +0000\r\n"));
    // From is a bare address here and ends without a bracket, so this ending has to come from
    // another header, such as a Message-ID built on the sender's domain.
    EXPECT_TRUE(bytes.contains("@firma.example.pl>\r\n"));
    EXPECT_TRUE(bytes.contains(QString::fromUtf8("Dzień dobry, Łucja!").toUtf8()));
    // Visits each line feed in turn until indexOf returns -1; every one must follow a carriage
    // return, in the body as well as in the headers.
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1))
        ASSERT_EQ(bytes[i - 1], '\r') << "bare line feed at byte " << i;
}

// The account's display name goes into From as the worker sends it: quoted where address syntax
// would read it, encoded where it is not ASCII, and nothing but the address when it is blank.
TEST(EmlCommand, TheDisplayNameGoesIntoFromAsTheWorkerPutsIt) {
    testing::TempHome home;
    const QString csv = write_file(home, "a.csv", "email,subject\na@example.com,T\n");
    const QString tmpl = write_file(home, "t.html", "<p>x</p>");
    const struct {
        const char* name;
        // Each value ends in CRLF, so the prefix check below covers the complete header line and
        // would notice anything added after the address.
        QByteArray from;  // the start of the header line
    } cases[] = {
        {"Biuro Firmy", "From: Biuro Firmy <b@x.pl>\r\n"},
        {"Kowalski, Nowak & s-ka", "From: \"Kowalski, Nowak & s-ka\" <b@x.pl>\r\n"},
        {"\xC5\x81\xC4\x85ka sp. z o.o.",
         "From: =?utf-8?b?xYHEhWthIHNwLiB6IG8uby4=?= <b@x.pl>\r\n"},
        {"   ", "From: b@x.pl\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = home.file("o");
        // All cases share one folder. Clearing it first means that the 2.eml read below was
        // written by this case's run.
        QDir(out).removeRecursively();
        const CliRun run = run_cli({"eml", "--csv", csv, "--template", tmpl, "--sender", "b@x.pl",
                                    "--out", out, "--from-name", QString::fromUtf8(c.name)});
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        QFile eml(home.file("o/2.eml"));
        ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
        const QByteArray bytes = eml.readAll();
        const qsizetype from = bytes.indexOf("\r\nFrom: ");
        // Must stop the test when the header is absent: with -1 the mid() below would start at
        // byte 1 and compare unrelated text.
        ASSERT_GE(from, 0);
        // Adding 2 skips the CRLF that was part of the search, so the text starts at the F of
        // From.
        EXPECT_TRUE(bytes.mid(from + 2).startsWith(c.from))
            << bytes.mid(from + 2, 80).toStdString();
    }
}

// A bad sender counts as refused input and ends with 2, while a bad --now is a wrong command line
// and ends with 1.
TEST(EmlCommand, RefusesABadSenderOrMoment) {
    testing::TempHome home;
    const QString csv = write_file(home, "a.csv", "email,subject\na@example.com,T\n");
    const QString tmpl = write_file(home, "t.html", "<p>x</p>");
    // Leaves out --sender and --now, which each run adds. All runs share the folder o, so the one
    // that succeeds has to come last or the check that the folder does not exist would fail.
    const QStringList base = {"eml", "--csv", csv, "--template", tmpl, "--out", home.file("o")};

    const CliRun sender = run_cli(base + QStringList{"--sender", "Biuro <b@x.pl>"});
    EXPECT_EQ(sender.exit_code, 2);
    EXPECT_EQ(sender.err,
              QString::fromUtf8("Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez "
                                "nazwy).\n"));

    // Past the end of 9999, or no number at all: nothing is written, not even the folder.
    for (const char* moment :
         {"jutro", "-1", "253402300800", "1e12", "9e18", "1e19", "1e300", "inf", "nan"}) {
        // The values cover different ways to fail: text, a negative number, one second past the
        // limit, numbers below and above the 64-bit integer range, and floating-point words that
        // are not finite.
        const CliRun now = run_cli(base + QStringList{"--sender", "b@x.pl", "--now", moment});
        EXPECT_EQ(now.exit_code, 1) << moment;
        EXPECT_EQ(now.err.section(u'\n', 0, 0),
                  "Opcja --now wymaga liczby sekund od 1970-01-01 UTC, najwyżej do końca roku "
                  "9999.")
            << moment;
        EXPECT_FALSE(QDir(home.file("o")).exists()) << moment;
    }
    // The limit itself is accepted: 253402300799 is the last second of 9999, one less than the
    // refused 253402300800.
    const CliRun last = run_cli(base + QStringList{"--sender", "b@x.pl", "--now", "253402300799"});
    EXPECT_EQ(last.exit_code, 0) << last.err.toStdString();
    QFile eml(home.file("o/2.eml"));
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    EXPECT_TRUE(eml.readAll().contains("\r\nDate: Fri, 31 Dec 9999 23:59:59 +0000\r\n"));
}

// The boundary and a new Message-ID are random in every build of a message.
QByteArray without_random_parts(QByteArray bytes) {
    // Matches the boundary wherever it occurs, both in the header and between the parts, and the
    // Message-ID with its value. Both sides of a comparison must pass through here, since the
    // placeholder replaces the text in each.
    static const QRegularExpression random(QStringLiteral("=_[0-9a-f]{32}|Message-ID: <[^>]*>"));
    return QString::fromUtf8(bytes).replace(random, QStringLiteral("RANDOM")).toUtf8();
}

// Large enough to be built on several threads in several rounds; every seventh row is refused.
QByteArray large_list() {
    QByteArray csv = "email,name,subject\n";
    for (int i = 0; i < 1500; ++i) {
        const QByteArray n = QByteArray::number(i);
        csv += (i % 7 == 3 ? "zly-adres-" + n : "osoba" + n + "@example.com") + ",Osoba \xC5\x81 " +
               n + ",Oferta nr " + n + "\n";
    }
    return csv;
}

// Compares the command's output with a reference built here, record by record, from the same list.
// Stderr is compared as one string, so the refused rows must also be reported in list order.
TEST(EmlCommand, ALargeListGivesTheFilesAndMessagesOfOnePass) {
    testing::TempHome home;
    const QString csv = write_file(home, "lista.csv", large_list());
    const QString tmpl = write_file(home, "t.html", "<p>Dzie\xC5\x84 dobry, ${name}!</p>");
    const QString out = home.file("eml");
    const CliRun run =
        run_cli({"eml", "--csv", csv, "--template", tmpl, "--sender", "biuro@firma.example.pl",
                 "--out", out, "--now", "1791885600", "--zone", "UTC"});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();

    // The template, zone and moment must equal those given to run_cli above, or the messages would
    // differ for reasons that have nothing to do with the command.
    const std::vector<Record> records =
        render_all(QString::fromUtf8("<p>Dzień dobry, ${name}!</p>"), read_csv(csv, {}).rows,
                   QStringLiteral("UTC"));
    QStringList files;
    QString refused;
    for (const Record& record : records) {
        // A refused record adds its line to the expected stderr and no file name, so a file
        // written for it would show up in the folder comparison below.
        if (record.status != u"pending") {
            refused += QStringLiteral("wiersz %1: %2\n").arg(record.line).arg(record.reason);
            continue;
        }
        const QString name = QString::number(record.line) + QStringLiteral(".eml");
        files << name;
        QFile file(QDir(out).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // Stops at the first differing message, so that one fault does not print more than a
        // thousand long comparisons.
        ASSERT_EQ(without_random_parts(file.readAll()),
                  without_random_parts(
                      mime_message("biuro@firma.example.pl", record, 1791885600).to_bytes()))
            << name.toStdString();
    }
    EXPECT_EQ(run.err, refused);
    // The second number is what remains after the written files: 1500 - 1286 = 214.
    EXPECT_EQ(run.text(), QStringLiteral("Zapisano plików .eml: %1. Rekordy nieprawidłowe: %2.\n")
                              .arg(files.size())
                              .arg(records.size() - std::size_t(files.size())));
    QStringList written = QDir(out).entryList(QDir::Files);
    // Names were collected in numeric order, but the folder listing is sorted as text, where
    // 10.eml comes before 2.eml. Equal lists also prove that no extra file was left behind.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(written, files);
}

// A file that cannot be written stops the command there: what was said about the rows before
// it is said, nothing about the rows after it, and there is no summary.
TEST(EmlCommand, AFileThatCannotBeWrittenStopsAtItsRow) {
    testing::TempHome home;
    const QString csv = write_file(home, "lista.csv", large_list());
    const QString tmpl = write_file(home, "t.html", "<p>${name}</p>");
    const QString out = home.file("eml");
    ASSERT_TRUE(QDir().mkpath(QDir(out).filePath("1002.eml")));  // a folder in the file's place
    const CliRun run = run_cli({"eml", "--csv", csv, "--template", tmpl, "--sender",
                                "biuro@firma.example.pl", "--out", out, "--now", "1791885600"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.out.isEmpty());
    // Skipping empty parts drops the piece after the final line feed, so lines.back() is the last
    // message.
    const QStringList lines = run.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back(), QStringLiteral("Nie można zapisać pliku %1.")
                                .arg(QDir::toNativeSeparators(QDir(out).filePath("1002.eml"))));
    // Rows 2..1001 hold 1000 records, of which every seventh from the fourth is refused.
    EXPECT_EQ(lines.size() - 1, 143);
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("wiersz 999: Nieprawidłowy adres e-mail "
                                                      "(wymagany pojedynczy adres bez nazwy) — "
                                                      "brak znaku @."));
}

}  // namespace
}  // namespace tellvane
