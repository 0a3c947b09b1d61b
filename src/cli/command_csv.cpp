/*
 * Reads a recipient list and prints it as one JSON object, written in fragments instead of being
 * built whole. The column names go out first, then the rows, turned into text part by part on
 * several cores, then the closing brackets. The list is read before the first byte is printed, so
 * a file refused as a whole leaves stdout empty.
 */
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/record_json.h"
#include "cli/render_options.h"
#include "core/in_parts.h"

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
    "  --subject TEMAT   temat awaryjny; z nim lista może nie mieć kolumny subject\n"
    "                    (wiersze pokazują własny temat, awaryjny dostają wiadomości)\n"
    "  --sheet NAZWA     arkusz skoroszytu (domyślnie pierwszy)\n",
    {{"--subject", true}, {"--sheet", true}},
    1,
    1};

// Rows written as one piece of the output, on whichever core is free.
constexpr std::size_t ROWS_PER_PART = 1024;

}  // namespace

int command_csv(const QStringList& args) {
    return run_command(CSV, args, [](const Arguments& a) {
        CsvImport result = read_list(a, a.positionals().front());
        std::string out = "{\"columns\":";
        append_strings(out, result.columns);
        out += ",\"rows\":[";
        print_bytes(out);
        in_parts<std::string>(
            result.rows.size(), ROWS_PER_PART,
            [&rows = result.rows](std::size_t begin, std::size_t end) {
                std::string part;
                for (std::size_t i = begin; i < end; ++i) {
                    // The index counts through the whole list, not the part, so only row 0 goes
                    // without a comma: the part that starts at row 1024 begins with one, and the
                    // parts join into a single array.
                    if (i > 0)
                        part += ',';
                    append_row(part, rows[i]);
                }
                return part;
            },
            [](std::string& part) { print_bytes(part); });
        print_bytes("]}\n");
        // Moved only once the rows are written, because the function building the parts refers to
        // them inside result.
        keep_until_exit(std::move(result));
        return EXIT_OK;
    });
}

}  // namespace tellvane::cli
