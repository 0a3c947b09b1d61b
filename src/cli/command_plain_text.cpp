/*
 * Prints the plain-text version of an HTML template file. The file goes through the template
 * reader and the text converter, with no recipient's values filled in on the way.
 */
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "message/plain_text.h"
#include "message/template.h"

namespace tellvane::cli {

namespace {

const CommandSpec PLAIN_TEXT{
    "plain-text",
    "Użycie: tellvane-cli plain-text PLIK\n"
    "\n"
    "Wypisuje na stdout tekst, który program wysyła jako część „zwykły tekst” wiadomości\n"
    "HTML z pliku PLIK (UTF-8): bez ukrytych elementów, akapity oddzielone pustą linią,\n"
    "punkty list jako „- ”, a po tekście każdego linku jego adres.\n",
    {},
    1,
    1};

}  // namespace

int command_plain_text(const QStringList& args) {
    return run_command(PLAIN_TEXT, args, [](const Arguments& a) {
        const QString text = plain_text(read_template_file(a.positionals().front()));
        // When nothing readable is left, stdout stays empty instead of getting a blank line, and
        // the command still succeeds.
        if (!text.isEmpty())
            print_line(text);
        return EXIT_OK;
    });
}

}  // namespace tellvane::cli
