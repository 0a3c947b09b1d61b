/*
 * Reads a campaign's messages for display: a first list with counts, then what changed since that
 * list was read. The two halves are joined by a position in the message_changes log:
 * `messages_view` hands it out as `since`, and `message_changes` takes it back and returns status
 * differences and fresh rows, plus a new position for the next call. When the difference cannot be
 * given in full, `complete` is left unset and the result is no basis for an update. The helpers
 * take an open connection, so several of them can share one `connect` call.
 */
#include "storage/store.h"
#include "storage/store_rows.h"

#include <QSet>

#include <string>

namespace tellvane {

namespace {

// The order is a contract with `summary_from`, which reads the columns by number from 0 to 7; a
// column added or moved here has to be moved there too.
constexpr const char* SUMMARY_COLUMNS =
    "id, line, email, subject, status, reason, rfc_message_id, provider_message_id";

MessageSummary summary_from(const sqlite::Statement& statement) {
    MessageSummary m;
    m.id = statement.integer(0);
    m.line = static_cast<int>(statement.integer(1));
    m.email = statement.text(2);
    m.subject = statement.text(3);
    m.status = statement.text(4);
    m.reason = statement.text(5);
    m.rfc_message_id = statement.text(6);
    m.provider_message_id = statement.text(7);
    return m;
}

// Takes two queries instead of one per message: the rows first, then the attachment names, matched
// to the rows by id. Messages come in id order, and names within a message in their stored
// position.
std::vector<MessageSummary> first_summaries(sqlite::Connection& c, qint64 cid, int limit) {
    std::vector<MessageSummary> list;
    auto statement = c.prepare((std::string("SELECT ") + SUMMARY_COLUMNS +
                                " FROM messages WHERE campaign_id = ? ORDER BY id LIMIT ?")
                                   .c_str());
    statement.bind(1, cid);
    statement.bind(2, limit);
    while (statement.step())
        list.push_back(summary_from(statement));
    if (list.empty())
        return list;
    // Maps a message id to its place in `list`, so the names below find their message without a
    // search.
    QHash<qint64, std::size_t> index;
    for (std::size_t i = 0; i < list.size(); ++i)
        index.insert(list[i].id, i);
    // This query has no limit, so it also yields names of messages beyond the first `limit`; the
    // lookup in `index` drops those.
    auto names = c.prepare(
        "SELECT a.message_id, a.name FROM messages m "
        "JOIN message_attachments a ON a.message_id = m.id WHERE m.campaign_id = ? "
        "ORDER BY a.message_id, a.position");
    names.bind(1, cid);
    while (names.step()) {
        const auto at = index.constFind(names.integer(0));
        if (at != index.constEnd())
            list[*at].attachments << names.text(1);
    }
    return list;
}

// A status that no message has is missing from the result, not present with 0.
QHash<QString, int> counts_by_status(sqlite::Connection& c, qint64 cid) {
    QHash<QString, int> counts;
    // Answered from the queue index alone, without touching a message row.
    auto statement =
        c.prepare("SELECT status, COUNT(*) FROM messages WHERE campaign_id = ? GROUP BY status");
    statement.bind(1, cid);
    while (statement.step())
        counts.insert(statement.text(0), static_cast<int>(statement.integer(1)));
    return counts;
}

// Where the log of changes stands: the last number it gave, even to a change since forgotten.
qint64 log_position(sqlite::Connection& c) {
    // SQLite keeps the last AUTOINCREMENT number in sqlite_sequence, and a table has no row there
    // before its first insert; that case reads as 0.
    return c.scalar_integer(
        "SELECT COALESCE((SELECT seq FROM sqlite_sequence "
        "WHERE name = 'message_changes'), 0)");
}

}  // namespace

QHash<QString, int> Store::status_counts(qint64 cid) const {
    return connect(false, [&](sqlite::Connection& c) { return counts_by_status(c, cid); });
}

// A campaign without a row in campaign_changes has revision 0, while `campaign_revisions` simply
// leaves it out.
qint64 Store::campaign_revision(qint64 cid) const {
    return connect(false, [&](sqlite::Connection& c) -> qint64 {
        auto statement = c.prepare("SELECT revision FROM campaign_changes WHERE campaign_id = ?");
        statement.bind(1, cid);
        return statement.step() ? statement.integer(0) : 0;
    });
}

QHash<qint64, qint64> Store::campaign_revisions() const {
    return connect(false, [](sqlite::Connection& c) {
        QHash<qint64, qint64> revisions;
        auto statement = c.prepare("SELECT campaign_id, revision FROM campaign_changes");
        while (statement.step())
            revisions.insert(statement.integer(0), statement.integer(1));
        return revisions;
    });
}

std::vector<MessageSummary> Store::message_summaries(qint64 cid, int limit) const {
    return connect(false, [&](sqlite::Connection& c) { return first_summaries(c, cid, limit); });
}

Store::MessagesView Store::messages_view(qint64 cid, int limit) const {
    return connect(false, [&](sqlite::Connection& c) {
        MessagesView view;
        view.since = log_position(c);
        view.by_status = counts_by_status(c, cid);
        view.first = first_summaries(c, cid, limit);
        view.inbox = store_rows::inbox_counts_in(c, cid);
        return view;
    });
}

Store::MessageChanges Store::message_changes(qint64 cid, qint64 since, qint64 up_to,
                                             int most) const {
    return connect(false, [&](sqlite::Connection& c) {
        MessageChanges changes;
        // Position and inbox counts are filled before the first return, so even an incomplete
        // answer carries them.
        changes.since = log_position(c);
        changes.inbox = store_rows::inbox_counts_in(c, cid);
        auto revision = c.prepare("SELECT revision FROM campaign_changes WHERE campaign_id = ?");
        revision.bind(1, cid);
        // A campaign's revision is compared directly with a log position, so both must count on
        // the same scale.
        if (!revision.step() || revision.integer(0) <= since) {
            changes.complete = true;  // nothing of this campaign changed
            return changes;
        }
        // Changes after `since` that the log already forgot may have been this campaign's.
        const qint64 oldest = c.scalar_integer("SELECT COALESCE(MIN(seq), 0) FROM message_changes");
        // With `since` 40, an oldest entry of 41 leaves no gap, but 42 means that entry 41 is gone
        // and the difference can no longer be trusted.
        if (oldest > since + 1)
            return changes;
        auto log = c.prepare(
            "SELECT message_id, old_status, new_status FROM message_changes "
            "WHERE campaign_id = ? AND seq > ? ORDER BY seq");
        log.bind_all(cid, since);
        QSet<qint64> ids;
        while (log.step()) {
            const qint64 id = log.integer(0);
            // Steps in between cancel out: a message going from A to B and then to C leaves A at
            // -1, B at 0 and C at +1.
            changes.status_delta[log.text(1)] -= 1;
            changes.status_delta[log.text(2)] += 1;
            // Messages with an id above `up_to` still count in the status differences, but their
            // rows are not fetched.
            if (id <= up_to)
                ids.insert(id);
            // Exactly `most` distinct messages still pass; one more stops the reading, which
            // leaves `status_delta` partial and `complete` unset.
            if (ids.size() > most)
                return changes;
        }
        auto row = c.prepare(
            (std::string("SELECT ") + SUMMARY_COLUMNS + " FROM messages WHERE id = ?").c_str());
        auto names = c.prepare(
            "SELECT name FROM message_attachments WHERE message_id = ? ORDER BY position");
        for (const qint64 id : ids) {
            row.bind(1, id);
            // A message changed several times is read once, in its present state; one that no
            // longer exists is skipped.
            if (row.step()) {
                MessageSummary m = summary_from(row);
                names.bind(1, id);
                while (names.step())
                    m.attachments << names.text(0);
                names.reset();
                changes.changed.push_back(std::move(m));
            }
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // both statements are reset before the next id.
            row.reset();
        }
        changes.complete = true;
        return changes;
    });
}

}  // namespace tellvane
