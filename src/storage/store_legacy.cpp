#include "storage/store.h"

#include "core/address.h"
#include "core/errors.h"
#include "storage/store_rows.h"

#include <openssl/evp.h>
#include <QByteArray>
#include <QSet>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tellvane {

using namespace store_rows;

namespace {

// Covers what read_sends selects plus the status it filters on; a column added to that query
// belongs here too.
const QStringList REQUIRED_COLUMNS = {
    QStringLiteral("id"),          QStringLiteral("email"),          QStringLiteral("sender"),
    QStringLiteral("status"),      QStringLiteral("sent_at"),        QStringLiteral("subject"),
    QStringLiteral("fingerprint"), QStringLiteral("provider_msg_id")};

// A history of this many sends is years of mail from one mailbox; a file with more is not
// such a history, and holding all of it would cost too much memory. No single value of one (an
// address, a subject, an identifier) comes near the last limit.
constexpr qint64 MAX_LEGACY_ROWS = 500'000;
constexpr qint64 MAX_LEGACY_TEXT = 200'000'000;  // bytes of UTF-8 in the values read, all rows
constexpr int MAX_LEGACY_VALUE_BYTES = 1 << 20;

QString sha256_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw RuntimeError(QStringLiteral("Nie można obliczyć skrótu wiadomości."));
    // SHA-256 sets length to 32, so the unused rest of the buffer is cut off and the result has 64
    // lower-case hex digits.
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
        // Past the opening bracket the size exceeds 1, so the first value gets no separator before
        // it.
        if (text.size() > 1)
            text += ", ";
        text += dump_ascii(row[key]);
    }
    text += "]";
    return sha256_hex(text);
}

// Null becomes an empty string and a string is taken without JSON quotes; other types keep their
// JSON text, so the number 42 gives "42".
QString text_of(const Json& value) {
    if (value.is_null())
        return {};
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

const QString SHAPE_MESSAGE = QStringLiteral(
    "Wymagana baza nowszego GUI Gmail z kolumną sender. Stara historia CLI ma inny fingerprint.");

// Whether `sends` is an ordinary table holding every column the import reads as stored values.
// A view or a virtual table would run what the file defines; a generated column computes its
// value on every read.
bool has_expected_table(sqlite::Connection& file) {
    auto table = file.prepare(
        "SELECT type, sql FROM sqlite_master WHERE name = 'sends' COLLATE NOCASE "
        "AND type IN ('table', 'view')");
    if (!table.step() || table.text(0) != QLatin1String("table") ||
        table.text(1).trimmed().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
        return false;
    QSet<QString> columns;
    auto info = file.prepare("PRAGMA table_xinfo(sends)");
    while (info.step())
        if (info.integer(6) == 0)  // hidden: 0 is an ordinary column
            columns.insert(info.text(1));
    for (const QString& column : REQUIRED_COLUMNS)
        if (!columns.contains(column))
            return false;
    return true;
}

// Whether the confirmed sends are few enough to hold, counted without holding them.
bool within_bounds(sqlite::Connection& file) {
    auto measure = file.prepare(
        "SELECT COUNT(*), TOTAL(LENGTH(CAST(email AS BLOB))) + TOTAL(LENGTH(CAST(fingerprint AS "
        "BLOB))) + TOTAL(LENGTH(CAST(subject AS BLOB))) + TOTAL(LENGTH(CAST(sender AS BLOB))) + "
        "TOTAL(LENGTH(CAST(provider_msg_id AS BLOB))) FROM (SELECT * FROM sends "
        "WHERE status = 'sent' LIMIT ?)");
    measure.bind(1, MAX_LEGACY_ROWS + 1);
    return measure.step() && measure.integer(0) <= MAX_LEGACY_ROWS &&
           measure.real(1) <= MAX_LEGACY_TEXT;
}

// One confirmed send as read, with its identity hash. Its texts stand one after the other in
// one UTF-8 string, so that a long history costs little more than its text.
class LegacySend {
  public:
    enum Text { email, sender, subject, fingerprint, provider_message_id, TEXTS };

    qint64 id = 0;
    double sent_at = 0;
    QByteArray hash;

    void add(const QString& value) {
        text_ += value.toStdString();
        ends_[added_++] = static_cast<quint32>(text_.size());
    }
    std::string_view operator[](Text which) const {
        const quint32 begin = which == 0 ? 0 : ends_[which - 1];
        return std::string_view(text_).substr(begin, ends_[which] - begin);
    }

  private:
    std::string text_;
    std::array<quint32, TEXTS> ends_{};
    int added_ = 0;
};

// The confirmed sends of the earlier version's file. The file is the user's pick and may be
// anything, so it is read as a stranger's: only a real table of the expected shape, nothing the
// file defines runs, and what it holds is measured before any of it is kept.
std::vector<LegacySend> read_sends(const QString& source, Progress* progress) {
    sqlite::Connection file(file_uri(source, QStringLiteral("mode=ro")),
                            sqlite::Connection::Mode::read_only);
    file.distrust(MAX_LEGACY_VALUE_BYTES, [progress] { return progress && progress->cancelled(); });
    std::vector<LegacySend> rows;
    try {
        file.exec("BEGIN");  // the measure and the reading see the same rows
        if (!has_expected_table(file))
            throw ValidationError(SHAPE_MESSAGE);
        if (!within_bounds(file))
            throw ValidationError(LEGACY_TOO_LARGE_MESSAGE);
        auto sends = file.prepare(
            "SELECT id, email, fingerprint, sent_at, sender, provider_msg_id, subject FROM sends "
            "WHERE status = 'sent' ORDER BY id");
        while (sends.step()) {
            const Json row = sends.row();
            LegacySend& send = rows.emplace_back();
            send.id = row["id"].is_number() ? row["id"].get<qint64>() : 0;
            send.hash = identity_hash(row).toLatin1();
            send.sent_at = row["sent_at"].is_number() ? row["sent_at"].get<double>() : 0.0;
            // In the order of LegacySend::Text.
            for (const char* column :
                 {"email", "sender", "subject", "fingerprint", "provider_msg_id"})
                send.add(text_of(row[column]));
            count_steps(progress);
        }
    } catch (const DatabaseError&) {
        stop_if_cancelled(progress);  // the interruption was the user's cancel
        throw;
    }
    return rows;
}

}  // namespace

int Store::import_legacy(const QString& source, Progress* progress) const {
    if (same_file(source, path))
        throw ValidationError(
            QStringLiteral("To jest bieżąca baza, nie historia poprzedniej wersji."));
    if (progress)
        progress->begin(0);
    const std::vector<LegacySend> rows = read_sends(source, progress);
    stop_if_cancelled(progress);
    if (progress)
        progress->begin(static_cast<long long>(rows.size()));
    return connect(true, [&](sqlite::Connection& c) {
        auto known = c.prepare("SELECT 1 FROM legacy_imports WHERE source = ? AND row_id = ?");
        auto attempt = c.prepare(
            "INSERT INTO attempts(message_id, kind, account, recipient, subject, fingerprint, "
            "status, started, finished, reason, provider_message_id) "
            "VALUES(NULL, 'campaign', ?, ?, ?, ?, 'sent', ?, ?, ?, ?)");
        auto record = c.prepare("INSERT INTO legacy_imports(source, row_id) VALUES(?, ?)");
        const QString reason = QStringLiteral("Import potwierdzonej historii GUI");
        int imported = 0;
        for (const LegacySend& row : rows) {
            stop_if_cancelled(progress);
            count_steps(progress);
            known.bind_all(row.hash, row.id);
            const bool seen = known.step();
            known.reset();
            if (seen)
                continue;
            auto text = [&row](LegacySend::Text which) {
                const std::string_view utf8 = row[which];
                return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
            };
            const QString sender_text = text(LegacySend::sender);
            attempt
                .bind_all(sender_text.isEmpty() ? QString() : address(sender_text),
                          address(text(LegacySend::email)))
                .bind_in_place(3, row[LegacySend::subject])
                .bind_in_place(4, row[LegacySend::fingerprint])
                .bind(5, row.sent_at)
                .bind(6, row.sent_at)
                .bind(7, reason)
                .bind_in_place(8, row[LegacySend::provider_message_id])
                .run();
            record.bind_all(row.hash, row.id).run();
            ++imported;
        }
        seal(progress);
        return imported;
    });
}

}  // namespace tellvane
