/*
 * Runs the inbox command on stored messages and checks the single JSON object it prints, along
 * with its exit codes. corpus() turns a file name into a path, run_cli passes it to the command,
 * and stdout is parsed back for comparison.
 */
#include "cli/cli_process.h"
#include "core/json.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

using testing::CliRun;
using testing::run_cli;

// Builds the path from the source folder, so the tests do not depend on the directory they are
// started in.
QString corpus(const char* name) {
    return testing::source_dir() + QStringLiteral("/tests/inbox/corpus/") + QLatin1String(name);
}

TEST(InboxCli, PrintsOneFindingAsJson) {
    const CliRun bounce = run_cli({"inbox", corpus("qmail_failure.eml")});
    ASSERT_EQ(bounce.exit_code, 0) << bounce.err.toStdString();
    EXPECT_TRUE(bounce.out.endsWith("}\n"));
    const Json out = parse_json(bounce.out.toStdString());
    std::vector<std::string> keys;
    for (const auto& item : out.items())
        keys.push_back(item.key());
    // The order matters as well as the names, and it is not alphabetical.
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "message_id", "recipient", "status",
                                              "diagnostic", "why"}));
    EXPECT_EQ(out["kind"], "hard_bounce");
    EXPECT_EQ(out["message_id"], "177244440000.4242.1515@firma.example");
    EXPECT_EQ(out["recipient"], "adam@odbiorca.example");
    EXPECT_EQ(out["status"], "5.1.1");
    EXPECT_EQ(out["diagnostic"],
              "Remote host said: 550 5.1.1 <adam@odbiorca.example>: Recipient "
              "address rejected: User unknown");
    EXPECT_EQ(out["why"],
              "Powiadomienie o niedoręczeniu bez raportu DSN (temat „failure notice”).");

    const CliRun request = run_cli({"inbox", corpus("one_click_unsubscribe.eml")});
    // A default Json is null, so a finding without a message id gives null here and not an empty
    // string.
    EXPECT_EQ(parse_json(request.out.toStdString())["message_id"], Json());

    const CliRun missing = run_cli({"inbox", corpus("brak.eml")});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, QStringLiteral("Nie można otworzyć pliku wiadomości.\n"));
    // A missing argument is a wrong command line and ends with 1, unlike the unreadable file
    // above.
    EXPECT_EQ(run_cli({"inbox"}).exit_code, 1);
}

}  // namespace
}  // namespace tellvane
