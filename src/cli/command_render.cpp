#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/record_json.h"
#include "content/csv_import.h"
#include "content/render.h"
#include "core/zone.h"
#include "schedule/schedule.h"

#include <QTimeZone>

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

// The wizard's default: the system's zone, or Warsaw when the system does not name one.
QString default_zone() {
    const QString system = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return find_zone(system) ? system : QStringLiteral("Europe/Warsaw");
}

}  // namespace

int command_render(const QStringList& args) {
    return run_command(RENDER, args, [](const Arguments& a) {
        const QString csv_path = a.required("--csv");
        const QString template_path = a.required("--template");
        Schedule schedule;
        schedule.zone = a.value("--zone").value_or(default_zone()).trimmed();
        schedule.validate();  // refuses an unknown zone with the wizard's own sentence

        Fields defaults;
        if (const auto reply_to = a.value("--reply-to"))
            defaults.set(QStringLiteral("Reply-To"), *reply_to);
        if (const auto unsubscribe = a.value("--unsubscribe"))
            defaults.set(QStringLiteral("List-Unsubscribe"), *unsubscribe);

        const CsvImport contacts = read_csv(csv_path, a.value("--subject").value_or(QString()));
        const QString text = read_template_file(template_path);
        Json out = Json::array();
        for (const Record& record :
             render_all(text, contacts.rows, schedule.zone, !a.flag("--text"), defaults,
                        a.flag("--ignore-invalid-send-date")))
            out.push_back(record_json(record));
        print_json(out);
        return EXIT_OK;
    });
}

}  // namespace tellvane::cli
