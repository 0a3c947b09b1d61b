#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/record_json.h"
#include "cli/render_options.h"

namespace tellvane::cli {

namespace {

const CommandSpec CSV{
    "csv",
    "Użycie: tellvane-cli csv PLIK [--subject TEMAT] [--sheet NAZWA]\n"
    "\n"
    "Wczytuje listę odbiorców tak jak kreator kampanii i wypisuje na stdout JSON:\n"
    "{\"columns\": [...], \"rows\": [{\"line\": N, \"values\": {...}, \"error\": \"...\"}]}.\n"
    "Wiersz z błędem ma jego opis w \"error\"; błąd całego pliku trafia na stderr.\n"
    "PLIK to CSV albo skoroszyt .xlsx lub .ods, rozpoznawany po zawartości, nie po nazwie;\n"
    "\"line\" wiersza ze skoroszytu to numer wiersza w arkuszu.\n"
    "\n"
    "  --subject TEMAT   temat awaryjny dla wierszy bez własnego tematu\n"
    "  --sheet NAZWA     arkusz skoroszytu (domyślnie pierwszy)\n",
    {{"--subject", true}, {"--sheet", true}},
    1,
    1};

// The rows go out in pieces of about this size instead of as one document.
constexpr std::size_t OUTPUT_CHUNK = 1 << 20;

}  // namespace

int command_csv(const QStringList& args) {
    return run_command(CSV, args, [](const Arguments& a) {
        const CsvImport result = read_list(a, a.positionals().front());
        std::string out = "{\"columns\":";
        append_strings(out, result.columns);
        out += ",\"rows\":[";
        for (std::size_t i = 0; i < result.rows.size(); ++i) {
            if (i > 0)
                out += ',';
            append_row(out, result.rows[i]);
            if (out.size() >= OUTPUT_CHUNK) {
                print_bytes(out);
                out.clear();
            }
        }
        out += "]}\n";
        print_bytes(out);
        return EXIT_OK;
    });
}

}  // namespace tellvane::cli
