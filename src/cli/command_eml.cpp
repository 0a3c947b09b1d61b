/*
 * Builds the message of each sendable record and saves it as an .eml file named after the record's
 * line, without sending anything. The options are read and checked first, then the folder is
 * created, then worker threads render, build and write the records in parts. A worker prints
 * nothing: it returns one outcome per record, and the reporting function counts them, prints
 * refusals and raises failures. A refused record is only counted, whereas a failure such as an
 * unwritable file ends the command.
 */
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/render_options.h"
#include "core/address.h"
#include "core/errors.h"
#include "core/in_parts.h"
#include "message/message_id.h"
#include "message/mime.h"
#include "message/sender_name.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

#include <exception>
#include <vector>

namespace tellvane::cli {

namespace {

const CommandSpec EML{
    "eml",
    "Użycie: tellvane-cli eml --csv PLIK --template PLIK --sender ADRES --out FOLDER [opcje]\n"
    "\n"
    "Próba bez wysyłania: tworzy wiadomości tak jak kreator kampanii i zapisuje każdą\n"
    "gotową do wysłania jako FOLDER/<wiersz>.eml, czyli dokładnie to, co program wysłałby\n"
    "do skrzynki odbiorcy. Pliki otworzy każdy program pocztowy. Wypisuje liczbę zapisanych\n"
    "plików i nieprawidłowych rekordów; każdy nieprawidłowy rekord (wiersz i powód) trafia\n"
    "na stderr, a wynik jest nadal 0.\n"
    "\n"
    "  --csv PLIK                   lista odbiorców: CSV UTF-8 albo skoroszyt .xlsx / .ods\n"
    "  --sheet NAZWA                arkusz skoroszytu (domyślnie pierwszy)\n"
    "  --template PLIK              treść wiadomości z polami $nazwa lub ${nazwa}\n"
    "  --sender ADRES               adres nadawcy (From; jego domena trafia do Message-ID)\n"
    "  --from-name NAZWA            nazwa nadawcy w polu From, jak w ustawieniach konta\n"
    "  --out FOLDER                 folder na pliki .eml (powstanie, jeśli go nie ma)\n"
    "  --now SEKUNDY                chwila wysyłki w sekundach od 1970-01-01 UTC\n"
    "                               (pole Date; domyślnie teraz)\n"
    "  --text                       szablon to zwykły tekst, nie HTML\n"
    "  --zone STREFA                strefa czasu dla send_date bez przesunięcia, np.\n"
    "                               Europe/Warsaw (domyślnie strefa systemu)\n"
    "  --subject TEMAT              temat awaryjny dla wierszy bez własnego tematu\n"
    "  --reply-to ADRES             Reply-To dla wierszy, które go nie podają\n"
    "  --unsubscribe WARTOŚĆ        List-Unsubscribe dla wierszy, które go nie podają\n"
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
     {"--sender", true},
     {"--from-name", true},
     {"--out", true},
     {"--now", true},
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

// Called once per run, so every message is built with the same time. Fractions survive:
// 1700000000250 ms on the clock becomes 1700000000.25 s.
double moment(const Arguments& a) {
    const auto text = a.value("--now");
    if (!text)
        return QDateTime::currentMSecsSinceEpoch() / 1000.0;
    bool ok = false;
    const double seconds = text->trimmed().toDouble(&ok);
    // Both tests are needed: the first catches text that is no number, the second a number outside
    // the time a message may carry. Either is a usage error, not a refusal of the input.
    if (!ok || !valid_message_time(seconds))
        throw UsageError{QStringLiteral(
            "Opcja --now wymaga liczby sekund od 1970-01-01 UTC, najwyżej do końca roku 9999.")};
    return seconds;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed or short write
// leaves no half-written message under `path`, and an .eml from an earlier run stays as it was
// until then.
void write_eml(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(
            QStringLiteral("Nie można zapisać pliku %1.").arg(QDir::toNativeSeparators(path)));
}

// What became of one record: written, not sendable (and why), or a failure that stops the
// command.
struct Outcome {
    int line = 0;
    bool written = false;
    QString reason;
    std::exception_ptr failure;
};

// Runs on a worker thread, so it lets no exception out of building or writing: each one is turned
// into a reason or kept in the outcome for the reporting function.
Outcome write_message(const QString& sender, const QString& name, const Record& record, double now,
                      const QString& folder) {
    Outcome outcome{record.line, false, record.reason, nullptr};
    // Only a pending record can be sent; any other already carries its reason, copied into the
    // outcome above, and no file is made for it.
    if (record.status != u"pending")
        return outcome;
    try {
        MimeMessage message = mime_message(sender, record, now, read_file_content);
        set_sender_name(message, name, sender);
        // The whole message exists in memory before the file is opened, so an attachment that
        // turns out to have changed since it was described stops the record before anything is
        // written.
        const QByteArray bytes = message.to_bytes();
        write_eml(folder + QString::number(record.line) + QStringLiteral(".eml"), bytes);
        outcome.written = true;
    } catch (const ValidationError& error) {
        // A refusal concerns this record alone: it is reported like a record that was invalid from
        // the start, and the next one is still tried.
        outcome.reason = error.message;
    } catch (...) {
        // Everything else, a FileError from an attachment or from write_eml included, is stored to
        // be thrown again where the outcomes are reported.
        outcome.failure = std::current_exception();
    }
    return outcome;
}

// A part's messages are written before the part is reported, so it stays small.
constexpr std::size_t RECORDS_PER_PART = 128;

}  // namespace

int command_eml(const QStringList& args) {
    return run_command(EML, args, [](const Arguments& a) {
        const QString sender = address(a.required("--sender"));
        // Judged once, as the account dialog judges the name it stores.
        const QString name = header(a.value("--from-name").value_or(QString()));
        const QDir out(a.required("--out"));
        const double now = moment(a);
        const RenderJob job = render_job(a);
        // Creates the folder with its missing parents and also succeeds when it already exists. It
        // comes after the options and the render job, so a mistake in those leaves no new folder
        // behind.
        if (!out.mkpath(QStringLiteral(".")))
            throw FileError(QStringLiteral("Nie można utworzyć folderu %1.")
                                .arg(QDir::toNativeSeparators(out.path())));
        // Threads share a plain string rather than the QDir.
        QString folder = out.path();
        if (!folder.endsWith(u'/'))
            folder += u'/';

        // Building messages is most of the work, and every message is its own file, so the
        // records are built and written on every core; what is said about them is said in
        // the list's order, as one pass would say it.
        int written = 0;
        // Both counters are changed by the reporting function only; the workers never touch them.
        int invalid = 0;
        in_parts<std::vector<Outcome>>(
            job.rows.size(), RECORDS_PER_PART,
            [&](std::size_t begin, std::size_t end) {
                std::vector<Outcome> outcomes;
                for (const Record& record : job.render(begin, end)) {
                    outcomes.push_back(write_message(sender, name, record, now, folder));
                    // The rest of this part is skipped, but the failed outcome stays last in the
                    // vector, so the records before it are still reported. Files already written
                    // remain.
                    if (outcomes.back().failure)
                        break;
                }
                return outcomes;
            },
            [&](std::vector<Outcome>& outcomes) {
                for (const Outcome& outcome : outcomes) {
                    // Thrown only when its turn comes, after the refusals listed before it have
                    // been printed. It leaves the command, so the closing summary does not appear.
                    if (outcome.failure)
                        std::rethrow_exception(outcome.failure);
                    if (outcome.written) {
                        ++written;
                        continue;
                    }
                    ++invalid;
                    print_error_line(
                        QStringLiteral("wiersz %1: %2").arg(outcome.line).arg(outcome.reason));
                }
            });
        print_line(QStringLiteral("Zapisano plików .eml: %1. Rekordy nieprawidłowe: %2.")
                       .arg(written)
                       .arg(invalid));
        // Refused records do not change the exit code; scripts must read the count or stderr to
        // notice them.
        return EXIT_OK;
    });
}

}  // namespace tellvane::cli
