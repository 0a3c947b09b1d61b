/*
 * Turns rows of the campaigns, messages and attempts tables into structs, and runs the small
 * queries that decide whether a campaign may run or a message is already held. The row readers
 * take columns by position, so they depend on the column lists in the header, and text columns
 * holding JSON pass through one tolerant parser. The queries use the caller's connection and
 * neither begin nor commit a transaction, so they see whatever the caller's transaction sees.
 * Writing is left to the callers.
 */
#include "storage/store_rows.h"

#include "core/errors.h"
#include "schedule/schedule.h"

#include <QFileInfo>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <string>

namespace tellvane::store_rows {

double now() {
    using namespace std::chrono;
    // The wall clock, not a steady one: these values are stored and compared again after a
    // restart. Fractions of a second are kept.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool same_file(const QString& candidate, const QString& database) {
    namespace fs = std::filesystem;
    // The overloads that take an error code do not throw for file system errors. The code itself
    // is not read; the answer rests on the paths alone.
    std::error_code error;
    // weakly_canonical accepts a path whose last parts do not exist, so a file that is yet to be
    // created can be compared too.
    const fs::path a = fs::weakly_canonical(fs::absolute(candidate.toStdU16String(), error), error);
    const fs::path b = fs::weakly_canonical(fs::absolute(database.toStdU16String(), error), error);
    // Hard links share no name with the database but are the same file all the same.
    if (fs::exists(a, error) && fs::exists(b, error))
        return fs::equivalent(a, b, error);
    // Reached when at least one of the two is missing, so there is no file identity to ask about
    // and the resolved paths decide.
    return a == b;
}

QString file_uri(const QString& path, const QString& query) {
    // Going through QUrl escapes characters that would otherwise end the path: `a#b.db` becomes
    // `a%23b.db`, and a `?` in the name is not taken for the start of the query.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (!query.isEmpty())
        url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

Json object_from(const QString& text) {
    std::optional<Json> value = try_parse_json(text.toStdString());
    return value && value->is_object() ? std::move(*value) : Json::object();
}

Json headers_json(const Fields& headers) {
    // Keyed by name, so if a name came twice the later value would replace the earlier one.
    Json object = Json::object();
    for (const auto& [name, value] : headers)
        object[name.toStdString()] = value.toStdString();
    return object;
}

Fields headers_from(const Json& object) {
    Fields headers;
    // Strings are taken without their JSON quotes; any other value becomes its JSON text, so 5
    // reads as "5" and true as "true".
    for (const auto& [name, value] : object.items())
        headers.set(QString::fromStdString(name),
                    value.is_string() ? QString::fromStdString(value.get<std::string>())
                                      : QString::fromStdString(value.dump()));
    return headers;
}

QString account_email(const Json& account) {
    return member_text(account, "email");
}

// The indexes are positions in CAMPAIGN_COLUMNS; a column added or moved there must be added or
// moved here as well. A damaged account or schedule text reaches its field as an empty object
// instead of failing the read.
Campaign campaign_from(const sqlite::Statement& row) {
    Campaign campaign;
    campaign.id = row.integer(0);
    campaign.name = row.text(1);
    campaign.account = object_from(row.text(2));
    campaign.schedule = Schedule::from_dict(object_from(row.text(3)));
    campaign.state = row.text(4);
    campaign.created = row.real(5);
    campaign.note = row.text(6);
    campaign.completed_at = row.optional_real(7);
    campaign.resume_at = row.optional_real(8);
    return campaign;
}

// `first` is where the message's columns begin, so a join can select others ahead of them: with
// first = 2 the id is read from column 2 and the status from column 12.
Record message_from(const sqlite::Statement& row, int first) {
    Record record;
    record.id = row.integer(first + 0);
    record.campaign_id = row.integer(first + 1);
    record.line = static_cast<int>(row.integer(first + 2));
    record.email = row.text(first + 3);
    record.subject = row.text(first + 4);
    record.html = row.utf8(first + 5);
    record.headers = headers_from(object_from(row.text(first + 6)));
    record.source = RecordSource(object_from(row.text(first + 7)));
    record.fingerprint = row.text(first + 8);
    record.send_after = row.real(first + 9);
    record.status = row.text(first + 10);
    record.reason = row.text(first + 11);
    record.attempts = static_cast<int>(row.integer(first + 12));
    record.rfc_message_id = row.text(first + 13);
    record.provider_message_id = row.text(first + 14);
    return record;
}

Attempt attempt_from(const sqlite::Statement& row) {
    Attempt attempt;
    attempt.id = row.integer(0);
    if (!row.is_null(1))
        attempt.message_id = row.integer(1);
    attempt.kind = row.text(2);
    attempt.account = row.text(3);
    attempt.recipient = row.text(4);
    attempt.subject = row.text(5);
    attempt.fingerprint = row.text(6);
    attempt.status = row.text(7);
    attempt.started = row.real(8);
    attempt.finished = row.optional_real(9);
    attempt.reason = row.text(10);
    attempt.provider_message_id = row.text(11);
    attempt.campaign = row.text(12);
    // Comes from the subselect on messages, so it is NULL when the attempt has no message or the
    // message is gone. The campaign's name in column 12 is stored with the attempt and does not
    // depend on that.
    if (!row.is_null(13))
        attempt.campaign_id = row.integer(13);
    return attempt;
}

std::optional<QString> campaign_state(sqlite::Connection& c, qint64 cid) {
    auto statement = c.prepare("SELECT state FROM campaigns WHERE id = ?");
    statement.bind(1, std::int64_t{cid});
    if (!statement.step())
        return std::nullopt;
    return statement.text(0);
}

QString require_campaign(sqlite::Connection& c, qint64 cid) {
    auto state = campaign_state(c, cid);
    if (!state)
        throw ValidationError(QStringLiteral("Nie znaleziono kampanii."));
    return *state;
}

bool has_message(sqlite::Connection& c, qint64 cid, const char* statuses) {
    // A list of statuses cannot be bound as one parameter, so it is pasted into the SQL with its
    // quotes, as in `'pending', 'retry'`. Pass only constants from the code, never input.
    const std::string sql =
        std::string("SELECT 1 FROM messages WHERE campaign_id = ? AND status IN (") + statuses +
        ") LIMIT 1";
    auto statement = c.prepare(sql.c_str());
    statement.bind(1, std::int64_t{cid});
    return statement.step();
}

// The three conditions under which a campaign may (again) run, in the order the user should
// hear about them.
void check_runnable(sqlite::Connection& c, qint64 cid) {
    // The campaign itself is excluded, so one already marked running does not block itself.
    auto other = c.prepare("SELECT 1 FROM campaigns WHERE state = 'running' AND id <> ? LIMIT 1");
    other.bind(1, cid);
    if (other.step())
        throw ValidationError(QStringLiteral("Najpierw wstrzymaj aktualną kampanię."));
    // Asked before the queue is looked at: a campaign with pending messages is still refused while
    // a single outcome is open.
    if (has_message(c, cid, "'uncertain', 'inflight'"))
        throw ValidationError(QStringLiteral("Najpierw rozstrzygnij niepewne wysyłki w Historii."));
    if (!has_message(c, cid, "'pending', 'retry'")) {
        if (has_message(c, cid, "'failed'"))
            throw ValidationError(QStringLiteral(
                "Brak wiadomości w kolejce. Użyj „Ponów błędy”, aby świadomie przywrócić błędne "
                "rekordy."));
        // A campaign without any messages ends here too, and so does an id that names no campaign;
        // the "not found" error comes only from require_campaign.
        throw ValidationError(
            QStringLiteral("Kampania została już zakończona i nie ma wiadomości do wznowienia."));
    }
}

QHash<QString, int> inbox_counts_in(sqlite::Connection& c, qint64 cid) {
    // Kinds without events have no entry, so read with value(), which gives 0 for them.
    QHash<QString, int> counts;
    auto statement =
        c.prepare("SELECT kind, COUNT(*) FROM inbox_events WHERE campaign_id = ? GROUP BY kind");
    statement.bind(1, cid);
    while (statement.step())
        counts.insert(statement.text(0), static_cast<int>(statement.integer(1)));
    return counts;
}

QSet<QString> suppression_set(sqlite::Connection& c) {
    QSet<QString> patterns;
    auto statement = c.prepare("SELECT pattern FROM suppressions");
    while (statement.step())
        patterns.insert(statement.text(0));
    return patterns;
}

// Chooses between two ways of answering. With 50,000 lookups and a largest attempt id of 300 the
// history is read into memory; with a largest id of 50,000 or more, or with lookups = 0, each call
// searches the index. The in-memory copy does not see attempts added after construction.
HeldLookup::HeldLookup(sqlite::Connection& c, std::size_t lookups)
    // One range of the duplicate index, filtered here: cheaper than letting SQLite seek once
    // per status and sort, which matters when a 50,000-row list is annotated.
    : statement_(c.prepare(
          "SELECT id, status FROM attempts WHERE fingerprint = ? AND kind = 'campaign'")) {
    // The largest id bounds the number of attempts from above, and costs one step of the index.
    if (lookups == 0 ||
        c.scalar_integer("SELECT MAX(id) FROM attempts") >= static_cast<std::int64_t>(lookups))
        return;
    // Engaged even if no row follows: operator() tests only whether the map exists, and an empty
    // one means that nothing is held.
    all_.emplace();
    auto every = c.prepare(
        "SELECT fingerprint, id, status FROM attempts WHERE kind = 'campaign' "
        "AND status IN ('sent', 'uncertain', 'inflight')");
    while (every.step()) {
        // A new entry starts at id 0, so the first row with a positive id replaces it, and the
        // rows may come in any order. The statuses selected above must stay the same as those in
        // operator().
        auto& newest = (*all_)[every.text(0)];
        if (const qint64 id = every.integer(1); id > newest.first)
            newest = {id, every.text(2)};
    }
}

QString HeldLookup::operator()(const QString& fingerprint) {
    // An unknown fingerprint gives a default pair, hence the same empty text as a search that
    // finds nothing.
    if (all_)
        return all_->value(fingerprint).second;
    statement_.bind(1, fingerprint);
    // Test attempts never count: a test to oneself must not block the real message.
    qint64 newest = 0;
    QString status;
    while (statement_.step()) {
        const qint64 id = statement_.integer(0);
        // Rows are not sorted by id, so the largest is tracked by hand. Given 12 failed, 7 sent
        // and 9 uncertain, the failed one leaves `newest` at 0, then 7 and 9 raise it, and the
        // answer is "uncertain".
        if (id < newest)
            continue;
        const QString candidate = statement_.text(1);
        if (candidate == u"sent" || candidate == u"uncertain" || candidate == u"inflight") {
            newest = id;
            status = candidate;
        }
    }
    // SQLite refuses to bind a statement that has been stepped and not reset, so the next call
    // depends on this.
    statement_.reset();
    return status;
}

}  // namespace tellvane::store_rows
