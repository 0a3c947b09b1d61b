// tellvane-cli: the content pipeline without the window, for checking a recipient list and a
// template from a terminal or a script. Every command prints JSON (UTF-8) or one line.

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "core/free_memory.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

using namespace tellvane::cli;

// One table entry serves both the help text and the lookup in dispatch. The name is compared as
// Latin-1, so it has to stay ASCII, while the summary is read as UTF-8.
struct Command {
    const char* name;
    int (*run)(const QStringList& args);
    const char* summary;
};

// Add a command here, with its function declared in commands.h.
const Command COMMANDS[] = {
    {"csv", command_csv, "wczytuje listę odbiorców i wypisuje wiersze z błędami jako JSON"},
    {"render", command_render, "tworzy wiadomości z listy i szablonu, wypisuje je jako JSON"},
    {"address", command_address, "sprawdza adres e-mail i wypisuje jego postać kanoniczną"},
    {"plain-text", command_plain_text, "wypisuje zwykły tekst, który program wysyła obok HTML"},
    {"eml", command_eml, "zapisuje gotowe wiadomości jako pliki .eml, bez wysyłania"},
    {"inbox", command_inbox, "mówi, czym jest odebrana wiadomość: odbiciem, skargą, odpowiedzią…"},
};

QString overview() {
    QString text = QStringLiteral(
        "Użycie: tellvane-cli POLECENIE [argumenty]\n"
        "\n"
        "Sprawdza listę odbiorców i szablon wiadomości bez otwierania okna Tellvane.\n"
        "\n"
        "Polecenia:\n");
    // Names are padded to ten characters, the length of "plain-text", so the summaries line up. A
    // longer name is not cut but pushes its own summary to the right.
    for (const Command& command : COMMANDS)
        text += QStringLiteral("  %1  %2\n")
                    .arg(QString::fromUtf8(command.name).leftJustified(10))
                    .arg(QString::fromUtf8(command.summary));
    text += QStringLiteral(
        "\n"
        "Pomoc do polecenia: tellvane-cli POLECENIE --help\n"
        "Wersja: tellvane-cli --version\n\n");
    return text + QString::fromUtf8(EXIT_CODES_HELP);
}

// The name must match exactly, case included. The command's exit code is passed through unchanged,
// and an unknown name gives EXIT_USAGE.
int dispatch(const QString& name, const QStringList& args) {
    for (const Command& command : COMMANDS)
        if (name == QLatin1String(command.name))
            return command.run(args);
    print_error_line(QStringLiteral("Nieznane polecenie %1.").arg(name));
    print_error_line(QStringLiteral("Pomoc: tellvane-cli --help"));
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    tellvane::map_large_blocks_apart();
    // Must run before anything is printed, since the help and error texts hold Polish letters that
    // a console has to show as UTF-8.
    prepare_standard_streams();
    QStringList args = command_line_arguments(argc, argv);
    // A missing command is a usage error, so the help goes to stderr and a script reading stdout
    // gets nothing.
    if (args.isEmpty()) {
        std::fputs(overview().toUtf8().constData(), stderr);
        return EXIT_USAGE;
    }
    const QString name = args.takeFirst();
    if (name == u"--help" || name == u"-h" || name == u"help") {
        // "help render" becomes "render --help". Words after the command's name are dropped, and
        // an unknown name ends in dispatch's error.
        if (!args.isEmpty())
            return dispatch(args.front(), {QStringLiteral("--help")});
        std::fputs(overview().toUtf8().constData(), stdout);
        return EXIT_OK;
    }
    if (name == u"--version") {
        print_line(QStringLiteral("tellvane-cli " TELLVANE_VERSION));
        return EXIT_OK;
    }
    return dispatch(name, args);
}
