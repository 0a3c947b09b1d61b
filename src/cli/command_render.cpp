#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/record_json.h"
#include "cli/render_options.h"
#include "core/in_parts.h"

namespace tellvane::cli {

namespace {

const CommandSpec RENDER{
    "render",
    "Użycie: tellvane-cli render --csv PLIK --template PLIK [opcje]\n"
    "\n"
    "Tworzy wiadomość dla każdego odbiorcy tak jak kreator kampanii i wypisuje na stdout\n"
    "tablicę JSON rekordów z kluczami line, email, subject, html, headers, source,\n"
    "fingerprint, send_after, status, reason. Rekord, którego nie da się wysłać, ma status\n"
    "\"invalid\" i powód w \"reason\"; wynik jest wtedy nadal 0. Rekord z załącznikami ma\n"
    "też klucz attachments: nazwa, typ, rozmiar i SHA-256 każdego pliku, w kolejności.\n"
    "\n"
    "  --csv PLIK                   lista odbiorców: CSV UTF-8 albo skoroszyt .xlsx / .ods\n"
    "  --sheet NAZWA                arkusz skoroszytu (domyślnie pierwszy)\n"
    "  --template PLIK              treść wiadomości z polami $nazwa lub ${nazwa}\n"
    "  --text                       szablon to zwykły tekst, nie HTML\n"
    "  --zone STREFA                strefa czasu dla send_date bez przesunięcia, np.\n"
    "                               Europe/Warsaw (domyślnie strefa systemu)\n"
    "  --subject TEMAT              temat awaryjny dla wierszy bez własnego tematu\n"
    "  --reply-to ADRES             Reply-To dla wierszy, które go nie podają\n"
    "  --unsubscribe WARTOŚĆ        List-Unsubscribe dla wierszy, które go nie podają,\n"
    "                               np. \"<mailto:wypisz@example.com>\"\n"
    "  --ignore-invalid-send-date   błędną send_date pomija zamiast odrzucać rekord\n"
    "  --send-repeated              wiersz z adresem, który pojawił się już wyżej, też\n"
    "                               dostaje wiadomość (domyślnie jest odrzucany)\n"
    "  --attach PLIK                plik dołączany do każdej wiadomości (można powtarzać)\n"
    "  --attachments-folder FOLDER  folder plików z kolumny attachments (nazwy rozdzielone\n"
    "                               \";\"); żadna nazwa nie wyjdzie poza ten folder\n",
    {{"--csv", true},
     {"--attach", true},
     {"--attachments-folder", true},
     {"--template", true},
     {"--text", false},
     {"--zone", true},
     {"--subject", true},
     {"--sheet", true},
     {"--reply-to", true},
     {"--unsubscribe", true},
     {"--ignore-invalid-send-date", false},
     {"--send-repeated", false}},
    0,
    0};

// Small enough that a block of parts holds little, large enough that starting a thread for
// each part costs nothing next to the work.
constexpr std::size_t RECORDS_PER_PART = 256;

}  // namespace

int command_render(const QStringList& args) {
    return run_command(RENDER, args, [](const Arguments& a) {
        RenderJob job = render_job(a);
        // Each record is written as soon as its block is ready, so a large campaign's bodies
        // are never all in memory, let alone twice over as one document and its text.
        print_bytes("[");
        in_parts<std::string>(
            job.rows.size(), RECORDS_PER_PART,
            [&job](std::size_t begin, std::size_t end) {
                const std::vector<Record> records = job.render(begin, end);
                // Bodies are most of the text and escaping adds little, so the string grows
                // once instead of copying itself as it doubles.
                std::size_t estimate = 0;
                for (const Record& record : records)
                    estimate += std::size_t(record.html.size()) * 11 / 10 + 1024;
                std::string out;
                out.reserve(estimate);
                for (std::size_t i = 0; i < records.size(); ++i) {
                    if (begin + i > 0)
                        out += ',';
                    append_record(out, records[i]);
                }
                return out;
            },
            [](std::string& out) { print_bytes(out); });
        print_bytes("]\n");
        keep_until_exit(std::move(job));
        return EXIT_OK;
    });
}

}  // namespace tellvane::cli
