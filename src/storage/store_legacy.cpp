#include "storage/store.h"

#include "core/address.h"
#include "core/errors.h"
#include "storage/store_rows.h"

#include <openssl/evp.h>
#include <QByteArray>
#include <QSet>

#include <string>
#include <vector>

namespace tellvane {

using namespace store_rows;

namespace {

const QStringList REQUIRED_COLUMNS = {
    QStringLiteral("id"),          QStringLiteral("email"),          QStringLiteral("sender"),
    QStringLiteral("status"),      QStringLiteral("sent_at"),        QStringLiteral("subject"),
    QStringLiteral("fingerprint"), QStringLiteral("provider_msg_id")};

QString sha256_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw RuntimeError(QStringLiteral("Nie można obliczyć skrótu wiadomości."));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

// Repeated imports find their rows again by this hash, so it must come out byte for byte as
// the earlier version's own import record wrote it: ", " between the values and everything
// outside ASCII as \uXXXX.
QString identity_hash(const Json& row) {
    std::string text = "[";
    const char* keys[] = {"email", "fingerprint", "sent_at", "sender", "provider_msg_id"};
    for (const char* key : keys) {
        if (text.size() > 1)
            text += ", ";
        text += dump_ascii(row[key]);
    }
    text += "]";
    return sha256_hex(text);
}

QString text_of(const Json& value) {
    if (value.is_null())
        return {};
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

// The confirmed sends of the earlier version's file, each row as stored (types included).
std::vector<Json> read_sends(const QString& source) {
    sqlite::Connection file(file_uri(source, QStringLiteral("mode=ro")),
                            sqlite::Connection::Mode::read_only);
    QSet<QString> columns;
    auto info = file.prepare("SELECT name FROM pragma_table_info('sends')");
    while (info.step())
        columns.insert(info.text(0));
    for (const QString& column : REQUIRED_COLUMNS)
        if (!columns.contains(column))
            throw ValidationError(QStringLiteral(
                "Wymagana baza nowszego GUI Gmail z kolumną sender. Stara historia CLI ma inny "
                "fingerprint."));
    std::vector<Json> rows;
    auto sends = file.prepare(
        "SELECT id, email, fingerprint, sent_at, sender, provider_msg_id, subject FROM sends "
        "WHERE status = 'sent' ORDER BY id");
    while (sends.step())
        rows.push_back(sends.row());
    return rows;
}

}  // namespace

int Store::import_legacy(const QString& source) const {
    if (same_file(source, path))
        throw ValidationError(
            QStringLiteral("To jest bieżąca baza, nie historia poprzedniej wersji."));
    const std::vector<Json> rows = read_sends(source);
    return connect(true, [&](sqlite::Connection& c) {
        auto known = c.prepare("SELECT 1 FROM legacy_imports WHERE source = ? AND row_id = ?");
        auto attempt = c.prepare(
            "INSERT INTO attempts(message_id, kind, account, recipient, subject, fingerprint, "
            "status, started, finished, reason, provider_message_id) "
            "VALUES(NULL, 'campaign', ?, ?, ?, ?, 'sent', ?, ?, ?, ?)");
        auto record = c.prepare("INSERT INTO legacy_imports(source, row_id) VALUES(?, ?)");
        const QString reason = QStringLiteral("Import potwierdzonej historii GUI");
        int imported = 0;
        for (const Json& row : rows) {
            const QString hash = identity_hash(row);
            const qint64 id = row["id"].is_number() ? row["id"].get<qint64>() : 0;
            known.bind_all(hash, id);
            const bool seen = known.step();
            known.reset();
            if (seen)
                continue;
            const QString recipient = address(text_of(row["email"]));
            const QString sender_text = text_of(row["sender"]);
            const QString sender = sender_text.isEmpty() ? QString() : address(sender_text);
            const double sent_at = row["sent_at"].is_number() ? row["sent_at"].get<double>() : 0.0;
            attempt
                .bind_all(sender, recipient, text_of(row["subject"]), text_of(row["fingerprint"]),
                          sent_at, sent_at, reason, text_of(row["provider_msg_id"]))
                .run();
            record.bind_all(hash, id).run();
            ++imported;
        }
        return imported;
    });
}

}  // namespace tellvane
