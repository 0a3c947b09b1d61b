/*
 * Turns reports found in an account's mailbox into stored events, and some of those events into
 * entries on the suppression list. In record_inbox, Matcher ties a report to a message the account
 * sent, the event is inserted, and act applies the settings if the event is new. The folder
 * position is saved in the same transaction, so it moves on together with the events it covers.
 * record_refused_recipient sends a refusal met while sending down the same path. The remaining
 * methods read events, positions and settings back, or save the settings.
 */
#include "storage/store.h"

#include "core/address.h"
#include "core/errors.h"
#include "storage/store_rows.h"

#include <algorithm>

namespace tellvane {

using namespace store_rows;

namespace {

// The words of the classifier's kinds that the store acts on.
const QString HARD_BOUNCE = QStringLiteral("hard_bounce");
// soft_bounces_in_a_row spells out this word and the one for a reply inside its SQL, so a change
// here must be made there too, and rows already stored keep the old word.
const QString SOFT_BOUNCE = QStringLiteral("soft_bounce");
const QString COMPLAINT = QStringLiteral("complaint");
const QString UNSUBSCRIBE = QStringLiteral("unsubscribe");
const QString AUTO_REPLY = QStringLiteral("auto_reply");
const QString REPLY = QStringLiteral("reply");

bool is_bounce(const QString& kind) {
    return kind == HARD_BOUNCE || kind == SOFT_BOUNCE;
}

// A kind that is not named here is counted as ignored in record_inbox and leaves no event.
bool of_interest(const QString& kind) {
    return is_bounce(kind) || kind == COMPLAINT || kind == UNSUBSCRIBE || kind == AUTO_REPLY ||
           kind == REPLY;
}

// The message a report is about.
struct Original {
    qint64 message_id = 0;
    qint64 campaign_id = 0;
    // Serves as the event key in record_inbox, which is how two reports about one message come to
    // share a key.
    QString rfc_message_id;
    // Taken from the stored message, not from the report; this is the address that act may
    // suppress.
    QString email;
};

// A campaign message that `account` really sent (or may have: an unknown outcome counts, the
// report being the proof).
constexpr const char* SENT_BY_ACCOUNT =
    "EXISTS(SELECT 1 FROM attempts a WHERE a.message_id = m.id AND a.account = ?1 "
    "AND a.kind = 'campaign' AND a.status IN ('sent', 'uncertain'))";

// Holds two statements prepared once and reset for each lookup, so it must not outlive the
// connection. Both take the account as ?1, which lets the shared condition above fit the first
// query. The window limits the match by address only; a report that names a Message-ID matches
// however old the sending is.
class Matcher {
  public:
    Matcher(sqlite::Connection& c, const QString& account, double window_start)
        : account_(account),
          window_start_(window_start),
          by_id_(c.prepare((std::string("SELECT m.id, m.campaign_id, m.rfc_message_id, m.email "
                                        "FROM messages m WHERE m.rfc_message_id = ?2 AND ") +
                            SENT_BY_ACCOUNT)
                               .c_str())),
          by_recipient_(c.prepare(
              "SELECT m.id, m.campaign_id, m.rfc_message_id, m.email FROM attempts a "
              "JOIN messages m ON m.id = a.message_id WHERE a.recipient = ?2 AND a.account = ?1 "
              "AND a.kind = 'campaign' AND a.status IN ('sent', 'uncertain') AND a.started >= ?3 "
              "ORDER BY a.started DESC LIMIT 1")) {}

    // By the Message-ID wherever the report names one; only a report that names none is
    // matched by its address, and only against what went out in the window. A report naming a
    // message that is not ours is about someone else's mail, whatever address it gives.
    std::optional<Original> operator()(const ReceivedReport& report) {
        // A proven recipient settles the matter alone: the referenced ids are not tried, even when
        // the address finds nothing.
        if (report.recipient_proven && !report.recipient.isEmpty())
            return by_recipient(report.recipient);
        // The first id that belongs to this account wins. Ids arrive without angle brackets but
        // are compared with them: a@b is looked up as <a@b>.
        for (const QString& id : report.referenced_ids) {
            by_id_.reset();
            by_id_.bind(1, account_).bind(2, u'<' + id + u'>');
            if (by_id_.step())
                return read(by_id_);
        }
        if (!report.referenced_ids.isEmpty() || report.recipient.isEmpty())
            return std::nullopt;
        return by_recipient(report.recipient);
    }

  private:
    // Picks the latest attempt to this address inside the window. With attempts started at 100 and
    // 200 and a window from 150, the one at 200 is taken; with a window from 250 there is no
    // match. The comparison is exact, hence the lower-casing.
    std::optional<Original> by_recipient(const QString& recipient) {
        by_recipient_.reset();
        by_recipient_.bind(1, account_).bind(2, recipient.toLower()).bind(3, window_start_);
        if (by_recipient_.step())
            return read(by_recipient_);
        return std::nullopt;
    }

    // Both queries must select the same four columns in this order.
    static Original read(const sqlite::Statement& row) {
        return {row.integer(0), row.integer(1), row.text(2), row.text(3)};
    }

    QString account_;
    double window_start_;
    sqlite::Statement by_id_;
    sqlite::Statement by_recipient_;
};

// Joins the two without saying the code twice: "5.1.1" and "User unknown" give "5.1.1 User
// unknown", while "550 5.1.1 User unknown" already holds the status and is returned alone.
QString with_words(const QString& status, const QString& diagnostic) {
    if (diagnostic.isEmpty())
        return status;
    if (status.isEmpty() || diagnostic.contains(status))
        return diagnostic;
    return status + u' ' + diagnostic;
}

// Suppresses `address` for `origin`, unless the user removed such an entry after this report
// came in (that removal is the user's answer to it) or the address is listed already.
bool suppress_automatically(sqlite::Connection& c, const QString& address, const QString& origin,
                            const QString& reason, double received) {
    QString pattern;
    try {
        pattern = suppression_pattern(address);
    } catch (const ValidationError&) {
        return false;  // an address no list could hold is not one we sent to
    }
    // Store::unsuppress writes these rows when an automatic entry is taken off. With a removal at
    // 200, a report received at 150 or at 200 is already answered and adds nothing; one received
    // at 250 lists the address again.
    auto removed = c.prepare("SELECT removed FROM suppression_removals WHERE pattern = ?");
    removed.bind(1, pattern);
    if (removed.step() && removed.real(0) >= received)
        return false;
    // An address that is already listed keeps its first origin and reason, because the insert is
    // then ignored.
    auto insert = c.prepare(
        "INSERT OR IGNORE INTO suppressions(pattern, created, origin, reason) VALUES(?, ?, ?, ?)");
    insert.bind_all(pattern, now(), origin, reason).run();
    // Zero after an ignored insert, so the result tells whether this call put the address on the
    // list.
    return c.changes() > 0;
}

// The soft bounces of `address` since its last reply (and since the user last took it off
// the list): reaching the threshold makes them a hard fact.
int soft_bounces_in_a_row(sqlite::Connection& c, const QString& address) {
    // Counts from the later of the last reply and the last removal, both exclusive. Soft bounces
    // at 10, 20, 30 and 40 with a reply at 25 and no removal give 2.
    auto statement = c.prepare(
        "SELECT COUNT(*) FROM inbox_events WHERE recipient = ?1 AND kind = 'soft_bounce' "
        "AND received > MAX("
        "COALESCE((SELECT MAX(received) FROM inbox_events WHERE recipient = ?1 "
        "AND kind = 'reply'), 0), "
        "COALESCE((SELECT removed FROM suppression_removals WHERE pattern = ?1), 0))");
    statement.bind(1, address);
    // COUNT without grouping yields a row even when nothing matches, so the result of the step
    // needs no check.
    statement.step();
    return static_cast<int>(statement.integer(0));
}

// What the settings make of a new event: whether its address goes on the list.
bool act(sqlite::Connection& c, const ReceivedReport& report, const QString& address,
         const InboxSettings& settings) {
    // An event without an address is still kept by the caller, but there is nothing to list.
    if (address.isEmpty())
        return false;
    const QString words = with_words(report.status, report.diagnostic);
    if (report.kind == HARD_BOUNCE && settings.suppress_bounces)
        return suppress_automatically(c, address, SUPPRESSION_BOUNCE, "Odbicie: " + words,
                                      report.received);
    // Complaints follow the switch for bounces; they have none of their own.
    if (report.kind == COMPLAINT && settings.suppress_bounces)
        return suppress_automatically(c, address, SUPPRESSION_COMPLAINT, "Skarga: " + report.why,
                                      report.received);
    if (report.kind == UNSUBSCRIBE && settings.suppress_unsubscribes)
        return suppress_automatically(c, address, SUPPRESSION_UNSUBSCRIBE,
                                      "Wypisanie: " + report.why, report.received);
    if (report.kind == SOFT_BOUNCE && settings.suppress_bounces) {
        // The caller has already inserted the current event, so it is part of this count.
        const int count = soft_bounces_in_a_row(c, address);
        // The floor of 1 matters when the count is 0, as for a bounce received before the latest
        // reply: a threshold of 0 would otherwise list the address. With a threshold of 3, counts
        // of 1 and 2 do nothing and 3 lists it.
        if (count >= std::max(1, settings.soft_bounce_threshold))
            return suppress_automatically(c, address, SUPPRESSION_BOUNCE,
                                          "Odbicie: " + QString::number(count) +
                                              " odbicia tymczasowe z rzędu, ostatnie: " + words,
                                          report.received);
    }
    // Replies, automatic replies and kinds whose switch is off end here: recorded, but without
    // effect on the list.
    return false;
}

// Replaces the stored position without comparing the two, so last_uid may also go down, as it can
// when the server gives the folder a new uidvalidity.
void write_folder(sqlite::Connection& c, const InboxFolder& folder) {
    c.prepare(
         "INSERT INTO inbox_folders(account, folder, uidvalidity, last_uid, last_received, "
         "last_id, checked) VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(account, folder) DO UPDATE SET "
         "uidvalidity = excluded.uidvalidity, last_uid = excluded.last_uid, "
         "last_received = excluded.last_received, last_id = excluded.last_id, "
         "checked = excluded.checked")
        .bind_all(folder.account, folder.folder, folder.uidvalidity, folder.last_uid,
                  folder.last_received, folder.last_id, folder.checked)
        .run();
}

// The time of the account's first campaign sending, but no further back than the lookback limit.
// If that limit were 300 and now 1000, a first sending at 500 would give 700 and one at 900 would
// give 900.
std::optional<double> window_start(sqlite::Connection& c, const QString& account, double now) {
    auto first = c.prepare(
        "SELECT MIN(started) FROM attempts WHERE account = ? AND kind = 'campaign' "
        "AND status IN ('sent', 'uncertain')");
    first.bind(1, account);
    // MIN over no rows still returns one row, holding NULL; without this check it would pass for a
    // sending at time 0.
    if (!first.step() || first.is_null(0))
        return std::nullopt;
    return std::max(first.real(0), now - INBOX_MAX_LOOKBACK_SECONDS);
}

}  // namespace

// Store::unsuppress asks this to decide whether a removal must be remembered. An origin that
// reports can set has to be named here, or the report that listed an address could list it again
// after the user took it off.
bool automatic_origin(const QString& origin) {
    return origin == SUPPRESSION_BOUNCE || origin == SUPPRESSION_UNSUBSCRIBE ||
           origin == SUPPRESSION_COMPLAINT;
}

// A folder with no stored row comes back with its two names filled in and the other fields at
// their defaults.
InboxFolder Store::inbox_folder(const QString& account, const QString& folder) const {
    return connect(false, [&](sqlite::Connection& c) {
        InboxFolder state;
        state.account = account;
        state.folder = folder;
        auto statement = c.prepare(
            "SELECT uidvalidity, last_uid, last_received, last_id, checked FROM inbox_folders "
            "WHERE account = ? AND folder = ?");
        statement.bind_all(account, folder);
        if (statement.step()) {
            state.uidvalidity = statement.integer(0);
            state.last_uid = statement.integer(1);
            state.last_received = statement.real(2);
            state.last_id = statement.text(3);
            state.checked = statement.real(4);
        }
        return state;
    });
}

QStringList Store::inbox_folder_names(const QString& account) const {
    return connect(false, [&](sqlite::Connection& c) {
        QStringList names;
        auto statement =
            c.prepare("SELECT folder FROM inbox_folders WHERE account = ? ORDER BY folder");
        statement.bind(1, account);
        while (statement.step())
            names << statement.text(0);
        return names;
    });
}

// No value means that the account has no campaign sending on record, which differs from a window
// that starts now.
std::optional<double> Store::inbox_window(const QString& account, double now) const {
    return connect(false, [&](sqlite::Connection& c) { return window_start(c, account, now); });
}

// Events, list entries and the folder position share one write transaction. If it fails, the
// position stays where it was and the same reports can be handed in again; events already stored
// by an earlier run count as repeated.
InboxBatch Store::record_inbox(const InboxFolder& position,
                               const std::vector<ReceivedReport>& reports,
                               const InboxSettings& settings) const {
    return connect(true, [&](sqlite::Connection& c) {
        InboxBatch batch;
        const double recorded = now();
        // With nothing sent, the window starts at this very moment, so a match by address finds no
        // earlier attempt.
        const double window = window_start(c, position.account, recorded).value_or(recorded);
        Matcher match(c, position.account, window);
        auto insert = c.prepare(
            "INSERT OR IGNORE INTO inbox_events(account, kind, event_key, message_id, "
            "campaign_id, recipient, status, diagnostic, why, folder, received, recorded, text) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const ReceivedReport& report : reports) {
            if (!of_interest(report.kind)) {
                ++batch.ignored;
                continue;
            }
            const std::optional<Original> original = match(report);
            // A bounce that names neither a message nor an address is shown for what it is;
            // one that names someone else's is not ours to show.
            const bool unknown_bounce = !original && is_bounce(report.kind) &&
                                        report.referenced_ids.isEmpty() &&
                                        report.recipient.isEmpty();
            if (!original && !unknown_bounce) {
                ++batch.ignored;
                continue;
            }
            // A matched report is keyed by the message it is about, so a copy of it found
            // elsewhere brings the same key. An unknown bounce has no message and falls back on
            // the key of its source, with a prefix that keeps the two sorts apart.
            const QString key =
                original ? original->rfc_message_id : "received:" + report.source_key;
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insert.reset();
            insert.bind(1, position.account).bind(2, report.kind).bind(3, key);
            if (original)
                insert.bind(4, original->message_id).bind(5, original->campaign_id);
            else
                insert.bind_null(4).bind_null(5);
            insert.bind(6, original ? original->email : QString())
                .bind(7, report.status)
                .bind(8, report.diagnostic)
                .bind(9, report.why)
                .bind(10, position.folder)
                .bind(11, report.received)
                .bind(12, recorded)
                .bind(13, report.text);
            insert.run();
            // Read straight after the insert, before act runs statements of its own that change
            // the number. A repeated event skips act, so reading a report twice does not count or
            // suppress twice.
            if (c.changes() == 0) {
                ++batch.repeated;
                continue;
            }
            ++batch.recorded;
            // Counts addresses newly put on the list: two new hard bounces for one address add at
            // most one.
            if (original && act(c, report, original->email, settings))
                ++batch.suppressed;
        }
        // Saved even when every report was ignored or there were none, so the next reading goes on
        // from here and the time of the check is kept.
        InboxFolder moved = position;
        moved.checked = recorded;
        write_folder(c, moved);
        return batch;
    });
}

// Records a refusal as a hard bounce under the message's own ID, the key record_inbox would use if
// a bounce for it also arrived by mail. The result is true only when the address was newly listed,
// so false can also mean a repeated event or a switched-off setting.
bool Store::record_refused_recipient(qint64 attempt_id, const QString& status,
                                     const QString& diagnostic) const {
    return connect(true, [&](sqlite::Connection& c) {
        auto statement = c.prepare(
            "SELECT a.account, m.id, m.campaign_id, m.rfc_message_id, m.email FROM attempts a "
            "JOIN messages m ON m.id = a.message_id WHERE a.id = ?");
        statement.bind(1, attempt_id);
        if (!statement.step())
            return false;  // a test send: nothing of a campaign to mark
        // Filled just far enough for act, which for a hard bounce reads the kind, status,
        // diagnostic and time.
        ReceivedReport report;
        report.kind = HARD_BOUNCE;
        report.status = status;
        report.diagnostic = diagnostic;
        report.received = now();
        const QString email = statement.text(4);
        c.prepare(
             "INSERT OR IGNORE INTO inbox_events(account, kind, event_key, message_id, "
             "campaign_id, recipient, status, diagnostic, folder, received, recorded) "
             "VALUES(?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?)")
            .bind_all(statement.text(0), HARD_BOUNCE, statement.text(3), statement.integer(1),
                      statement.integer(2), email, status, diagnostic, report.received,
                      report.received)
            .run();
        // The order matters: changes() must still speak of the insert above, and the settings are
        // loaded only for a new event, on this connection and so within the same transaction.
        return c.changes() > 0 && act(c, report, email, inbox_settings_in(c));
    });
}

QHash<QString, int> Store::inbox_counts(qint64 cid) const {
    return connect(false, [&](sqlite::Connection& c) { return inbox_counts_in(c, cid); });
}

// Folds a campaign's events into one outcome per message. A message with no event has no entry,
// and one with just an automatic reply has an entry with nothing set.
QHash<qint64, InboxOutcome> Store::inbox_outcomes(qint64 cid) const {
    return connect(false, [&](sqlite::Connection& c) {
        QHash<qint64, InboxOutcome> outcomes;
        auto statement = c.prepare(
            "SELECT message_id, kind, status FROM inbox_events WHERE campaign_id = ? "
            "AND message_id IS NOT NULL");
        statement.bind(1, cid);
        while (statement.step()) {
            InboxOutcome& outcome = outcomes[statement.integer(0)];
            const QString kind = statement.text(1);
            // The rows come in no fixed order, so a hard bounce has to win either way: it replaces
            // a soft one, and a soft one read later does not replace it. The status moves together
            // with the kind.
            if (kind == HARD_BOUNCE || (kind == SOFT_BOUNCE && outcome.bounce != HARD_BOUNCE)) {
                outcome.bounce = kind;
                outcome.bounce_status = statement.text(2);
            }
            outcome.unsubscribed |= kind == UNSUBSCRIBE;
            outcome.complained |= kind == COMPLAINT;
            outcome.answered |= kind == REPLY;
        }
        return outcomes;
    });
}

// Newest first. The left joins keep events that have no message or campaign, such as an unknown
// bounce, with an empty subject and campaign name. The stored text is not part of the list;
// inbox_event_text fetches it for a single event.
std::vector<InboxEvent> Store::inbox_events(int limit) const {
    return connect(false, [&](sqlite::Connection& c) {
        std::vector<InboxEvent> events;
        auto statement = c.prepare(
            "SELECT e.id, e.account, e.kind, e.message_id, e.campaign_id, e.recipient, e.status, "
            "e.diagnostic, e.why, e.folder, e.received, e.recorded, "
            "COALESCE(m.subject, ''), COALESCE(k.name, '') FROM inbox_events e "
            "LEFT JOIN messages m ON m.id = e.message_id "
            "LEFT JOIN campaigns k ON k.id = e.campaign_id ORDER BY e.id DESC LIMIT ?");
        statement.bind(1, limit);
        while (statement.step()) {
            InboxEvent e;
            e.id = statement.integer(0);
            e.account = statement.text(1);
            e.kind = statement.text(2);
            if (!statement.is_null(3))
                e.message_id = statement.integer(3);
            if (!statement.is_null(4))
                e.campaign_id = statement.integer(4);
            e.recipient = statement.text(5);
            e.status = statement.text(6);
            e.diagnostic = statement.text(7);
            e.why = statement.text(8);
            e.folder = statement.text(9);
            e.received = statement.real(10);
            e.recorded = statement.real(11);
            e.subject = statement.text(12);
            e.campaign = statement.text(13);
            events.push_back(std::move(e));
        }
        return events;
    });
}

QByteArray Store::inbox_event_text(qint64 event_id) const {
    return connect(false, [&](sqlite::Connection& c) {
        auto statement = c.prepare("SELECT text FROM inbox_events WHERE id = ?");
        statement.bind(1, event_id);
        return statement.step() ? statement.utf8(0) : QByteArray();
    });
}

InboxSettings Store::inbox_settings() const {
    return connect(false, [](sqlite::Connection& c) { return inbox_settings_in(c); });
}

void Store::set_inbox_settings(const InboxSettings& settings) const {
    Json reading = Json::object();
    // Sorted so that the accounts are added in the same order on every save.
    QStringList accounts = settings.reading.keys();
    accounts.sort();
    for (const QString& account : accounts)
        reading[to_std(account)] = settings.reading.value(account);
    set(SETTING_INBOX_READING, reading);
    set(SETTING_INBOX_SUPPRESS_BOUNCES, settings.suppress_bounces);
    set(SETTING_INBOX_SUPPRESS_UNSUBSCRIBES, settings.suppress_unsubscribes);
    set(SETTING_INBOX_SOFT_BOUNCE_THRESHOLD, settings.soft_bounce_threshold);
}

// Works on the caller's connection, so record_refused_recipient can use it inside its open
// transaction.
InboxSettings Store::inbox_settings_in(sqlite::Connection& c) {
    InboxSettings settings;
    // An underscore is a wildcard in LIKE; escaped, it matches only itself.
    auto statement = c.prepare(
        "SELECT key, value FROM settings WHERE key LIKE 'inbox\\_%' "
        "ESCAPE '\\'");
    while (statement.step()) {
        // A value that cannot be parsed is passed over, which leaves that setting at its default.
        const auto value = try_parse_json(statement.utf8(1).toStdString());
        if (!value)
            continue;
        const QString key = statement.text(0);
        // A value of the wrong type is skipped in the same way. The threshold is brought into 1 to
        // 100, so a stored 0 becomes 1 and 500 becomes 100; in the account map, just the entries
        // that are not boolean are dropped.
        if (key == SETTING_INBOX_SUPPRESS_BOUNCES && value->is_boolean())
            settings.suppress_bounces = value->get<bool>();
        else if (key == SETTING_INBOX_SUPPRESS_UNSUBSCRIBES && value->is_boolean())
            settings.suppress_unsubscribes = value->get<bool>();
        else if (key == SETTING_INBOX_SOFT_BOUNCE_THRESHOLD && value->is_number_integer())
            settings.soft_bounce_threshold =
                static_cast<int>(std::clamp<long long>(value->get<long long>(), 1, 100));
        else if (key == SETTING_INBOX_READING && value->is_object())
            for (const auto& [account, on] : value->items())
                if (on.is_boolean())
                    settings.reading.insert(to_q(account), on.get<bool>());
    }
    return settings;
}

}  // namespace tellvane
