/*
 * Checks prepared records against the suppression list and the send history, stores them as a
 * campaign, and reads campaigns and their messages back. annotate marks the records in memory;
 * create_campaign later takes them, stages their contents and hands over to insert_campaign, which
 * writes the campaign row and its messages in one write transaction. Contents are staged before
 * that transaction, so a failure at either step ends in sweep_contents. The readers run in plain
 * transactions and rebuild their objects with the row helpers.
 */
#include "storage/store.h"

#include "core/address.h"
#include "core/errors.h"
#include "message/message_id.h"
#include "storage/store_rows.h"

#include <QSet>

#include <stdexcept>

#include <string>

namespace tellvane {

using namespace store_rows;

namespace {

// The wizard's marks are advice for the moment of launch; the queue judges each message
// again when it is reached, against the list and the history of that moment.
QString stored_status(const QString& status) {
    // Other values pass unchanged, so "invalid" survives storage while a record marked "held" goes
    // in as "pending". insert_campaign then leaves out its reason too, since it keeps a reason for
    // "invalid" alone.
    if (status == u"excluded" || status == u"duplicate" || status == u"held")
        return QStringLiteral("pending");
    return status;
}

}  // namespace

// Builds a lookup for a single fingerprint; annotate makes one lookup and uses it for its whole
// run instead.
QString Store::held(sqlite::Connection& connection, const QString& fingerprint) {
    return HeldLookup(connection)(fingerprint);
}

// Changes the caller's records in place and returns the same vector. The patterns and the lookup
// are set up once, before the loop, on the connection that serves the whole pass.
std::vector<Record>& Store::annotate(std::vector<Record>& records, Progress* progress) const {
    connect(false, [&](sqlite::Connection& c) {
        const QSet<QString> patterns = suppression_set(c);
        HeldLookup held_status(c, records.size());
        for (Record& record : records) {
            count_steps(progress);
            stop_if_cancelled(progress);
            // Marks that are already set stay: a second pass does not turn an "excluded" record
            // back to "pending", even if its address has since left the list.
            if (record.status != u"pending")
                continue;
            // The list is asked before the history, so an address that is both listed and already
            // served ends as "excluded", not "duplicate".
            if (suppressed(record.email, patterns)) {
                record.status = QStringLiteral("excluded");
                record.reason = QStringLiteral("Adres lub domena na liście wykluczeń.");
                continue;
            }
            const QString held = held_status(record.fingerprint);
            // A result other than "sent", "uncertain" or "inflight" leaves the record pending with
            // its reason untouched.
            if (held == u"sent") {
                record.status = QStringLiteral("duplicate");
                record.reason = QStringLiteral("Identyczna wiadomość została wysłana.");
            } else if (held == u"uncertain" || held == u"inflight") {
                record.status = QStringLiteral("held");
                record.reason =
                    QStringLiteral("Wcześniejsza wysyłka ma nieznany wynik. Sprawdź historię.");
            }
        }
    });
    return records;
}

// The schedule, the sender address and the name are checked before anything is written, so bad
// input leaves nothing to clean up.
qint64 Store::create_campaign(const QString& name, const Json& account, const Schedule& schedule,
                              const std::vector<Record>& records, Progress* progress,
                              const ContentFill& contents) const {
    schedule.validate();
    const QString sender = address(account_email(account));
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw ValidationError(QStringLiteral("Podaj nazwę kampanii."));
    // Taken once, so that the campaign row and the message IDs made in insert_campaign share one
    // time.
    const double created = now();
    try {
        stage_contents(records, progress);
    } catch (...) {
        // The sweep cannot throw, so the rethrow below passes on the failure that caused it.
        sweep_contents();
        throw;
    }
    try {
        return insert_campaign(trimmed, account, schedule, records, contents, sender, created,
                               progress);
    } catch (...) {
        // By now the insert has failed and its transaction is over; the staged contents were
        // stored apart from it and need their own removal.
        sweep_contents();
        throw;
    }
}

qint64 Store::insert_campaign(const QString& trimmed, const Json& account, const Schedule& schedule,
                              const std::vector<Record>& records, const ContentFill& contents,
                              const QString& sender, double created, Progress* progress) const {
    return connect(true, [&](sqlite::Connection& c) {
        c.prepare("INSERT INTO campaigns(name, account, schedule, created) VALUES(?, ?, ?, ?)")
            .bind_all(trimmed, dump_ascii(account), dump_ascii(schedule.asdict()), created)
            .run();
        // Must be read before the first message goes in: the same call inside the loop returns the
        // id of the message just inserted.
        const qint64 cid = c.last_insert_rowid();
        auto insert = c.prepare(
            "INSERT INTO messages(campaign_id, line, email, subject, html, headers, source, "
            "fingerprint, send_after, status, reason, rfc_message_id) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        QSet<QString> present;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Record& record = records[i];
            stop_if_cancelled(progress);
            const QString status = stored_status(record.status);
            if (record.released && !contents)
                throw std::logic_error("a record without its content was given no way to make it");
            // Declared outside the condition because body and source below may refer into it until
            // the row is written. It lasts for one pass of the loop, so remade contents do not
            // pile up over a large campaign.
            RecordContent made;
            if (record.released)
                made = contents(i);
            const QByteArray& body = record.released ? made.body : record.html;
            const RecordSource& source = record.released ? made.source : record.source;
            insert
                .bind_all(cid, record.line, record.email, record.subject, body,
                          dump_ascii(headers_json(record.headers)), source.text(),
                          record.fingerprint, record.send_after, status,
                          status == u"invalid" ? record.reason : QString(),
                          new_message_id(sender, created))
                .run();
            // A message that is never sent needs no content.
            if (status != u"invalid")
                link_attachments(c, c.last_insert_rowid(), record.attachments, present);
            count_steps(progress);
        }
        // From here on a cancel is refused: the commit that follows keeps the campaign whole.
        seal(progress);
        return cid;
    });
}

std::vector<Campaign> Store::campaigns() const {
    return connect(false, [](sqlite::Connection& c) {
        std::vector<Campaign> list;
        auto statement = c.prepare(
            (std::string("SELECT ") + CAMPAIGN_COLUMNS + " FROM campaigns ORDER BY id DESC")
                .c_str());
        while (statement.step())
            list.push_back(campaign_from(statement));
        return list;
    });
}

// The left join gives a campaign without messages one row of zeros, which HAVING then drops. With
// ten messages, six sent, three pending and one uncertain, the entry reads total 10, sent 6,
// remaining 3, uncertain 1; with all ten sent it is not listed.
std::vector<UnfinishedCampaign> Store::unfinished_campaigns() const {
    return connect(false, [](sqlite::Connection& c) {
        std::vector<UnfinishedCampaign> list;
        auto statement = c.prepare(R"sql(
            SELECT c.id, c.name, c.account, c.schedule, c.state, c.created, c.note,
                   c.completed_at, c.resume_at, COUNT(m.id),
                   COALESCE(SUM(m.status = 'sent'), 0),
                   COALESCE(SUM(m.status IN ('pending', 'retry', 'inflight')), 0) AS remaining,
                   COALESCE(SUM(m.status = 'uncertain'), 0) AS uncertain
              FROM campaigns c LEFT JOIN messages m ON m.campaign_id = c.id
             WHERE c.state IN ('ready', 'running', 'paused', 'stopped')
             GROUP BY c.id
            HAVING remaining > 0 OR uncertain > 0
             ORDER BY c.id DESC)sql");
        while (statement.step()) {
            UnfinishedCampaign entry;
            entry.campaign = campaign_from(statement);
            // The nine campaign columns come first in the query, at 0 to 8, so the counts start at
            // 9. A column added to the campaign part shifts these indexes.
            entry.total = static_cast<int>(statement.integer(9));
            entry.sent = static_cast<int>(statement.integer(10));
            entry.remaining = static_cast<int>(statement.integer(11));
            entry.uncertain = static_cast<int>(statement.integer(12));
            list.push_back(std::move(entry));
        }
        return list;
    });
}

// An unknown id is an error for the user here, not an empty campaign.
Campaign Store::campaign(qint64 cid) const {
    return connect(false, [&](sqlite::Connection& c) {
        auto statement = c.prepare(
            (std::string("SELECT ") + CAMPAIGN_COLUMNS + " FROM campaigns WHERE id = ?").c_str());
        statement.bind(1, cid);
        if (!statement.step())
            throw ValidationError(QStringLiteral("Nie znaleziono kampanii."));
        return campaign_from(statement);
    });
}

// Ordered by id, which is the order in which insert_campaign wrote the records. The id of the
// campaign is not checked as it is in campaign().
std::vector<Record> Store::messages(qint64 cid) const {
    return connect(false, [&](sqlite::Connection& c) {
        std::vector<Record> list;
        auto statement = c.prepare((std::string("SELECT ") + MESSAGE_COLUMNS +
                                    " FROM messages WHERE campaign_id = ? ORDER BY id")
                                       .c_str());
        statement.bind(1, cid);
        while (statement.step())
            list.push_back(message_from(statement));
        load_attachments(c, cid, list);
        return list;
    });
}

// Called from catch handlers, hence noexcept and the catch below: a second failure must not
// replace the first.
void Store::sweep_contents() const noexcept {
    try {
        connect(true, [](sqlite::Connection& c) { remove_unreferenced_contents(c); });
    } catch (...) {
        // Content nothing refers to only takes room; the next opening removes it.
    }
}

}  // namespace tellvane
