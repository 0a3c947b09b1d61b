// The bytes scripts read from `csv` and `render` are a contract: these files were written by an
// earlier build, and every later one must print them again byte for byte. The list holds what
// JSON escaping can get wrong (quotes, backslashes, tabs, other control characters, DEL, a line
// separator, a letter outside the BMP) and rows that are refused for different reasons.

#include "cli/cli_process.h"
#include "testsupport/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

QString golden(const QString& name) {
    return testing::source_dir() + QStringLiteral("/tests/cli/golden/") + name;
}

QByteArray read(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST(CliGolden, PrintsTheSameBytesAsBefore) {
    struct Case {
        const char* expected;
        QStringList args;
    };
    const Case cases[] = {
        {"csv.json", {"csv", golden("lista.csv"), "--subject", "Temat awaryjny"}},
        {"render.json",
         {"render", "--csv", golden("lista.csv"), "--template", golden("szablon.html"), "--zone",
          "Europe/Warsaw", "--subject", "Temat awaryjny", "--reply-to", "odpowiedzi@example.com",
          "--unsubscribe", "<mailto:wypisz@example.com>"}},
        {"render_text.json",
         {"render", "--csv", golden("lista.csv"), "--template", golden("szablon.txt"), "--text",
          "--zone", "Europe/Warsaw", "--ignore-invalid-send-date"}},
    };
    for (const Case& c : cases) {
        const testing::CliRun run = testing::run_cli(c.args);
        EXPECT_EQ(run.exit_code, 0) << c.expected << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << c.expected;
        // Compared as one string so a failure shows where the bytes part.
        EXPECT_EQ(run.out.toStdString(), read(golden(c.expected)).toStdString()) << c.expected;
    }
}

}  // namespace
}  // namespace tellvane
