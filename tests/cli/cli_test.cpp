/*
 * Checks the csv, render and address commands of tellvane-cli through what a caller sees: the exit
 * code, stdout and stderr that run_cli returns. Tests that need input write it into a TempHome,
 * pass the path on the command line and parse the JSON from stdout. Three exit codes are kept
 * apart: 0 when the command did its work, even if some rows are invalid, 1 for a wrong command
 * line and 2 for refused input. Key order is compared too, so reordering the output fails here.
 */
#include "cli/cli_process.h"
#include "core/json.h"
#include "testsupport/qt_print.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <ostream>

namespace tellvane {
namespace {

using testing::CliRun;
using testing::run_cli;
using testing::write_file;

// Returns the keys in the order items() yields them. The expected lists, such as line, values,
// error, are not alphabetical, so they match only while Json keeps insertion order.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& item : object.items())
        out.push_back(item.key());
    return out;
}

TEST(Cli, ExplainsItselfAndRefusesWrongCommandLines) {
    const CliRun help = run_cli({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* command : {"csv", "render", "address"})
        EXPECT_TRUE(help.out.contains(QByteArray("  ") + command + " ")) << command;
    const CliRun render_help = run_cli({"help", "render"});
    EXPECT_EQ(render_help.exit_code, 0);
    EXPECT_TRUE(
        render_help.out.startsWith("Użycie: tellvane-cli render --csv PLIK --template PLIK"));
    // The help option wins over the missing argument: csv alone ends with 1 in the cases below.
    EXPECT_EQ(run_cli({"csv", "--help"}).exit_code, 0);

    struct Case {
        QStringList args;
        // Only this line of stderr is compared, so the text after it may change without touching
        // the cases.
        QString first_line;
    };
    // The test creates no a.csv: a wrong command line has to be noticed before any input is read,
    // or the exit code would be 2. The last case also shows that --csv=a.csv is understood, since
    // only --template is reported as missing.
    const Case cases[] = {
        {{}, "Użycie: tellvane-cli POLECENIE [argumenty]"},
        {{"send"}, "Nieznane polecenie send."},
        {{"csv"}, "Brakuje argumentu polecenia csv."},
        {{"csv", "a.csv", "b.csv"}, "Zbyt wiele argumentów polecenia csv."},
        {{"csv", "a.csv", "--bogus"}, "Nieznana opcja --bogus."},
        {{"csv", "a.csv", "--subject"}, "Opcja --subject wymaga wartości."},
        {{"render", "--csv", "a.csv", "--text=yes"}, "Opcja --text nie przyjmuje wartości."},
        {{"render", "--csv=a.csv"}, "Wymagana opcja --template."},
    };
    for (const Case& c : cases) {
        const CliRun run = run_cli(c.args);
        EXPECT_EQ(run.exit_code, 1) << c.args.join(' ').toStdString();
        EXPECT_EQ(run.err.section(u'\n', 0, 0), c.first_line);
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(Cli, CsvPrintsRowsInColumnOrderWithTheirErrors) {
    testing::TempHome home;
    const QString path = write_file(home, "lista.csv",
                                    "email;name\n"
                                    " OLA@example.com ;łucja ŻAK\n"
                                    "\n"
                                    "Jan <jan@example.com>;Jan\n");
    const CliRun run = run_cli({"csv", path, "--subject", " Oferta "});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("\"Łucja Żak\""));  // UTF-8 as is, not \u escapes
    const Json out = parse_json(run.out.toStdString());
    EXPECT_EQ(out["columns"], Json::parse(R"(["email","name"])"));
    // Stops the test on a wrong count, because the checks below index rows 0 and 1.
    ASSERT_EQ(out["rows"].size(), 2u);
    EXPECT_EQ(keys(out["rows"][0]), (std::vector<std::string>{"line", "values", "error"}));
    EXPECT_EQ(out["rows"][0]["line"], 2);
    // The file's own columns come first, then the added fields. The subject key is present
    // although the file has no such column.
    EXPECT_EQ(
        keys(out["rows"][0]["values"]),
        (std::vector<std::string>{"email", "name", "greeting", "closing", "honorific", "subject"}));
    EXPECT_EQ(out["rows"][0]["values"]["email"], "ola@example.com");
    EXPECT_EQ(out["rows"][0]["values"]["subject"], "");  // the fallback goes to the messages
    EXPECT_EQ(out["rows"][0]["error"], "");
    EXPECT_EQ(out["rows"][1]["line"], 4);
    EXPECT_EQ(out["rows"][1]["error"],
              "Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy).");
}

TEST(Cli, RefusedInputGivesTheMessageOnStderr) {
    testing::TempHome home;
    const QString csv = write_file(home, "a.csv", "email,subject\na@example.com,T\n");
    const QString tmpl = write_file(home, "t.html", "Dzień dobry");
    struct Case {
        QStringList args;
        QString message;
    };
    // The files are written while this array is initialised, so home must be declared before it.
    // In the t1250.html case the byte F1 is followed by a space, which is not valid UTF-8.
    const Case cases[] = {
        {{"csv", write_file(home, "empty.csv", "email,subject\n,\n")},
         "CSV nie zawiera odbiorców."},
        {{"csv", home.file("missing.csv")}, "Nie można otworzyć pliku CSV."},
        {{"csv", write_file(home, "nosubject.csv", "email\na@example.com\n")},
         "Wymagana kolumna email oraz subject lub temat awaryjny."},
        {{"render", "--csv", write_file(home, "bad.csv", "email,subject\na@example.com,\"T\n"),
          "--template", tmpl},
         "Błąd składni CSV w okolicy linii 2: cudzysłów otwarty w polu nie został zamknięty do "
         "końca pliku."},
        {{"render", "--csv", csv, "--template", tmpl, "--zone", "Mars/Base"},
         "Nieznana strefa czasowa „Mars/Base”."},
        {{"render", "--csv", csv, "--template", write_file(home, "t1250.html", "Dzie\xf1 dobry")},
         "Zapisz szablon w kodowaniu UTF-8."},
        {{"address", "Ola <ola@example.com>"},
         "Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy)."},
        {{"address", "ola@-example.com"}, "Nieprawidłowa domena e-mail."},
    };
    for (const Case& c : cases) {
        const CliRun run = run_cli(c.args);
        EXPECT_EQ(run.exit_code, 2) << c.message.toStdString();
        // Here the whole of stderr is compared: the message and one line feed, with nothing after
        // it.
        EXPECT_EQ(run.err, c.message + u'\n');
        EXPECT_TRUE(run.out.isEmpty());
    }
    // The accepted counterpart of the refused addresses: outer spaces go and both sides of the @
    // are lower-cased.
    const CliRun ok = run_cli({"address", "  Ola@Example.COM "});
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.out, "ola@example.com\n");
}

TEST(Cli, RenderPrintsEveryRecordWithTheWizardDefaults) {
    testing::TempHome home;
    // Row 2 has a valid date and a reply id, row 3 a local time that exists in UTC but not in
    // Warsaw, and row 4 an address without @.
    const QString csv = write_file(home, "lista.csv",
                                   "email,name,send_date,In-Reply-To\n"
                                   "ola@example.com,Ola,2024-06-01 10:00,<a@mail.example.com>\n"
                                   "jan@example.com,Jan,2024-03-31 02:30,\n"
                                   "zly,Zły,,\n");
    const QString html = write_file(home, "t.html", "\xEF\xBB\xBF<p>$greeting</p>");
    // Holds no --zone, because each run below adds its own together with the flags it tests.
    const QStringList common = {"render",
                                "--csv",
                                csv,
                                "--template",
                                html,
                                "--subject",
                                "Oferta",
                                "--reply-to",
                                "Biuro@Example.com",
                                "--unsubscribe",
                                "<mailto:stop@example.com>"};

    const CliRun run = run_cli(common + QStringList{"--zone", "UTC"});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const Json out = parse_json(run.out.toStdString());
    ASSERT_EQ(out.size(), 3u);
    const Json& ola = out[0];
    EXPECT_EQ(keys(ola),
              (std::vector<std::string>{"line", "email", "subject", "html", "headers", "source",
                                        "fingerprint", "send_after", "status", "reason"}));
    EXPECT_EQ(ola["html"], "<p>Dzień dobry Pani Ola,</p>");  // the mark is gone
    EXPECT_EQ(ola["status"], "pending");
    // 10:00 UTC on 2024-06-01, in seconds since 1970.
    EXPECT_EQ(ola["send_after"], 1717236000.0);
    // Comparing the dump checks the order as well: headers from the options first, then the row's
    // In-Reply-To, whose value is repeated as References.
    EXPECT_EQ(ola["headers"].dump(),
              R"({"Reply-To":"biuro@example.com","List-Unsubscribe":"<mailto:stop@example.com>",)"
              R"("In-Reply-To":"<a@mail.example.com>","References":"<a@mail.example.com>"})");
    EXPECT_EQ(ola["source"]["_html"], true);
    EXPECT_EQ(ola["fingerprint"].get<std::string>().size(), 64u);
    EXPECT_EQ(out[1]["status"], "pending");  // 02:30 exists in UTC
    EXPECT_EQ(out[2]["status"], "invalid");
    EXPECT_EQ(out[2]["reason"],
              "Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy) — brak znaku @.");

    const CliRun warsaw = run_cli(common + QStringList{"--zone", "Europe/Warsaw", "--text"});
    ASSERT_EQ(warsaw.exit_code, 0) << warsaw.err.toStdString();
    const Json local = parse_json(warsaw.out.toStdString());
    // Warsaw is two hours ahead of UTC in June, so the same 10:00 comes 7200 seconds earlier:
    // 1717236000 - 7200 = 1717228800.
    EXPECT_EQ(local[0]["send_after"], 1717228800.0);
    EXPECT_EQ(local[0]["source"]["_html"], false);
    // Clocks in Warsaw went from 02:00 straight to 03:00 on 2024-03-31, so 02:30 names no moment
    // there.
    EXPECT_EQ(local[1]["status"], "invalid");
    EXPECT_TRUE(local[1]["reason"].get<std::string>().starts_with("send_date: "));

    const CliRun lenient =
        run_cli(common + QStringList{"--zone=Europe/Warsaw", "--ignore-invalid-send-date"});
    const Json ignored = parse_json(lenient.out.toStdString());
    EXPECT_EQ(ignored[1]["status"], "pending");
    // The impossible date is dropped, not moved to a nearby hour: the record stays pending with a
    // send_after of 0.
    EXPECT_EQ(ignored[1]["send_after"], 0.0);
}

}  // namespace
}  // namespace tellvane
