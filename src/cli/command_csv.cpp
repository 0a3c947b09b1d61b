#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/record_json.h"
#include "content/csv_import.h"

namespace tellvane::cli {

namespace {

const CommandSpec CSV{
    "csv",
    "Użycie: tellvane-cli csv PLIK [--subject TEMAT]\n"
    "\n"
    "Wczytuje listę odbiorców tak jak kreator kampanii i wypisuje na stdout JSON:\n"
    "{\"columns\": [...], \"rows\": [{\"line\": N, \"values\": {...}, \"error\": \"...\"}]}.\n"
    "Wiersz z błędem ma jego opis w \"error\"; błąd całego pliku trafia na stderr.\n"
    "\n"
    "  --subject TEMAT   temat awaryjny dla wierszy bez własnego tematu\n",
    {{"--subject", true}},
    1,
    1};

}  // namespace

int command_csv(const QStringList& args) {
    return run_command(CSV, args, [](const Arguments& a) {
        const CsvImport result =
            read_csv(a.positionals().front(), a.value("--subject").value_or(QString()));
        Json rows = Json::array();
        for (const CsvRow& row : result.rows)
            rows.push_back(row_json(row));
        Json out = Json::object();
        out["columns"] = strings_json(result.columns);
        out["rows"] = std::move(rows);
        print_json(out);
        return EXIT_OK;
    });
}

}  // namespace tellvane::cli
