#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/render_options.h"
#include "content/address.h"
#include "content/mime.h"
#include "core/errors.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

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
    "  --csv PLIK                   lista odbiorców (CSV UTF-8)\n"
    "  --template PLIK              treść wiadomości z polami $nazwa lub ${nazwa}\n"
    "  --sender ADRES               adres nadawcy (From; jego domena trafia do Message-ID)\n"
    "  --out FOLDER                 folder na pliki .eml (powstanie, jeśli go nie ma)\n"
    "  --now SEKUNDY                chwila wysyłki w sekundach od 1970-01-01 UTC\n"
    "                               (pole Date; domyślnie teraz)\n"
    "  --text                       szablon to zwykły tekst, nie HTML\n"
    "  --zone STREFA                strefa czasu dla send_date bez przesunięcia, np.\n"
    "                               Europe/Warsaw (domyślnie strefa systemu)\n"
    "  --subject TEMAT              temat awaryjny dla wierszy bez własnego tematu\n"
    "  --reply-to ADRES             Reply-To dla wierszy, które go nie podają\n"
    "  --unsubscribe WARTOŚĆ        List-Unsubscribe dla wierszy, które go nie podają\n"
    "  --ignore-invalid-send-date   błędną send_date pomija zamiast odrzucać rekord\n",
    {{"--csv", true},
     {"--template", true},
     {"--sender", true},
     {"--out", true},
     {"--now", true},
     {"--text", false},
     {"--zone", true},
     {"--subject", true},
     {"--reply-to", true},
     {"--unsubscribe", true},
     {"--ignore-invalid-send-date", false}},
    0,
    0};

double moment(const Arguments& a) {
    const auto text = a.value("--now");
    if (!text)
        return QDateTime::currentMSecsSinceEpoch() / 1000.0;
    bool ok = false;
    const double seconds = text->trimmed().toDouble(&ok);
    if (!ok || seconds < 0)
        throw UsageError{QStringLiteral("Opcja --now wymaga liczby sekund od 1970 roku.")};
    return seconds;
}

void write_eml(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(
            QStringLiteral("Nie można zapisać pliku %1.").arg(QDir::toNativeSeparators(path)));
}

}  // namespace

int command_eml(const QStringList& args) {
    return run_command(EML, args, [](const Arguments& a) {
        const QString sender = address(a.required("--sender"));
        const QDir out(a.required("--out"));
        const double now = moment(a);
        const std::vector<Record> records = render_from_options(a);
        if (!out.mkpath(QStringLiteral(".")))
            throw FileError(QStringLiteral("Nie można utworzyć folderu %1.")
                                .arg(QDir::toNativeSeparators(out.path())));

        int written = 0;
        int invalid = 0;
        for (const Record& record : records) {
            QString reason = record.reason;
            if (record.status == u"pending") {
                try {
                    const QByteArray bytes = mime_message(sender, record, now).to_bytes();
                    write_eml(out.filePath(QString::number(record.line) + QStringLiteral(".eml")),
                              bytes);
                    ++written;
                    continue;
                } catch (const ValidationError& error) {
                    reason = error.message;
                }
            }
            ++invalid;
            print_error_line(QStringLiteral("wiersz %1: %2").arg(record.line).arg(reason));
        }
        print_line(QStringLiteral("Zapisano plików .eml: %1. Rekordy nieprawidłowe: %2.")
                       .arg(written)
                       .arg(invalid));
        return EXIT_OK;
    });
}

}  // namespace tellvane::cli
