#pragma once

// Shared by the store's operation files only: the column lists that the readers below expect,
// the conversions between rows and structs, and the few checks several operations repeat.

#include "core/json.h"
#include "message/record.h"
#include "storage/attempt.h"
#include "storage/campaign.h"
#include "storage/sqlite.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tellvane::store_rows {

// What PRAGMA auto_vacuum answers for a file that gives free pages back on request.
inline constexpr int INCREMENTAL_VACUUM = 2;

// Seconds since the epoch, the unit of every time column.
double now();

inline constexpr const char* CAMPAIGN_COLUMNS =
    "id, name, account, schedule, state, created, note, completed_at, resume_at";
inline constexpr const char* MESSAGE_COLUMNS =
    "id, campaign_id, line, email, subject, html, headers, source, fingerprint, send_after, "
    "status, reason, attempts, rfc_message_id, provider_message_id";
inline constexpr const char* ATTEMPT_COLUMNS =
    "id, message_id, kind, account, recipient, subject, fingerprint, status, started, finished, "
    "reason, provider_message_id, campaign, "
    "(SELECT campaign_id FROM messages WHERE messages.id = attempts.message_id)";

// Each reads the current row of a statement that selected the matching column list first.
Campaign campaign_from(const sqlite::Statement& row);
Record message_from(const sqlite::Statement& row, int first = 0);
Attempt attempt_from(const sqlite::Statement& row);

// A stored JSON object, whatever its spacing or key order. Anything that is not an object
// reads as an empty one: the row stays readable and the caller sees "nothing there".
Json object_from(const QString& text);
// Header fields as the `headers` column keeps them, and back.
Json headers_json(const Fields& headers);
Fields headers_from(const Json& object);

// The descriptor's `email` as a text, empty when it has none.
QString account_email(const Json& account);

// Whether `candidate`, made absolute with every link resolved, is the file at `database`.
bool same_file(const QString& candidate, const QString& database);
// A "file:" URI for `path` that SQLite reads literally whatever characters the name holds,
// with `query` (such as "mode=ro") appended when given.
QString file_uri(const QString& path, const QString& query = {});

// The state of campaign `cid`; throws ValidationError "Nie znaleziono kampanii." when absent.
QString require_campaign(sqlite::Connection& c, qint64 cid);
std::optional<QString> campaign_state(sqlite::Connection& c, qint64 cid);
// Whether campaign `cid` has a message whose status is one of `statuses` (trusted literals).
bool has_message(sqlite::Connection& c, qint64 cid, const char* statuses);
// Throws ValidationError with the first of the reasons why campaign `cid` may not run now:
// another one runs, an outcome is unknown, nothing is queued.
void check_runnable(sqlite::Connection& c, qint64 cid);

// The attachments of one stored message, or of every message of campaign `cid` (`records`
// being its messages), in order and without paths: the content is the store's.
void load_attachments(sqlite::Connection& c, Record& record);
void load_attachments(sqlite::Connection& c, qint64 cid, std::vector<Record>& records);
// Links `files` to the message in order, storing any content that is not there yet; `present`
// remembers the hashes already confirmed in this transaction.
void link_attachments(sqlite::Connection& c, qint64 message_id,
                      const std::vector<Attachment>& files, QSet<QString>& present);
// Drops the content no message links to any more.
void remove_unreferenced_contents(sqlite::Connection& c);

// The whole suppression list, read once per operation.
QSet<QString> suppression_set(sqlite::Connection& c);

// How many events of each kind came back about campaign `cid`'s messages.
QHash<QString, int> inbox_counts_in(sqlite::Connection& c, qint64 cid);

// `held` with its statement prepared once, for operations that ask it for many messages.
// Given how many messages will be asked about, a history with fewer attempts than that is read
// once into memory instead of searched once per message: a first campaign of 50,000 rows
// otherwise spends most of its annotation on searches that find nothing.
class HeldLookup {
  public:
    explicit HeldLookup(sqlite::Connection& c, std::size_t lookups = 0);
    QString operator()(const QString& fingerprint);

  private:
    sqlite::Statement statement_;
    // fingerprint → (id, status) of its newest attempt that holds it, when read at once.
    std::optional<QHash<QString, std::pair<qint64, QString>>> all_;
};

}  // namespace tellvane::store_rows
