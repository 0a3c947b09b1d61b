/*
 * Reads one received message from a file, has it classified and prints the finding as a single
 * JSON object. Nothing is stored, and the exit code is 0 whatever kind was found, so a caller has
 * to look at the JSON. Failures to open or read the file leave as FileError before anything is
 * printed.
 */
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "core/errors.h"
#include "core/json.h"
#include "inbox/classify.h"
#include "inbox/received_mail.h"

#include <QFile>

namespace tellvane::cli {

namespace {

const CommandSpec INBOX{
    "inbox",
    "Użycie: tellvane-cli inbox PLIK.eml\n"
    "\n"
    "Czyta jedną odebraną wiadomość (plik .eml) tak jak program czyta skrzynkę odbiorczą\n"
    "i wypisuje jako JSON, czym jest: kind (hard_bounce, soft_bounce, complaint,\n"
    "unsubscribe, auto_reply, reply albo none), message_id wiadomości, której dotyczy\n"
    "(null, gdy jej nie wskazuje), recipient, status, diagnostic (słowa serwera) i why.\n"
    "Niczego nie zapisuje i nie wpisuje adresów na listę wykluczeń. Wiadomość większa\n"
    "niż 10 MB jest oceniana tylko po nagłówkach.\n",
    {},
    1,
    1};

// One byte past the limit is enough to tell that a message is over it.
QByteArray read_message(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Nie można otworzyć pliku wiadomości."));
    // A file of exactly the limit gives that many bytes, a longer one gives one more, and the rest
    // is never loaded.
    QByteArray bytes = file.read(MAX_RECEIVED_BYTES + 1);
    // An empty result alone would not tell a failed read from an empty file, hence the question to
    // the file itself.
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Nie można odczytać pliku wiadomości."));
    return bytes;
}

}  // namespace

int command_inbox(const QStringList& args) {
    return run_command(INBOX, args, [](const Arguments& a) {
        const Finding finding = classify(read_message(a.positionals().front()));
        Json out = Json::object();
        out["kind"] = to_std(finding.kind);
        // Only this key becomes null when empty; the other fields stay strings, possibly "".
        out["message_id"] =
            finding.message_id.isEmpty() ? Json() : Json(to_std(finding.message_id));
        out["recipient"] = to_std(finding.recipient);
        out["status"] = to_std(finding.status);
        out["diagnostic"] = to_std(finding.diagnostic);
        out["why"] = to_std(finding.why);
        print_bytes(dump_utf8(out) + '\n');
        return EXIT_OK;
    });
}

}  // namespace tellvane::cli
