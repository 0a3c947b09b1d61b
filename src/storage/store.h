#pragma once

#include "core/json.h"
#include "core/progress.h"
#include "message/record.h"
#include "schedule/schedule.h"
#include "storage/attempt.h"
#include "storage/campaign.h"
#include "storage/inbox.h"
#include "storage/message_summary.h"
#include "storage/outcome.h"
#include "storage/reservation.h"
#include "storage/sqlite.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace tellvane {

// A file whose schema is newer than this build knows: reading it could go wrong and writing it
// could break it for the build that wrote it, so it is refused untouched.
inline const QString NEWER_DATABASE_MESSAGE = QStringLiteral(
    "Bazę kampanii zapisała nowsza wersja Tellvane, a ta wersja nie umie jej bezpiecznie "
    "otworzyć. Zainstaluj nowszą wersję programu; plik pozostał bez zmian.");

inline const QString LEGACY_TOO_LARGE_MESSAGE = QStringLiteral(
    "Historia poprzedniej wersji jest zbyt duża do importu (ponad 500 000 wysyłek albo ponad "
    "200 MB tekstu). Nic nie zaimportowano.");

// The durable queue and the history: one SQLite file. The store keeps the path and nothing
// else; every operation opens its own connection, so the GUI, the worker and jobs may call it
// at the same time without a lock of ours — SQLite serialises the writers.
class Store {
  public:
    // Creates or brings up to date the file at `path`; a file written by a newer build is
    // refused with NEWER_DATABASE_MESSAGE (a ValidationError) before anything is written.
    explicit Store(QString path);

    const QString path;

    // Runs `operation` on a fresh connection (15 s busy timeout, foreign keys on, full sync).
    // With `immediate` the write lock is taken before the first read. Commits when the
    // operation returns, rolls back and rethrows when it throws, closes in every case.
    template <class Operation>
    auto connect(bool immediate, Operation&& operation) const {
        using Result = std::invoke_result_t<Operation, sqlite::Connection&>;
        sqlite::Connection connection(path);
        prepare(connection, immediate);
        try {
            if constexpr (std::is_void_v<Result>) {
                operation(connection);
                connection.exec("COMMIT");
            } else {
                Result result = operation(connection);
                connection.exec("COMMIT");
                return result;
            }
        } catch (...) {
            rollback(connection);
            throw;
        }
    }

    // An idle connection for as long as the caller keeps it, or null when the file cannot be
    // opened now. While one is open, the connection of each operation is not the last one in
    // the process, so closing it does not copy the log back into the file and delete it: that
    // cost the worker's every step more than its own durable commit. When the last connection
    // closes, the log is folded in and removed as before.
    std::unique_ptr<sqlite::Connection> hold_open() const;

    // The decoded setting, or `fallback` when the key is absent or its text is no JSON (a
    // stored null stays null).
    Json get(const QString& key, const Json& fallback = Json()) const;
    void set(const QString& key, const Json& value) const;
    // The same for a value already written as dump_utf8 writes it: a setting too large to build
    // as one JSON tree first (the wizard's draft holds every row of its list).
    void set_json_text(const QString& key, const std::string& json) const;

    // Called once at start-up, before the worker exists: nothing that was in flight when the
    // process ended is ever repeated on its own, and nothing keeps running.
    void recover() const;

    // --- Campaigns and their lifecycle -------------------------------------------------------

    // The status of the newest campaign attempt with `fingerprint` that was sent, is uncertain
    // or is in flight; empty when there is none. Runs on the caller's open connection.
    static QString held(sqlite::Connection& connection, const QString& fingerprint);
    // Marks pending records that the suppression list or the history would stop ("excluded",
    // "duplicate", "held") and returns the same list. Other records are left as they are.
    // With `progress`, each record is a step and a cancel stops the marking (Cancelled).
    std::vector<Record>& annotate(std::vector<Record>& records, Progress* progress = nullptr) const;
    // Stores the campaign "ready" with one message per record, in order, in one transaction;
    // returns its id. Each distinct attachment is read from its file once and kept by content,
    // so the campaign no longer needs the files; a file that changed since it was described
    // refuses the whole campaign with ValidationError. With `progress`, each stored message is
    // a step, and a cancel rolls all of it back (Cancelled) until the moment the transaction
    // commits, from which on the cancel is refused: the campaign is there whole or not at all.
    // A record that let its content go gets it from `contents`.
    qint64 create_campaign(const QString& name, const Json& account, const Schedule& schedule,
                           const std::vector<Record>& records, Progress* progress = nullptr,
                           const ContentFill& contents = {}) const;
    // Every campaign, newest first.
    std::vector<Campaign> campaigns() const;
    // Campaigns that still have queue work or an unknown outcome, newest first.
    std::vector<UnfinishedCampaign> unfinished_campaigns() const;
    // Throws ValidationError when there is no such campaign.
    Campaign campaign(qint64 cid) const;
    // The campaign's messages in CSV order; empty for an unknown campaign.
    std::vector<Record> messages(qint64 cid) const;
    // The first `limit` (all when negative) of the campaign's messages in CSV order, without
    // their content: what the monitor and the export show.
    std::vector<MessageSummary> message_summaries(qint64 cid, int limit = -1) const;
    // How many of the campaign's messages have each status.
    QHash<QString, int> status_counts(qint64 cid) const;
    // A number that changes whenever one of the campaign's messages changes: equal numbers
    // mean equal messages (for the same campaign, told apart by its id and creation time).
    qint64 campaign_revision(qint64 cid) const;
    // The same for every campaign at once; a campaign missing from it has revision 0.
    QHash<qint64, qint64> campaign_revisions() const;
    // The counts and the first `limit` messages of a campaign as one moment saw them, and
    // where the log of changes stood then.
    struct MessagesView {
        qint64 since = 0;
        QHash<QString, int> by_status;
        std::vector<MessageSummary> first;
        QHash<QString, int> inbox;  // as inbox_counts says, read with the rest
    };
    MessagesView messages_view(qint64 cid, int limit) const;
    // What changed in the campaign's messages after `since`: each change's effect on the
    // counts, and the messages changed (as they are now) among those with an id up to
    // `up_to`. Not `complete` when more than `most` messages changed or the log no longer
    // reaches back to `since`: the reader then reads the whole view again.
    struct MessageChanges {
        bool complete = false;
        qint64 since = 0;  // where the log stands now
        QHash<QString, int> status_delta;
        std::vector<MessageSummary> changed;
        // All that came back so far, as inbox_counts says: a refresh then opens the file once.
        QHash<QString, int> inbox;
    };
    MessageChanges message_changes(qint64 cid, qint64 since, qint64 up_to, int most) const;
    // Moves the campaign to `state` and writes `note`; "running" only when nothing forbids it.
    void state(qint64 cid, const QString& state, const QString& note = {}) const;
    // Replaces the schedule of a campaign that is not running and recomputes its mailbox's
    // pacing time. `now` defaults to the current time.
    void update_schedule(qint64 cid, const Schedule& schedule,
                         std::optional<double> now = std::nullopt) const;
    // Removes the campaign and its messages, keeping their attempts, and the attachment content
    // no other message uses; returns its name.
    QString delete_campaign(qint64 cid) const;
    // Pauses every running campaign with `note`.
    void pause_all(const QString& note = QStringLiteral("Wysyłka wstrzymana.")) const;
    // The running campaign (the lowest id should there be several), or none.
    std::optional<qint64> active() const;

    // Hands the stored content of `file` to `sink` in pieces, checked against its hash; throws
    // ValidationError when it is missing or damaged.
    void read_content(const Attachment& file, const ContentSink& sink) const;

    // --- Reservation and outcomes ------------------------------------------------------------

    // Reserves the next message of campaign `cid` at `now`, or says when to ask again.
    Reservation reserve(double now, qint64 cid) const;
    // Reserves a test send of `test` from `account` under `schedule` (which ignores the
    // sending window but not the limits or the spacing).
    Reservation reserve(double now, const Record& test, const Json& account,
                        const Schedule& schedule) const;
    // Records the outcome of the in-flight attempt `aid`: "sent", "retry", "failed", "auth" or
    // "uncertain". `now` defaults to the current time.
    void finish(qint64 aid, const QString& outcome, const QString& reason = {},
                const QString& provider_id = {}, std::optional<double> now = std::nullopt) const;
    // The same with everything the transport said. A "wait" or "quota" answer puts the message
    // back into the queue with its attempts unchanged and holds the whole mailbox back (the
    // quota also pauses the campaign until it has passed); the same refusal for three
    // recipients in a row pauses the campaign. Returns the sentence for the user when the
    // mailbox was held back or the campaign paused for it, else nothing.
    QString finish(qint64 aid, const Outcome& outcome, double now) const;
    // Starts again, when nothing else runs, the campaign whose quota pause is over; returns it.
    std::optional<qint64> resume_due(double now) const;
    // Settles an uncertain attempt with the user's answer.
    void resolve(qint64 aid, bool was_sent) const;
    // Puts the campaign's failed messages back into the queue; returns how many.
    int retry_failed(qint64 cid) const;

    // --- History, suppressions and maintenance -----------------------------------------------

    // Every suppression pattern, in ascending byte order.
    QStringList suppressions() const;
    // Adds the normalised pattern; an entry already there is left untouched.
    void suppress(const QString& pattern, const QString& origin = SUPPRESSION_MANUAL) const;
    // Adds every pattern, in order, in one transaction; nothing when one of them is invalid.
    void suppress_all(const QStringList& patterns,
                      const QString& origin = SUPPRESSION_IMPORT) const;
    // The list with each entry's origin, time and reason, in the order of `suppressions`.
    std::vector<SuppressionEntry> suppression_entries() const;
    // Removes the entry that equals `pattern` exactly. Removing one the reading made is
    // remembered: no report received before this moment suppresses the pattern again.
    void unsuppress(const QString& pattern) const;
    // The newest `limit` attempts, newest first.
    std::vector<Attempt> history(int limit = 5000) const;
    // Forgets every attempt, pacing time and imported row; refused while anything runs or is
    // unresolved.
    HistoryReset reset_send_history() const;
    // Writes a consistent, compact copy of the whole database to `target`, replacing what was
    // there only once the copy is complete.
    void backup(const QString& target) const;
    // Gives up to `slices` slices of free pages (what deleted campaigns and a reset history
    // leave behind) back to the disk, each slice its own short write transaction, so another
    // writer waits for one slice at most. True while free pages remain.
    bool reclaim_space(int slices) const;

    // --- What comes back to the mailbox ---------------------------------------------------

    // How far reading `folder` of `account` has got; all zero when it never has.
    InboxFolder inbox_folder(const QString& account, const QString& folder) const;
    // The folders of `account` read before, in name order.
    QStringList inbox_folder_names(const QString& account) const;
    // How far back a report can be about something `account` sent: the first campaign message
    // it sent that the history still holds, never more than 90 days before `now`. None when it
    // has sent nothing.
    std::optional<double> inbox_window(const QString& account, double now) const;
    // In one transaction: matches each report to the message it is about, records each new
    // event once (by original message and kind), suppresses as `settings` say, and moves the
    // folder to `position`. A report that matches nothing the mailbox sent is ignored.
    InboxBatch record_inbox(const InboxFolder& position, const std::vector<ReceivedReport>& reports,
                            const InboxSettings& settings) const;
    // The server refused the recipient of attempt `attempt_id` as unknown while it was sent: a
    // hard bounce of that message. True when it suppressed the address.
    bool record_refused_recipient(qint64 attempt_id, const QString& status,
                                  const QString& diagnostic) const;
    // How many events of each kind the campaign's messages have.
    QHash<QString, int> inbox_counts(qint64 cid) const;
    // What came back about each of the campaign's messages, by message id; a message nothing
    // came back about is not named.
    QHash<qint64, InboxOutcome> inbox_outcomes(qint64 cid) const;
    // The newest `limit` events, newest first.
    std::vector<InboxEvent> inbox_events(int limit = 5000) const;
    // The received message an event was read from, as far as it was kept.
    QByteArray inbox_event_text(qint64 event_id) const;
    InboxSettings inbox_settings() const;
    void set_inbox_settings(const InboxSettings& settings) const;

    // --- Earlier version's history -----------------------------------------------------------

    // Adds the confirmed sends of an earlier version's history file as sent campaign attempts;
    // returns how many rows this call imported. The file is opened read-only and only its
    // table `sends` is read, never a view or anything else the file defines. `progress` counts
    // the rows read, then the rows stored, and may cancel either (Cancelled, nothing stored).
    int import_legacy(const QString& source, Progress* progress = nullptr) const;

  private:
    static void prepare(sqlite::Connection& connection, bool immediate);
    static InboxSettings inbox_settings_in(sqlite::Connection& connection);
    static void rollback(sqlite::Connection& connection) noexcept;
    void refuse_newer_schema() const;
    void open_schema() const;
    // Gives the free pages of the file back to the disk at opening; see store_schema.cpp.
    static void compact(sqlite::Connection& connection);
    // Stores the content of every distinct file of the valid records, in transactions of a
    // bounded size, before the campaign's own transaction links them.
    void stage_contents(const std::vector<Record>& records, const Progress* progress) const;
    qint64 insert_campaign(const QString& trimmed, const Json& account, const Schedule& schedule,
                           const std::vector<Record>& records, const ContentFill& contents,
                           const QString& sender, double created, Progress* progress) const;
    // Removes unreferenced content after a failed creation, as far as the database lets it.
    void sweep_contents() const noexcept;
};

}  // namespace tellvane
