/*
 * Hands out messages for sending one at a time and records what became of each. A reservation
 * either books an "inflight" attempt, whose id the caller later gives to finish, or carries only a
 * time to ask again and a note. Campaign messages and tests meet in book, which applies the
 * limits, pacing and waits kept per sending address. finish settles the attempt first, then the
 * message, then the campaign or the mailbox; an "uncertain" attempt stays so until resolve records
 * what the user found.
 */
#include "storage/store.h"

#include "core/address.h"
#include "core/errors.h"
#include "storage/refusal.h"
#include "storage/store_mailbox.h"
#include "storage/store_rows.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace tellvane {

using namespace store_rows;

namespace {

constexpr double LIMIT_SPAN = 172800;  // attempts older than 48 hours no longer limit anything
// A slot up to a millisecond ahead counts as due, so rounding of doubles cannot cause another
// wait.
constexpr double TOLERANCE = 0.001;
// The first attempt and three retries; a "retry" outcome of the fourth fails the message.
constexpr int MAX_ATTEMPTS = 4;
// Seconds until the next question when no slot was computed: the campaign is paused, blocked or
// completed.
constexpr double ASK_AGAIN = 1;

// Seconds before a retry, where `attempts` includes the one just finished: 1 gives 120, 2 gives
// 240, 3 gives 480. The exponent stops at 5, which gives 1920.
double backoff(int attempts) {
    return std::min(3600.0, 60.0 * std::pow(2.0, std::min(attempts, 5)));
}

// Varying the spacing keeps a campaign from looking like the machine it is.
double spacing(const Schedule& schedule) {
    // hourly = 60 gives 60 seconds, or with jitter between 51 and 69.
    const double base = 3600.0 / schedule.hourly;
    if (!schedule.jitter)
        return base;
    // Seeded once per thread, so calls continue one sequence and threads share no engine state.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return base * std::uniform_real_distribution<double>(0.85, 1.15)(engine);
}

// An answer without an attempt: nothing was booked, so there is nothing to finish.
Reservation waiting(double next_at, const QString& note) {
    Reservation answer;
    answer.next_at = next_at;
    answer.note = note;
    return answer;
}

// The campaign's queued messages of one status in queue order. The index on (campaign,
// status, send_after) already yields (send_after, id) order for one status, so merging the
// "pending" and "retry" streams avoids sorting the whole queue on every reservation.
class QueueStream {
  public:
    // Steps to the first row at once, so a new stream is either on a row or done.
    QueueStream(sqlite::Connection& c, qint64 cid, const char* status)
        : statement_(c.prepare("SELECT id, email, fingerprint, send_after FROM messages "
                               "WHERE campaign_id = ? AND status = ? ORDER BY send_after, id")) {
        statement_.bind_all(cid, status);
        advance();
    }
    // The accessors below read the statement's current row, so they hold only while this is false.
    bool done() const { return done_; }
    qint64 id() const { return statement_.integer(0); }
    QString email() const { return statement_.text(1); }
    QString fingerprint() const { return statement_.text(2); }
    double send_after() const { return statement_.real(3); }
    // Call it only on a stream that is not done. Equal times fall back to the id, so the merge
    // gives the same order as one query sorted by (send_after, id).
    bool before(const QueueStream& other) const {
        if (other.done_)
            return true;
        if (send_after() != other.send_after())
            return send_after() < other.send_after();
        return id() < other.id();
    }
    void advance() { done_ = !statement_.step(); }

  private:
    sqlite::Statement statement_;
    bool done_ = false;
};

// What one pass over the queue found. No candidate and not blocked means that nothing is left to
// send. The two lists are filled even when the walk ends early, and reserve writes them in every
// case.
struct Walk {
    std::optional<qint64> candidate;
    bool blocked = false;  // an identical earlier message has an unknown outcome
    std::vector<qint64> excluded;
    std::vector<qint64> duplicates;
};

// Finds the first message that may be sent, without looking at the clock: a candidate whose
// send_after lies ahead is still returned, and book works out the wait. Suppression is tested
// before history, so an address that is both suppressed and already served ends as excluded.
Walk walk_queue(sqlite::Connection& c, qint64 cid) {
    Walk walk;
    const QSet<QString> patterns = suppression_set(c);
    HeldLookup held(c);
    QueueStream pending(c, cid, "pending");
    QueueStream retry(c, cid, "retry");
    while (!pending.done() || !retry.done()) {
        // Takes the stream whose head comes first; `next` is a reference, so the advance below
        // moves that same stream.
        QueueStream& next = pending.done() ? retry : (pending.before(retry) ? pending : retry);
        if (suppressed(next.email(), patterns)) {
            walk.excluded.push_back(next.id());
        } else {
            const QString status = held(next.fingerprint());
            if (status == u"sent") {
                walk.duplicates.push_back(next.id());
            } else if (status == u"uncertain" || status == u"inflight") {
                // Stops instead of skipping: the recipient may already have this message, and only
                // a settled outcome can tell.
                walk.blocked = true;
                return walk;
            } else {
                walk.candidate = next.id();
                return walk;
            }
        }
        next.advance();
    }
    return walk;
}

// Written after the walk's cursors are gone, so no cursor ever walks an index it changes.
void mark(sqlite::Connection& c, const std::vector<qint64>& ids, const char* status,
          const QString& reason) {
    if (ids.empty())
        return;
    auto update = c.prepare("UPDATE messages SET status = ?, reason = ? WHERE id = ?");
    for (qint64 id : ids)
        update.bind_all(status, reason, id).run();
}

// The id must come from a row seen on this same connection, since the step is not checked.
Record load_message(sqlite::Connection& c, qint64 id) {
    auto statement = c.prepare(
        (std::string("SELECT ") + MESSAGE_COLUMNS + " FROM messages WHERE id = ?").c_str());
    statement.bind(1, id);
    statement.step();
    Record record = message_from(statement);
    load_attachments(c, record);
    return record;
}

// What a campaign message and a test have in common once it is clear which message it is:
// the limits and the pacing of the sending address, then the attempt row.
Reservation book(sqlite::Connection& c, double now, const Record& record, const Json& account,
                 const Schedule& schedule, bool test, const QString& campaign_name = {}) {
    const QString sender = address(account_email(account));

    // Only attempts of the last hour or of today can count: the search never moves before
    // `now`, so older ones leave the rolling hour and the calendar day unchanged. Reading
    // just those keeps a mailbox at the top of its limits from reading 48 hours on every step.
    const double counted_from =
        std::max(now - LIMIT_SPAN, std::min(now - 3600.0, schedule.day_bounds(now).start));
    // Oldest first, as the query sorts them. At 00:30 the last hour reaches back to 23:30, before
    // the day began, so counting starts at 23:30; at noon it starts at midnight.
    std::vector<double> recent;
    auto started = c.prepare(
        "SELECT started FROM attempts WHERE account = ? AND started >= ? ORDER BY started");
    started.bind_all(sender, counted_from);
    while (started.step())
        recent.push_back(started.real(0));
    auto pace = c.prepare("SELECT next_at FROM pace WHERE account = ?");
    pace.bind(1, sender);
    double last_slot = pace.step() ? pace.real(0) : 0.0;
    // The server's own word on the mailbox holds back campaigns and tests alike.
    const std::optional<store_mailbox::Wait> wait = store_mailbox::wait_of(c, sender, now);
    // The later of the two applies: a slot at 1060 and a wait until 1300 give 1300.
    if (wait)
        last_slot = std::max(last_slot, wait->until);

    // A test has no place in the queue, so it passes 0 for send_after and is held only by the
    // address's own limits.
    const double permitted =
        schedule.eligible(now, recent, last_slot, test ? 0.0 : record.send_after, test);
    // A wait still in force ends the booking here; the flag lets the caller tell it from ordinary
    // pacing.
    if (wait) {
        Reservation answer = waiting(permitted, store_mailbox::wait_note(*wait, permitted, now));
        answer.mailbox_waits = true;
        return answer;
    }
    if (permitted > now + TOLERANCE)
        return waiting(permitted, QStringLiteral("Oczekiwanie na harmonogram lub limit wysyłki."));

    // The row exists before the message leaves, so a send that is cut off remains visible as
    // inflight. A test gets a NULL message_id, by which finish recognises it.
    c.prepare(
         "INSERT INTO attempts(message_id, kind, account, recipient, subject, fingerprint, "
         "status, started, campaign) VALUES(?, ?, ?, ?, ?, ?, 'inflight', ?, ?)")
        .bind_all(test ? std::nullopt : record.id, test ? "test" : "campaign", sender, record.email,
                  record.subject, record.fingerprint, now, campaign_name)
        .run();
    Reservation answer;
    // Must be read before the pace INSERT below, which would replace the last row id.
    answer.attempt_id = c.last_insert_rowid();
    if (!test)
        c.prepare(
             "UPDATE messages SET status = 'inflight', attempts = attempts + 1, reason = '', "
             "reserved_by = ? WHERE id = ?")
            .bind_all(answer.attempt_id, *record.id)
            .run();
    // The next slot counts from the booking, not from the end of the sending, and a test moves it
    // as well.
    c.prepare("INSERT OR REPLACE INTO pace(account, next_at) VALUES(?, ?)")
        .bind_all(sender, now + spacing(schedule))
        .run();
    answer.record = record;
    answer.account = account;
    return answer;
}

}  // namespace

// Each call walks the queue afresh: when book answers with a wait, the candidate keeps its status
// and is found again next time.
Reservation Store::reserve(double now, qint64 cid) const {
    return connect(true, [&](sqlite::Connection& c) {
        auto row = c.prepare(
            (std::string("SELECT ") + CAMPAIGN_COLUMNS + " FROM campaigns WHERE id = ?").c_str());
        row.bind(1, cid);
        // Column 4 of CAMPAIGN_COLUMNS is read as the state. An unknown id gets the same answer as
        // a paused campaign.
        if (!row.step() || row.text(4) != u"running")
            return waiting(now + ASK_AGAIN, QStringLiteral("Kampania wstrzymana."));
        const Campaign campaign = campaign_from(row);

        const Walk walk = walk_queue(c, cid);
        mark(c, walk.excluded, "excluded", QStringLiteral("Lista wykluczeń"));
        mark(c, walk.duplicates, "duplicate", QStringLiteral("Potwierdzona wcześniejsza wysyłka"));
        // The campaign would meet the same message at every call, so it pauses until the user
        // settles the earlier attempt.
        if (walk.blocked) {
            c.prepare("UPDATE campaigns SET state = 'paused', note = ? WHERE id = ?")
                .bind_all(QStringLiteral("Niepewna wcześniejsza wysyłka. Sprawdź Historię."), cid)
                .run();
            return waiting(now + ASK_AGAIN,
                           QStringLiteral("Nieznany wynik wcześniejszej wysyłki."));
        }
        // Messages waiting for a later send_after are candidates too, so this is reached only when
        // none is pending or due for retry.
        if (!walk.candidate) {
            c.prepare(
                 "UPDATE campaigns SET state = 'completed', note = ?, completed_at = ? "
                 "WHERE id = ?")
                .bind_all(QStringLiteral("Zakończono przetwarzanie kolejki."), now, cid)
                .run();
            return waiting(now + ASK_AGAIN, QStringLiteral("Kampania zakończona."));
        }
        return book(c, now, load_message(c, *walk.candidate), campaign.account, campaign.schedule,
                    false, campaign.name);
    });
}

// Books a test, which is never compared with earlier sends, so the same one can go out repeatedly.
// A suppressed recipient is an error here, as there is no queued message to mark.
Reservation Store::reserve(double now, const Record& test, const Json& account,
                           const Schedule& schedule) const {
    if (test.status != u"pending")
        throw ValidationError(QStringLiteral("Wiadomość testowa jest nieprawidłowa."));
    return connect(true, [&](sqlite::Connection& c) {
        if (suppressed(test.email, suppression_set(c)))
            throw ValidationError(QStringLiteral("Odbiorca testu jest na liście wykluczeń."));
        return book(c, now, test, account, schedule, true);
    });
}

// For callers with only a kind and a reason: the other fields of Outcome keep their defaults, and
// the note for the user is dropped.
void Store::finish(qint64 aid, const QString& outcome, const QString& reason,
                   const QString& provider_id, std::optional<double> given_now) const {
    Outcome given;
    given.kind = outcome;
    given.reason = reason;
    given.provider_id = provider_id;
    finish(aid, given, given_now.value_or(store_rows::now()));
}

// Returns the sentence for the user when the mailbox is made to wait or repeated refusals pause
// the campaign, otherwise an empty string.
QString Store::finish(qint64 aid, const Outcome& outcome, double at) const {
    static const QStringList OUTCOMES = {QStringLiteral("sent"),      QStringLiteral("retry"),
                                         QStringLiteral("failed"),    QStringLiteral("auth"),
                                         QStringLiteral("uncertain"), QStringLiteral("wait"),
                                         QStringLiteral("quota")};
    if (!OUTCOMES.contains(outcome.kind))
        throw ValidationError(QStringLiteral("Nieznany wynik wysyłki."));
    const bool about_mailbox = outcome.kind == u"wait" || outcome.kind == u"quota";
    const QString refusal = outcome.kind == u"failed" || outcome.kind == u"retry"
                                ? mailbox_refusal(outcome.reply, outcome.about_recipient)
                                : QString();
    return connect(true, [&](sqlite::Connection& c) -> QString {
        // Only an inflight attempt matches, so finishing the same one twice throws instead of
        // changing the message again.
        auto attempt = c.prepare(
            "SELECT message_id, account FROM attempts WHERE id = ? AND status = 'inflight'");
        attempt.bind(1, aid);
        if (!attempt.step())
            throw ValidationError(QStringLiteral("Próba wysyłki już rozstrzygnięta."));
        // delete_campaign refuses while a message is inflight, so a NULL here means a test, not a
        // deleted message.
        const bool is_test = attempt.is_null(0);
        const qint64 message_id = attempt.integer(0);
        const QString sender = attempt.text(1);
        // Comes before repeated_refusal, which skips inflight attempts and compares the stored
        // refusals, this one included.
        c.prepare(
             "UPDATE attempts SET status = ?, finished = ?, reason = ?, provider_message_id = ?, "
             "refusal = ? WHERE id = ?")
            .bind_all(outcome.kind, at, outcome.reason, outcome.provider_id, refusal, aid)
            .run();
        if (!about_mailbox)
            store_mailbox::answered(c, sender);
        if (is_test)  // a test changes no message and no campaign
            return about_mailbox ? store_mailbox::record_wait(c, sender, std::nullopt, outcome, at)
                                 : QString();

        auto message =
            c.prepare("SELECT attempts, send_after, campaign_id FROM messages WHERE id = ?");
        message.bind(1, message_id);
        if (!message.step())
            return {};
        int attempts = static_cast<int>(message.integer(0));
        double send_after = message.real(1);
        const qint64 cid = message.integer(2);

        QString status = outcome.kind;
        QString message_reason = outcome.reason;
        // book already counted this attempt, so the first try arrives here as 1 and the fourth as
        // 4. The attempt's row keeps "retry"; only the message becomes "failed".
        if (outcome.kind == u"retry" && attempts >= MAX_ATTEMPTS) {
            status = QStringLiteral("failed");
            message_reason =
                QStringLiteral("Wyczerpano pierwszą próbę i 3 ponowienia. ") + outcome.reason;
        } else if (outcome.kind == u"auth") {
            // The mailbox, not the message, is at fault: it keeps its place in the queue.
            status = QStringLiteral("pending");
        } else if (about_mailbox) {
            // Nor was it this message's turn that failed: the attempt is not counted.
            status = QStringLiteral("pending");
            // Takes back what book added, so waiting for the mailbox never uses up the message's
            // four tries.
            attempts = std::max(0, attempts - 1);
        }
        // Only a retry moves in the queue: a second attempt finished at 1000 is due at 1240. The
        // other outcomes keep their old time.
        if (status == u"retry")
            send_after = at + backoff(attempts);
        c.prepare(
             "UPDATE messages SET status = ?, reason = ?, send_after = ?, provider_message_id = ?, "
             "attempts = ? WHERE id = ?")
            .bind_all(status, message_reason, send_after, outcome.provider_id, attempts, message_id)
            .run();
        // After "auth" the message is pending again; after "uncertain" it stays out of the queue
        // until resolve.
        if (outcome.kind == u"auth" || outcome.kind == u"uncertain")
            c.prepare("UPDATE campaigns SET state = 'paused', note = ? WHERE id = ?")
                .bind_all(outcome.reason, cid)
                .run();
        if (about_mailbox)
            return store_mailbox::record_wait(c, sender, cid, outcome, at);
        // Runs after the message UPDATE, because it returns failed and retry messages to the queue
        // and the UPDATE would overwrite that.
        if (!refusal.isEmpty())
            return store_mailbox::repeated_refusal(c, sender, cid, refusal, outcome);
        return {};
    });
}

// Settles an uncertain attempt by the user's word. A message that was not sent becomes pending
// with its count and time unchanged; the campaign's state is not touched, so sending goes on only
// once it is resumed.
void Store::resolve(qint64 aid, bool was_sent) const {
    connect(true, [&](sqlite::Connection& c) {
        auto attempt =
            c.prepare("SELECT message_id FROM attempts WHERE id = ? AND status = 'uncertain'");
        attempt.bind(1, aid);
        if (!attempt.step())
            throw ValidationError(
                QStringLiteral("Tylko niepewna próba wymaga ręcznego rozstrzygnięcia."));
        const QString reason =
            QStringLiteral("Użytkownik sprawdził folder Wysłane: ") +
            (was_sent ? QStringLiteral("wysłano") : QStringLiteral("nie wysłano"));
        c.prepare("UPDATE attempts SET status = ?, reason = ?, finished = ? WHERE id = ?")
            .bind_all(was_sent ? "sent" : "failed", reason, store_rows::now(), aid)
            .run();
        // A test has no message to settle.
        if (!attempt.is_null(0))
            c.prepare("UPDATE messages SET status = ?, reason = ? WHERE id = ?")
                .bind_all(was_sent ? "sent" : "pending", reason, attempt.integer(0))
                .run();
    });
}

int Store::retry_failed(qint64 cid) const {
    return connect(true, [&](sqlite::Connection& c) {
        // An unknown campaign has no state and is refused with the same message as a running one.
        const auto state = campaign_state(c, cid);
        if (!state || *state == u"running")
            throw ValidationError(QStringLiteral("Najpierw wstrzymaj kampanię."));
        // A count of 0 gives each message its full four tries again, while send_after keeps its
        // old value.
        c.prepare(
             "UPDATE messages SET status = 'pending', attempts = 0, reason = '' "
             "WHERE campaign_id = ? AND status = 'failed'")
            .bind_all(cid)
            .run();
        // Read before the next UPDATE, which would replace the count.
        const int count = c.changes();
        if (count == 0)
            throw ValidationError(
                QStringLiteral("Ta kampania nie ma wiadomości ze znanym błędem."));
        // A completed campaign becomes paused as well, since its queue is no longer empty and it
        // must wait for the user to resume it.
        c.prepare(
             "UPDATE campaigns SET state = 'paused', note = ?, completed_at = NULL WHERE id = ?")
            .bind_all(QStringLiteral("Przywrócono błędne wiadomości do kolejki. Kliknij „Wznów”."),
                      cid)
            .run();
        return count;
    });
}

}  // namespace tellvane
