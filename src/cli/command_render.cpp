#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/record_json.h"
#include "cli/render_options.h"

namespace tellvane::cli {

namespace {

const CommandSpec RENDER{
    "render",
    "Użycie: tellvane-cli render --csv PLIK --template PLIK [opcje]\n"
    "\n"
    "Tworzy wiadomość dla każdego odbiorcy tak jak kreator kampanii i wypisuje na stdout\n"
    "tablicę JSON rekordów z kluczami line, email, subject, html, headers, source,\n"
    "fingerprint, send_after, status, reason. Rekord, którego nie da się wysłać, ma status\n"
    "\"invalid\" i powód w \"reason\"; wynik jest wtedy nadal 0.\n"
    "\n"
    "  --csv PLIK                   lista odbiorców (CSV UTF-8)\n"
    "  --template PLIK              treść wiadomości z polami $nazwa lub ${nazwa}\n"
    "  --text                       szablon to zwykły tekst, nie HTML\n"
    "  --zone STREFA                strefa czasu dla send_date bez przesunięcia, np.\n"
    "                               Europe/Warsaw (domyślnie strefa systemu)\n"
    "  --subject TEMAT              temat awaryjny dla wierszy bez własnego tematu\n"
    "  --reply-to ADRES             Reply-To dla wierszy, które go nie podają\n"
    "  --unsubscribe WARTOŚĆ        List-Unsubscribe dla wierszy, które go nie podają,\n"
    "                               np. \"<mailto:wypisz@example.com>\"\n"
    "  --ignore-invalid-send-date   błędną send_date pomija zamiast odrzucać rekord\n",
    {{"--csv", true},
     {"--template", true},
     {"--text", false},
     {"--zone", true},
     {"--subject", true},
     {"--reply-to", true},
     {"--unsubscribe", true},
     {"--ignore-invalid-send-date", false}},
    0,
    0};

}  // namespace

int command_render(const QStringList& args) {
    return run_command(RENDER, args, [](const Arguments& a) {
        Json out = Json::array();
        for (const Record& record : render_from_options(a))
            out.push_back(record_json(record));
        print_json(out);
        return EXIT_OK;
    });
}

}  // namespace tellvane::cli
