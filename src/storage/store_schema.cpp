#include "storage/store.h"

#include "core/errors.h"
#include "security/private_files.h"
#include "storage/store_rows.h"

#include <QDir>
#include <QFileInfo>

namespace tellvane {

namespace {

constexpr int SCHEMA_VERSION = 7;

constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS settings(
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS campaigns(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    account TEXT NOT NULL,
    schedule TEXT NOT NULL,
    state TEXT NOT NULL DEFAULT 'ready',
    created REAL NOT NULL,
    note TEXT NOT NULL DEFAULT '',
    completed_at REAL);
CREATE TABLE IF NOT EXISTS messages(
    id INTEGER PRIMARY KEY,
    campaign_id INTEGER NOT NULL REFERENCES campaigns(id),
    line INTEGER NOT NULL,
    email TEXT NOT NULL,
    subject TEXT NOT NULL,
    html TEXT NOT NULL,
    headers TEXT NOT NULL,
    source TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    send_after REAL NOT NULL,
    status TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    attempts INTEGER NOT NULL DEFAULT 0,
    rfc_message_id TEXT NOT NULL,
    provider_message_id TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS attempts(
    id INTEGER PRIMARY KEY,
    message_id INTEGER REFERENCES messages(id),
    kind TEXT NOT NULL,
    account TEXT NOT NULL,
    recipient TEXT NOT NULL,
    subject TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    status TEXT NOT NULL,
    started REAL NOT NULL,
    finished REAL,
    reason TEXT NOT NULL DEFAULT '',
    provider_message_id TEXT NOT NULL DEFAULT '',
    campaign TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS pace(
    account TEXT PRIMARY KEY,
    next_at REAL NOT NULL);
CREATE TABLE IF NOT EXISTS suppressions(
    pattern TEXT PRIMARY KEY,
    created REAL NOT NULL);
CREATE TABLE IF NOT EXISTS legacy_imports(
    source TEXT NOT NULL,
    row_id INTEGER NOT NULL,
    PRIMARY KEY(source, row_id));
CREATE INDEX IF NOT EXISTS queue ON messages(campaign_id, status, send_after);
CREATE INDEX IF NOT EXISTS rate ON attempts(account, started);
CREATE INDEX IF NOT EXISTS duplicate ON attempts(fingerprint, kind, status);
-- Deleting a message makes SQLite look for attempts that still refer to it; without this index
-- that is a scan of the whole history per message, minutes for a large campaign.
CREATE INDEX IF NOT EXISTS attempt_message ON attempts(message_id);
)sql";

// Version 4: attachments. Content is kept once per SHA-256; each message links to it in order.
//
// A build from before version 4 may still open this file (a user going back a version). It
// creates its own tables if missing, finds them all, and writes user_version 3 back; the next
// opening by this build finds 3 and runs these steps again, which change nothing that is
// already there. What that older build does with the new tables:
//  - it never reads them, so it would send a message without its files. The trigger below stops
//    it: putting a message with attachments in flight must also set `reserved_by`, a column
//    only builds that send attachments know, so the older build's reservation is rolled back
//    whole and its worker stops with its queue-fault note instead of sending;
//  - deleting a campaign removes the links with their messages (ON DELETE CASCADE); the content
//    they leave unreferenced is removed at this build's next opening;
//  - everything else it does (resolving, retrying, pausing, backups, the history) touches
//    neither the links nor the content.
constexpr const char* ATTACHMENTS_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS attachment_contents(
    sha256 TEXT PRIMARY KEY,
    size INTEGER NOT NULL,
    content BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS message_attachments(
    message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    content_type TEXT NOT NULL,
    sha256 TEXT NOT NULL REFERENCES attachment_contents(sha256),
    PRIMARY KEY(message_id, position));
CREATE INDEX IF NOT EXISTS attachment_content ON message_attachments(sha256);
CREATE TRIGGER IF NOT EXISTS attachments_need_a_build_that_sends_them
BEFORE UPDATE OF status ON messages
WHEN NEW.status = 'inflight' AND NEW.reserved_by IS OLD.reserved_by
 AND EXISTS (SELECT 1 FROM message_attachments WHERE message_id = NEW.id)
BEGIN
    SELECT RAISE(ABORT, 'message with attachments reserved by a build that cannot send them');
END;
DELETE FROM attachment_contents WHERE NOT EXISTS
    (SELECT 1 FROM message_attachments a WHERE a.sha256 = attachment_contents.sha256);
)sql";

// Every change to a message, logged by the database itself whoever writes (the worker, a page,
// an older build), so that a page showing a large campaign reads again only what changed. The
// log keeps the latest 10,000 changes; a reader that fell further behind reads everything. An
// older build leaves tables and triggers as they are.
constexpr const char* CHANGES_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS message_changes(
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    campaign_id INTEGER NOT NULL,
    message_id INTEGER NOT NULL,
    old_status TEXT NOT NULL,
    new_status TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS message_changes_of_campaign ON message_changes(campaign_id, seq);
CREATE TABLE IF NOT EXISTS campaign_changes(
    campaign_id INTEGER PRIMARY KEY,
    revision INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS message_changes_logged
AFTER UPDATE ON messages
BEGIN
    INSERT INTO message_changes(campaign_id, message_id, old_status, new_status)
        VALUES(NEW.campaign_id, NEW.id, OLD.status, NEW.status);
    INSERT INTO campaign_changes(campaign_id, revision)
        VALUES(NEW.campaign_id, (SELECT MAX(seq) FROM message_changes))
        ON CONFLICT(campaign_id) DO UPDATE SET revision = excluded.revision;
    DELETE FROM message_changes WHERE seq <= (SELECT MAX(seq) FROM message_changes) - 10000;
END;
CREATE TRIGGER IF NOT EXISTS campaign_changes_forgotten
AFTER DELETE ON campaigns
BEGIN
    DELETE FROM campaign_changes WHERE campaign_id = OLD.id;
    DELETE FROM message_changes WHERE campaign_id = OLD.id;
END;
)sql";

// Version 6: what comes back to the mailbox. Per mailbox and folder, how far reading has got;
// each event once per original message and kind (a rescan or a report read again after a
// crash finds it there); each suppression entry's origin and reason, and the automatic entries
// the user removed, so that the report that made one cannot make it again. An older build
// leaves all of it as it is and adds suppressions with the default origin, which is what they
// are: typed or imported by hand.
constexpr const char* INBOX_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS inbox_folders(
    account TEXT NOT NULL,
    folder TEXT NOT NULL,
    uidvalidity INTEGER NOT NULL DEFAULT 0,
    last_uid INTEGER NOT NULL DEFAULT 0,
    last_received REAL NOT NULL DEFAULT 0,
    last_id TEXT NOT NULL DEFAULT '',
    checked REAL NOT NULL DEFAULT 0,
    PRIMARY KEY(account, folder));
CREATE TABLE IF NOT EXISTS inbox_events(
    id INTEGER PRIMARY KEY,
    account TEXT NOT NULL,
    kind TEXT NOT NULL,
    event_key TEXT NOT NULL,
    message_id INTEGER REFERENCES messages(id) ON DELETE SET NULL,
    campaign_id INTEGER,
    recipient TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT '',
    diagnostic TEXT NOT NULL DEFAULT '',
    why TEXT NOT NULL DEFAULT '',
    folder TEXT NOT NULL DEFAULT '',
    received REAL NOT NULL,
    recorded REAL NOT NULL,
    text BLOB NOT NULL DEFAULT x'',
    UNIQUE(kind, event_key));
CREATE INDEX IF NOT EXISTS inbox_event_message ON inbox_events(message_id);
CREATE INDEX IF NOT EXISTS inbox_event_campaign ON inbox_events(campaign_id, kind);
CREATE INDEX IF NOT EXISTS inbox_event_recipient ON inbox_events(recipient, kind, received);
CREATE TABLE IF NOT EXISTS suppression_removals(
    pattern TEXT PRIMARY KEY,
    origin TEXT NOT NULL,
    removed REAL NOT NULL);
-- A report names the original by its Message-ID, or only by the address it went to.
CREATE INDEX IF NOT EXISTS message_rfc_id ON messages(rfc_message_id);
CREATE INDEX IF NOT EXISTS attempt_recipient ON attempts(recipient, account);
)sql";

// Version 7: a mailbox's own answers. A server that says "not now" or "over your quota" speaks
// of the mailbox, so the wait is kept per sending address, where the reservation of any campaign
// and any test finds it, after a restart too. `kind` is "wait", "unreachable" (nothing answered)
// or "quota"; `waits` counts such answers in a row (the pause grows with it), `since` is when the
// first of them came. A build from before version 7 refuses
// the file as newer than itself; what it would leave behind (no table read, no column written)
// breaks nothing this build keeps.
constexpr const char* MAILBOX_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS mailbox_waits(
    account TEXT PRIMARY KEY,
    until REAL NOT NULL,
    reason TEXT NOT NULL,
    kind TEXT NOT NULL,
    waits INTEGER NOT NULL DEFAULT 0,
    since REAL NOT NULL);
)sql";

bool has_column(sqlite::Connection& connection, const QString& table, const QString& column) {
    auto statement = connection.prepare("SELECT name FROM pragma_table_info(?)");
    statement.bind(1, table);
    while (statement.step())
        if (statement.text(0) == column)
            return true;
    return false;
}

}  // namespace

Store::Store(QString path) : path(std::move(path)) {
    const QString folder = QFileInfo(this->path).absolutePath();
    QDir().mkpath(folder);
    // SQLite gives the -wal and -shm files the database's own mode, so this covers them too.
    private_files::make_private_file(std::filesystem::path(this->path.toStdU16String()));
    refuse_newer_schema();
    open_schema();
}

void Store::refuse_newer_schema() const {
    // A file not made yet holds no version (on Windows nothing creates it before the opening
    // below, and a read-only opening cannot).
    if (!QFileInfo::exists(path))
        return;
    // Read-only, so that not even the switch to WAL or a checkpoint reaches the file; the
    // version is read through SQLite because a log left by the newer build may hold it.
    sqlite::Connection connection(store_rows::file_uri(path, QStringLiteral("mode=ro")),
                                  sqlite::Connection::Mode::read_only);
    connection.busy_timeout(15000);
    if (connection.scalar_integer("PRAGMA user_version") > SCHEMA_VERSION)
        throw ValidationError(NEWER_DATABASE_MESSAGE);
}

void Store::open_schema() const {
    sqlite::Connection connection(path);
    connection.busy_timeout(15000);
    // Takes effect when a new file gets its first table: deleted campaigns then leave free
    // pages that reclaim_space can give back a slice at a time.
    connection.exec("PRAGMA auto_vacuum=INCREMENTAL");
    // WAL stays in the file once set; it cannot change inside a transaction.
    connection.exec("PRAGMA journal_mode=WAL");
    connection.exec("PRAGMA synchronous=FULL");
    connection.exec("BEGIN IMMEDIATE");
    try {
        connection.exec(SCHEMA);
        // Databases of the earlier schema have no completion time yet.
        if (!has_column(connection, "campaigns", "completed_at"))
            connection.exec("ALTER TABLE campaigns ADD COLUMN completed_at REAL");
        connection.exec(R"sql(
            UPDATE campaigns SET completed_at = COALESCE(
                (SELECT MAX(a.finished) FROM attempts a JOIN messages m ON m.id = a.message_id
                  WHERE m.campaign_id = campaigns.id AND a.finished IS NOT NULL),
                created)
            WHERE state = 'completed' AND completed_at IS NULL)sql");
        // The campaign's name is kept with each attempt, so the history can still say which
        // campaign it was after the campaign is deleted; earlier databases learn it from the
        // campaigns that still exist.
        if (!has_column(connection, "attempts", "campaign")) {
            connection.exec(R"sql(
                ALTER TABLE attempts ADD COLUMN campaign TEXT NOT NULL DEFAULT '';
                UPDATE attempts SET campaign = COALESCE(
                    (SELECT c.name FROM messages m JOIN campaigns c ON c.id = m.campaign_id
                      WHERE m.id = attempts.message_id), '')
                WHERE message_id IS NOT NULL)sql");
        }
        // The attempt that last put the message in flight.
        if (!has_column(connection, "messages", "reserved_by"))
            connection.exec("ALTER TABLE messages ADD COLUMN reserved_by INTEGER");
        connection.exec(ATTACHMENTS_SCHEMA);
        connection.exec(CHANGES_SCHEMA);
        if (!has_column(connection, "suppressions", "origin")) {
            connection.exec(R"sql(
                ALTER TABLE suppressions ADD COLUMN origin TEXT NOT NULL DEFAULT 'ręcznie';
                ALTER TABLE suppressions ADD COLUMN reason TEXT NOT NULL DEFAULT '')sql");
        }
        connection.exec(INBOX_SCHEMA);
        // When a campaign paused by its mailbox's quota starts again by itself.
        if (!has_column(connection, "campaigns", "resume_at"))
            connection.exec("ALTER TABLE campaigns ADD COLUMN resume_at REAL");
        // A refusal that may be the mailbox's, masked so that the same answer for another
        // recipient compares equal; empty for every other outcome.
        if (!has_column(connection, "attempts", "refusal"))
            connection.exec("ALTER TABLE attempts ADD COLUMN refusal TEXT NOT NULL DEFAULT ''");
        connection.exec(MAILBOX_SCHEMA);
        if (connection.scalar_integer("PRAGMA user_version") != SCHEMA_VERSION)
            connection.exec(("PRAGMA user_version=" + std::to_string(SCHEMA_VERSION)).c_str());
        connection.exec("COMMIT");
    } catch (...) {
        rollback(connection);
        throw;
    }
    compact(connection);
}

void Store::compact(sqlite::Connection& connection) {
    if (connection.scalar_integer("PRAGMA auto_vacuum") != store_rows::INCREMENTAL_VACUUM) {
        // A file from before the store gave space back keeps every page a deleted campaign
        // ever used, and only a full VACUUM can switch it to the incremental mode. It runs
        // here, once, while nothing else uses the file yet. VACUUM is all or nothing: a file
        // that cannot be rewritten now (too little free disk for the copy) keeps every row
        // and keeps working as it is, and is tried again at the next start.
        try {
            connection.exec("PRAGMA auto_vacuum=INCREMENTAL");
            connection.exec("VACUUM");
        } catch (const DatabaseError&) {
        }
    } else if (connection.scalar_integer("PRAGMA freelist_count") > 0) {
        // Left over from a reclaim the last run did not finish.
        connection.exec("PRAGMA incremental_vacuum");
    }
}

}  // namespace tellvane
