/*
 * Drives reservation and settlement of queued mail against a real SQLite file, with time passed in
 * as plain numbers so that no test waits. A typical test builds records, stores them with
 * campaign_of, calls store.reserve for one message and then store.finish with an outcome. It then
 * reads the messages, attempts, campaigns and pace tables back through separate connections.
 * Several tests put rows straight into those tables to set up a state that would otherwise take
 * many calls. Order matters within a test: finish needs the attempt id from a successful reserve,
 * and resolve accepts only an attempt that finish has settled as uncertain.
 */
#include "store_fixture.h"

namespace tellvane::testing {
namespace {

// GoogleTest builds a new fixture object for each TEST_F, so each one starts with an empty
// database in its own temporary folder. Iterations of a loop inside one test share that database,
// which is why the loops below use distinct addresses and clear leftovers themselves.
class Queue : public StoreFixture {
  protected:
    double pace() const {
        return text("SELECT next_at FROM pace WHERE account = 'nadawca@example.com'").toDouble();
    }
    // Packs an attempt into status|reason|finished so one comparison covers all three. IFNULL is
    // needed because joining NULL with || makes the entire SQL result NULL. A finished time comes
    // back as SQLite's text for a REAL, so expected values are formatted with one decimal.
    QString attempt_row(qint64 aid) const {
        return text(
            QStringLiteral("SELECT status || '|' || reason || '|' || IFNULL(finished, 'NULL') "
                           "FROM attempts WHERE id = %1")
                .arg(aid));
    }
    // Packs a message into status|reason|attempts. An empty reason leaves two bars side by side:
    // "inflight||1" is a message in flight with no reason and one attempt.
    QString message_row(qint64 id) const {
        return text(QStringLiteral("SELECT status || '|' || reason || '|' || attempts "
                                   "FROM messages WHERE id = %1")
                        .arg(id));
    }
};

// One reserve call has to pass over two unsendable messages, leaving its verdict on each, before
// it takes the third. Neither verdict costs an attempt, so their counters stay at 0.
TEST_F(Queue, TheWalkMarksSuppressedAndDuplicatesAndReservesTheFirstGoodMessage) {
    const Record duplicate = record("dup@example.com");
    // A duplicate is recognised by fingerprint, which record() computes from address, subject and
    // HTML. The past attempt carries the same fingerprint with status "sent", and that is enough
    // to block the new message.
    past_attempt(duplicate.fingerprint, "sent");
    store.suppress("skip@example.com");
    Record good = record("good@example.com");
    good.headers.set("Reply-To", "biuro@example.com");
    // The upper-case address checks that suppression ignores case, since the stored pattern is
    // lower case. The tests address messages as first, first + 1 and so on, relying on ids that
    // follow the order of this list.
    const qint64 cid = campaign_of({record("SKIP@example.com"), duplicate, good});
    const qint64 first = first_message(cid);

    const Reservation r = store.reserve(NOW, cid);
    ASSERT_TRUE(r);
    EXPECT_EQ(message_row(first), "excluded|Lista wykluczeń|0");
    EXPECT_EQ(message_row(first + 1), "duplicate|Potwierdzona wcześniejsza wysyłka|0");
    EXPECT_EQ(message_row(first + 2), "inflight||1");
    // The record as it was before the reservation, with its stored fields decoded.
    EXPECT_EQ(r.record.id, first + 2);
    EXPECT_EQ(r.record.status, "pending");
    EXPECT_EQ(r.record.attempts, 0);
    EXPECT_EQ(r.record.headers.value("Reply-To"), "biuro@example.com");
    EXPECT_FALSE(r.record.rfc_message_id.isEmpty());
    EXPECT_EQ(r.account, account());
    // Joins the new attempt row into one string without separators. The 'NULL' at the end shows
    // that finished stays unset until finish is called.
    EXPECT_EQ(text(QStringLiteral("SELECT IFNULL(message_id, 'NULL') || kind || account || "
                                  "recipient || status || started || IFNULL(finished, 'NULL') "
                                  "FROM attempts WHERE id = %1")
                       .arg(*r.attempt_id)),
              QStringLiteral("%1campaignnadawca@example.comgood@example.cominflight%2NULL")
                  .arg(first + 2)
                  .arg(NOW, 0, 'f', 1));
    // The hourly limit sets the spacing: open_schedule() allows 1000 an hour, so 3600 / 1000 = 3.6
    // seconds must pass before the next attempt.
    EXPECT_DOUBLE_EQ(pace(), NOW + 3.6);
}

// A call that reserves nothing still has to keep the exclusions it made on the way. If they were
// undone together with the failed reservation, the first message would read "pending" here.
TEST_F(Queue, AMessageNotYetDueKeepsTheMarksAndSaysWhen) {
    store.suppress("*@skip.example");
    const qint64 cid =
        campaign_of({record("a@skip.example"), record("b@example.com", "T", NOW + 500)});
    const Reservation r = store.reserve(NOW, cid);
    EXPECT_FALSE(r);
    // The only message left is due at NOW + 500, so that is the time the caller is told to come
    // back.
    EXPECT_DOUBLE_EQ(r.next_at, NOW + 500);
    EXPECT_EQ(r.note, "Oczekiwanie na harmonogram lub limit wysyłki.");
    EXPECT_EQ(message_status(first_message(cid)), "excluded");
    EXPECT_EQ(message_status(first_message(cid) + 1), "pending");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM attempts"), 0);
}

// Covers the three ways a message can be unsendable: suppressed, already sent, or invalid from the
// start. The same call that rules out the last of them also closes the campaign, with completed_at
// taken from the time passed in.
TEST_F(Queue, AQueueOfNothingSendableCompletesInOneCall) {
    const Record duplicate = record("dup@example.com");
    past_attempt(duplicate.fingerprint, "sent");
    store.suppress("skip@example.com");
    Record invalid = record("x@example.com");
    invalid.status = "invalid";
    const qint64 cid = campaign_of({record("skip@example.com"), duplicate, invalid});
    const Reservation r = store.reserve(NOW, cid);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.next_at, NOW + 1);
    EXPECT_EQ(r.note, "Kampania zakończona.");
    const Campaign campaign = store.campaign(cid);
    EXPECT_EQ(campaign.state, "completed");
    EXPECT_EQ(campaign.note, "Zakończono przetwarzanie kolejki.");
    EXPECT_EQ(campaign.completed_at, NOW);
}

// Status plays no part in the order: retries and pending messages form one queue, sorted by
// send_after and then by id.
TEST_F(Queue, ReservationsFollowSendAfterThenIdAcrossPendingAndRetry) {
    // (status, send_after) in id order; the queue must come out as `order` (indexes).
    const std::vector<std::pair<const char*, double>> messages = {
        {"retry", NOW - 50},  {"pending", 0}, {"pending", NOW - 100},
        {"retry", NOW - 100}, {"pending", 0}, {"retry", NOW - 200}};
    // Indexes 1 and 4 have send_after 0 and come first, in id order. Then come 5 (NOW - 200), 2
    // and 3 (both NOW - 100, the lower id first) and 0 (NOW - 50).
    const std::vector<int> order = {1, 4, 5, 2, 3, 0};
    std::vector<Record> records;
    for (size_t i = 0; i < messages.size(); ++i)
        records.push_back(
            record(QStringLiteral("m%1@example.com").arg(i), "T", messages[i].second));
    const qint64 cid = campaign_of(records);
    const qint64 first = first_message(cid);
    // The statuses are written directly because the builder makes pending records and "retry"
    // would otherwise need a finished attempt. All due times are already past, so only the order
    // is under test.
    for (size_t i = 0; i < messages.size(); ++i)
        sql(QStringLiteral("UPDATE messages SET status = '%1' WHERE id = %2")
                .arg(messages[i].first)
                .arg(first + qint64(i)));
    std::vector<int> reserved;
    for (size_t i = 0; i < messages.size(); ++i) {
        // Ten seconds between calls clears the 3.6 second spacing, so pacing cannot refuse a
        // reservation. Earlier reservations are left in flight, which does not stop the next one.
        const Reservation r = store.reserve(NOW + 10.0 * double(i), cid);
        ASSERT_TRUE(r) << r.note.toStdString();
        reserved.push_back(int(*r.record.id - first));
    }
    EXPECT_EQ(reserved, order);
}

TEST_F(Queue, NothingIsReservedForACampaignThatIsNotRunning) {
    const qint64 cid = campaign_of({record("a@example.com")}, open_schedule(), false);
    // The database holds one campaign, so cid + 1 names none. An unknown id gets the same answer
    // as a campaign that was never started, not an exception.
    for (qint64 id : {cid, cid + 1}) {
        const Reservation r = store.reserve(NOW, id);
        EXPECT_FALSE(r);
        EXPECT_EQ(r.next_at, NOW + 1);
        EXPECT_EQ(r.note, "Kampania wstrzymana.");
    }
    EXPECT_EQ(message_status(first_message(cid)), "pending");
}

// A past "sent" lets the walk mark the message and move on, but a past "uncertain" must stop the
// campaign: sending could deliver the mail twice, and skipping could lose it. The message
// therefore stays pending until a person decides.
TEST_F(Queue, AnIdenticalMessageOfUnknownOutcomePausesTheCampaign) {
    const Record r = record("a@example.com");
    past_attempt(r.fingerprint, "uncertain");
    const qint64 cid = campaign_of({r});
    const Reservation answer = store.reserve(NOW, cid);
    EXPECT_FALSE(answer);
    EXPECT_EQ(answer.next_at, NOW + 1);
    EXPECT_EQ(answer.note, "Nieznany wynik wcześniejszej wysyłki.");
    EXPECT_EQ(store.campaign(cid).state, "paused");
    EXPECT_EQ(store.campaign(cid).note, "Niepewna wcześniejsza wysyłka. Sprawdź Historię.");
    EXPECT_EQ(message_status(first_message(cid)), "pending");
}

TEST_F(Queue, OutcomesDecideTheMessageAndTheCampaign) {
    struct Case {
        const char* outcome;
        QString message;  // status|reason|attempts
        QString campaign;
        bool moved;  // send_after moved by the back-off
    };
    // "auth" and "uncertain" both pause the campaign, but only "auth" puts the message back to
    // pending. The attempt count stays at 1 even then. Only "retry" changes send_after.
    const std::vector<Case> cases = {
        {"sent", "sent|Powód|1", "running", false},
        {"retry", "retry|Powód|1", "running", true},
        {"failed", "failed|Powód|1", "running", false},
        {"auth", "pending|Powód|1", "paused", false},
        {"uncertain", "uncertain|Powód|1", "paused", false},
    };
    double now = NOW;
    for (const Case& c : cases) {
        now += 100;
        // Takes the previous case's campaign out of the running or paused state before campaign_of
        // starts the next one.
        sql("UPDATE campaigns SET state = 'stopped'");
        const qint64 cid = campaign_of({record(QStringLiteral("%1@example.com").arg(c.outcome))});
        const Reservation r = store.reserve(now, cid);
        ASSERT_TRUE(r) << c.outcome;
        store.finish(*r.attempt_id, c.outcome, "Powód", "pid-1", now + 5);
        const qint64 id = *r.record.id;
        EXPECT_EQ(message_row(id), c.message) << c.outcome;
        // The attempt keeps the raw outcome even where the message does not: after "auth" the
        // attempt reads "auth" while the message reads "pending".
        EXPECT_EQ(attempt_row(*r.attempt_id),
                  QStringLiteral("%1|Powód|%2").arg(c.outcome).arg(now + 5, 0, 'f', 1));
        EXPECT_EQ(
            text(QStringLiteral("SELECT provider_message_id FROM messages WHERE id = %1").arg(id)),
            "pid-1");
        const Campaign campaign = store.campaign(cid);
        EXPECT_EQ(campaign.state, c.campaign) << c.outcome;
        if (c.campaign == "paused") {
            EXPECT_EQ(campaign.note, "Powód");
        }
        // The back-off runs from the time passed to finish, not from the start of the attempt. In
        // the "retry" case that is now + 5 + 120; the others keep the 0 set by record().
        EXPECT_EQ(text(QStringLiteral("SELECT send_after FROM messages WHERE id = %1").arg(id))
                      .toDouble(),
                  c.moved ? now + 5 + 120 : 0.0)
            << c.outcome;
    }
}

// The wait doubles from 120 to 240 to 480 seconds. Attempts therefore start at NOW, NOW + 120, NOW
// + 360 and NOW + 840, and the fourth failure is final.
TEST_F(Queue, FourRetriesBackOffThenFailTheMessageWhileTheAttemptStaysRetry) {
    const qint64 cid = campaign_of({record("a@example.com")});
    double now = NOW;
    std::vector<double> delays;
    qint64 last_attempt = 0;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        // Not due before the back-off has passed.
        if (attempt > 1) {
            EXPECT_FALSE(store.reserve(now - 1, cid));
        }
        const Reservation r = store.reserve(now, cid);
        ASSERT_TRUE(r) << attempt << r.note.toStdString();
        store.finish(*r.attempt_id, "retry", "Serwer zajęty.", "", now);
        last_attempt = *r.attempt_id;
        // There is a single message in the database, so the query needs no id.
        const double due = text("SELECT send_after FROM messages").toDouble();
        delays.push_back(due - now);
        // Jumps straight to the due time, which shows that a message can be reserved at exactly
        // send_after; the refused call one second earlier shows the other side of the boundary.
        now = due;
    }
    // The fourth "retry" fails the message, which keeps the due time it had.
    EXPECT_EQ(delays, (std::vector<double>{120, 240, 480, 0}));
    // The final reason puts the exhaustion notice in front of the last error, so the cause is not
    // lost. The campaign keeps running, as one lost message is no reason to stop the rest.
    EXPECT_EQ(message_row(first_message(cid)),
              "failed|Wyczerpano pierwszą próbę i 3 ponowienia. Serwer zajęty.|4");
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM attempts WHERE id = %1").arg(last_attempt)),
              "retry");
    EXPECT_EQ(store.campaign(cid).state, "running");
}

// An attempt can be settled once. The last two checks show that the refused calls did not
// overwrite the first result, its finish time or the message.
TEST_F(Queue, FinishRefusesUnknownOutcomesAndSettledAttempts) {
    const qint64 cid = campaign_of({record("a@example.com")});
    const Reservation r = store.reserve(NOW, cid);
    ASSERT_TRUE(r);
    EXPECT_EQ(refusal([&] { store.finish(*r.attempt_id, "bounced"); }), "Nieznany wynik wysyłki.");
    store.finish(*r.attempt_id, "sent", "", "pid", NOW + 1);
    EXPECT_EQ(refusal([&] { store.finish(*r.attempt_id, "failed", "x", "", NOW + 2); }),
              "Próba wysyłki już rozstrzygnięta.");
    // An id with no attempt gets the same sentence as one already settled.
    EXPECT_EQ(refusal([&] { store.finish(*r.attempt_id + 1, "sent"); }),
              "Próba wysyłki już rozstrzygnięta.");
    EXPECT_EQ(attempt_row(*r.attempt_id), QStringLiteral("sent||%1").arg(NOW + 1, 0, 'f', 1));
    EXPECT_EQ(message_row(*r.record.id), "sent||1");
}

// Follows an uncertain attempt through both manual answers. "Sent" closes the message for good,
// while "not sent" returns it to the queue of a campaign that stays paused until it is started
// again.
TEST_F(Queue, ResolvingAnUnknownOutcome) {
    for (bool was_sent : {true, false}) {
        sql("UPDATE campaigns SET state = 'stopped'");
        // The bool is formatted as 1 or 0, giving each pass its own address and fingerprint. With
        // a shared one, the message marked sent in the first pass would make the second a
        // duplicate.
        const Record original = record(QStringLiteral("%1@example.com").arg(was_sent));
        const qint64 cid = campaign_of({original});
        const double now = NOW + 1000 * (was_sent ? 0 : 1);
        const Reservation r = store.reserve(now, cid);
        ASSERT_TRUE(r);
        // The attempt is still in flight here, so its result may yet arrive and resolve has to
        // refuse.
        EXPECT_EQ(refusal([&] { store.resolve(*r.attempt_id, true); }),
                  "Tylko niepewna próba wymaga ręcznego rozstrzygnięcia.");
        store.finish(*r.attempt_id, "uncertain", "Zerwane połączenie.", "", now + 1);
        std::vector<Record> again = {original};
        // annotate judges the same record as if it were loaded again. While the outcome is unknown
        // it is "held"; after resolve it becomes "duplicate" or goes back to "pending".
        EXPECT_EQ(store.annotate(again)[0].status, "held");

        store.resolve(*r.attempt_id, was_sent);
        const QString reason = was_sent ? "Użytkownik sprawdził folder Wysłane: wysłano"
                                        : "Użytkownik sprawdził folder Wysłane: nie wysłano";
        EXPECT_EQ(text(QStringLiteral("SELECT status || '|' || reason FROM attempts WHERE id = %1")
                           .arg(*r.attempt_id)),
                  (was_sent ? "sent|" : "failed|") + reason);
        EXPECT_FALSE(
            text(QStringLiteral("SELECT finished FROM attempts WHERE id = %1").arg(*r.attempt_id))
                .isEmpty());
        EXPECT_EQ(message_row(*r.record.id), (was_sent ? "sent|" : "pending|") + reason + "|1");
        EXPECT_EQ(store.campaign(cid).state, "paused");
        // Starts from the original record again, so the "held" status of the earlier call cannot
        // leak into this check.
        again = {original};
        EXPECT_EQ(store.annotate(again)[0].status, was_sent ? "duplicate" : "pending");
        EXPECT_EQ(refusal([&] { store.resolve(*r.attempt_id, was_sent); }),
                  "Tylko niepewna próba wymaga ręcznego rozstrzygnięcia.");
        if (!was_sent) {
            // The failed attempt no longer holds the message: it is simply sent again.
            store.state(cid, "running");
            const Reservation retry = store.reserve(now + 100, cid);
            ASSERT_TRUE(retry) << retry.note.toStdString();
            EXPECT_EQ(retry.record.id, r.record.id);
        }
    }
}

// Test sends use the reserve overload that takes a record, an account and a schedule in place of a
// campaign id. Their attempts have kind "test" and no message_id, so no outcome, not even "auth"
// or "uncertain", reaches the waiting campaign.
TEST_F(Queue, TestSendsCountForLimitsAndPacingButTouchNoCampaign) {
    const qint64 cid = campaign_of({record("a@example.com")}, open_schedule(1000), false);
    for (const char* outcome : {"sent", "retry", "failed", "auth", "uncertain"}) {
        // The position of the outcome in the string gives each pass its own time: offsets 0, 4, 9,
        // 15 and 19 become NOW + 10, 50, 100, 160 and 200. The smallest gap is 40 seconds, well
        // over the 3.6 second spacing.
        const double now =
            NOW + 10 * (1 + std::string("sentretryfailedauthuncertain").find(outcome));
        const Reservation r =
            store.reserve(now, record("ja@example.com"), account(), open_schedule(1000));
        ASSERT_TRUE(r) << outcome << r.note.toStdString();
        EXPECT_EQ(r.record.email, "ja@example.com");
        EXPECT_EQ(r.account, account());
        EXPECT_DOUBLE_EQ(pace(), now + 3.6);
        store.finish(*r.attempt_id, outcome, "x", "", now + 1);
        EXPECT_EQ(text(QStringLiteral("SELECT kind || IFNULL(message_id, 'NULL') || status FROM "
                                      "attempts WHERE id = %1")
                           .arg(*r.attempt_id)),
                  QStringLiteral("testNULL%1").arg(outcome));
    }
    EXPECT_EQ(message_row(first_message(cid)), "pending||0");
    EXPECT_EQ(store.campaign(cid).state, "ready");
    EXPECT_EQ(store.campaign(cid).note, "");

    // Five tests in the last hour use up an hourly limit of five for the campaign too.
    sql("DELETE FROM pace");
    // The last test left a pacing time of NOW + 203.6, which would refuse the call at NOW + 100 by
    // itself. With the pace row gone, only the hourly count can block.
    store.update_schedule(cid, open_schedule(5), NOW);
    store.state(cid, "running");
    const Reservation blocked = store.reserve(NOW + 100, cid);
    EXPECT_FALSE(blocked);
    // A place comes free when the oldest of the five, started at NOW + 10, is an hour old.
    EXPECT_DOUBLE_EQ(blocked.next_at, NOW + 10 + 3600);
}

TEST_F(Queue, TheDailyLimitCountsTheWholeCalendarDayOfTheSender) {
    // NOW is noon UTC and the schedule's zone is UTC, so the sender's day began 12 hours earlier.
    const double midnight = NOW - 12 * 3600;
    past_attempt("y", "sent", midnight - 60);  // yesterday: does not count
    past_attempt("a", "sent", midnight + 60);
    past_attempt("b", "failed", midnight + 3600, "test");
    // past_attempt writes SENDER as the account, so the other sender's row needs its own INSERT.
    // Its start is NOW - 7200, within the same day, so only the account can keep it out of the
    // count.
    sqlite::Connection(store.path)
        .exec(
            "INSERT INTO attempts(kind, account, recipient, subject, fingerprint, status, "
            "started) VALUES('campaign', 'inny@example.com', 'r', 'T', 'c', 'sent', 1767780000)");
    // With a daily limit of 2, today's campaign attempt and failed test attempt fill it, and the
    // wait runs to the next midnight. Raising it to 3 leaves one place; if yesterday's row or the
    // other account's were counted, the last reserve would fail.
    const qint64 cid = campaign_of({record("a@example.com")}, open_schedule(1000, 2));
    const Reservation r = store.reserve(NOW, cid);
    EXPECT_FALSE(r);
    EXPECT_DOUBLE_EQ(r.next_at, midnight + 86400);
    store.state(cid, "paused");
    store.update_schedule(cid, open_schedule(1000, 3), NOW);
    store.state(cid, "running");
    EXPECT_TRUE(store.reserve(NOW, cid));
}

TEST_F(Queue, TestRefusalsAndWaiting) {
    Record invalid = record("ja@example.com");
    invalid.status = "invalid";
    // Lasting obstacles throw a ValidationError, while a mere wait returns an empty reservation
    // with next_at. The caller has to handle both.
    EXPECT_EQ(refusal([&] { store.reserve(NOW, invalid, account(), open_schedule()); }),
              "Wiadomość testowa jest nieprawidłowa.");
    store.suppress("*@example.org");
    EXPECT_EQ(
        refusal([&] { store.reserve(NOW, record("ja@example.org"), account(), open_schedule()); }),
        "Odbiorca testu jest na liście wykluczeń.");
    EXPECT_FALSE(refusal([&] {
                     store.reserve(NOW, record("ja@example.com"), Json::object(), open_schedule());
                 }).isEmpty());  // no mailbox: the address rule's sentence

    sql("INSERT INTO pace VALUES('nadawca@example.com', " + QString::number(NOW + 42, 'f', 1) +
        ")");
    // Tests ignore the window: a Sunday night is fine, the pacing time is not.
    Schedule weekdays = open_schedule();
    // NOW is a Wednesday noon, outside both the chosen day and the hour from 09:00 to 10:00. The
    // success at NOW + 42 therefore proves that the window is not applied to tests.
    weekdays.days = {0};
    weekdays.start = "09:00";
    weekdays.end = "10:00";
    const Reservation r = store.reserve(NOW, record("ja@example.com"), account(), weekdays);
    EXPECT_FALSE(r);
    EXPECT_DOUBLE_EQ(r.next_at, NOW + 42);
    EXPECT_EQ(r.note, "Oczekiwanie na harmonogram lub limit wysyłki.");
    EXPECT_TRUE(store.reserve(NOW + 42, record("ja@example.com"), account(), weekdays));
    // Only the granted reservation wrote an attempt; the refusals and the wait left none that
    // would count against the limits.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM attempts"), 1);
}

// Twelve an hour means 3600 / 12 = 300 seconds between starts. Jitter may shift that by 15 percent
// either way, to between 255 and 345.
TEST_F(Queue, SpacingBetweenAttemptsOfOneAddress) {
    for (bool jitter : {false, true}) {
        sql("UPDATE campaigns SET state = 'stopped'; DELETE FROM pace;");
        Schedule schedule = open_schedule(12);
        schedule.jitter = jitter;
        std::vector<Record> records;
        for (int i = 0; i < 6; ++i)
            records.push_back(record(QStringLiteral("m%1-%2@example.com").arg(i).arg(jitter)));
        const qint64 cid = campaign_of(records, schedule);
        std::vector<double> starts;
        // Polls every 7 seconds, so a start can be seen up to 7 seconds late, hence the + 7 in the
        // upper bounds. Without jitter the first poll past 300 comes at 43 * 7 = 301. The jitter
        // pass begins a day later, clear of the hourly count left by the first.
        for (double now = NOW + 86400 * jitter; starts.size() < records.size(); now += 7) {
            const Reservation r = store.reserve(now, cid);
            if (!r)
                continue;
            starts.push_back(now);
            store.finish(*r.attempt_id, "sent", "", "", now + 1);
        }
        for (size_t i = 1; i < starts.size(); ++i) {
            const double gap = starts[i] - starts[i - 1];
            if (jitter) {
                EXPECT_GE(gap, 255) << i;
                EXPECT_LE(gap, 345 + 7) << i;
            } else {
                EXPECT_GE(gap, 300) << i;
                EXPECT_LE(gap, 300 + 7) << i;
            }
        }
    }
}

// retry_failed needs a campaign that is not running and has at least one failed message. It clears
// the reason and the attempt count, so the message gets its full set of retries again, but leaves
// send_after alone.
TEST_F(Queue, RetryFailedPutsFailedMessagesBack) {
    const qint64 cid =
        campaign_of({record("a@example.com"), record("b@example.com"), record("c@example.com")});
    EXPECT_EQ(refusal([&] { store.retry_failed(cid); }), "Najpierw wstrzymaj kampanię.");
    // An unknown campaign gets the same sentence as a running one.
    EXPECT_EQ(refusal([&] { store.retry_failed(cid + 1); }), "Najpierw wstrzymaj kampanię.");
    store.state(cid, "paused");
    EXPECT_EQ(refusal([&] { store.retry_failed(cid); }),
              "Ta kampania nie ma wiadomości ze znanym błędem.");

    const qint64 first = first_message(cid);
    // Builds a completed campaign with two failed messages and one uncertain one. The value 77 is
    // there to be recognised later, and completed_at = 9 has to be gone once the campaign is open
    // again.
    sql(QStringLiteral("UPDATE messages SET status = 'failed', attempts = 4, reason = 'Odmowa', "
                       "send_after = 77 WHERE id IN (%1, %2);"
                       "UPDATE messages SET status = 'uncertain' WHERE id = %3;"
                       "UPDATE campaigns SET state = 'completed', completed_at = 9")
            .arg(first)
            .arg(first + 1)
            .arg(first + 2));
    EXPECT_EQ(refusal([&] { store.state(cid, "running"); }),
              "Najpierw rozstrzygnij niepewne wysyłki w Historii.");
    EXPECT_EQ(store.retry_failed(cid), 2);
    EXPECT_EQ(message_row(first), "pending||0");
    EXPECT_EQ(text(QStringLiteral("SELECT send_after FROM messages WHERE id = %1").arg(first)),
              "77.0");
    EXPECT_EQ(message_status(first + 2), "uncertain");  // only resolve moves it
    const Campaign campaign = store.campaign(cid);
    EXPECT_EQ(campaign.state, "paused");
    EXPECT_EQ(campaign.note, "Przywrócono błędne wiadomości do kolejki. Kliknij „Wznów”.");
    EXPECT_FALSE(campaign.completed_at);
}

// Reserving from a queue with nothing left is what completes the campaign; finish alone does not.
// The failed message then comes back only through retry_failed, and its earlier failed attempt
// does not make it a duplicate.
TEST_F(Queue, ACompletedCampaignWithFailuresResumesOnlyAfterRetryFailed) {
    const qint64 cid = campaign_of({record("a@example.com")});
    const Reservation r = store.reserve(NOW, cid);
    store.finish(*r.attempt_id, "failed", "Odmowa", "", NOW);
    EXPECT_FALSE(store.reserve(NOW + 10, cid));
    EXPECT_EQ(store.campaign(cid).state, "completed");
    EXPECT_EQ(
        refusal([&] { store.state(cid, "running"); }),
        "Brak wiadomości w kolejce. Użyj „Ponów błędy”, aby świadomie przywrócić błędne rekordy.");
    EXPECT_EQ(store.retry_failed(cid), 1);
    store.state(cid, "running");
    EXPECT_TRUE(store.reserve(NOW + 20, cid));
}

}  // namespace
}  // namespace tellvane::testing
