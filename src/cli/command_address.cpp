/*
 * Prints one e-mail address in the form the program stores. The body has no failure code of its
 * own: a refusal has to leave it as an exception, which run_command turns into a message and an
 * exit code.
 */
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "core/address.h"

namespace tellvane::cli {

namespace {

const CommandSpec ADDRESS{
    "address",
    "Użycie: tellvane-cli address WARTOŚĆ\n"
    "\n"
    "Wypisuje adres e-mail w postaci, w której program go przechowuje i porównuje\n"
    "(pojedynczy adres, bez nazwy, małymi literami), albo powód odrzucenia na stderr.\n",
    {},
    1,
    1};

}  // namespace

int command_address(const QStringList& args) {
    return run_command(ADDRESS, args, [](const Arguments& a) {
        print_line(address(a.positionals().front()));
        return EXIT_OK;
    });
}

}  // namespace tellvane::cli
