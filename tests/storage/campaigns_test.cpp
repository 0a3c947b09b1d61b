/*
 * Tests the life of a campaign in the store: marking records against the history, creation, state
 * changes, rescheduling, deletion and following changes to its messages. Most tests build records
 * with the fixture, store them through campaign_of, and then call the store or write rows with raw
 * SQL to reach states that would otherwise take a real sending. Refusals are checked both for
 * their exact sentence and for leaving the data as it was. A campaign must not be running when it
 * is deleted or rescheduled, so many tests create it unstarted or pause it first.
 */
#include "store_fixture.h"

#include <QRegularExpression>

namespace tellvane::testing {
namespace {

using Campaigns = StoreFixture;

// annotate() changes the status and reason of the records it is given, while creation stores the
// valid ones as pending whatever their mark. The marks therefore inform the user without deciding
// what enters the queue.
TEST_F(Campaigns, AnnotationMarksAreAdviceAndCreationStoresThemPending) {
    const Record sent = record("sent@example.com");
    const Record unknown = record("unknown@example.com");
    const Record tested = record("tested@example.com");
    // History is matched by fingerprint, so these attempts need no campaign or message of their
    // own.
    past_attempt(sent.fingerprint, "sent");
    past_attempt(unknown.fingerprint, "uncertain");
    past_attempt(tested.fingerprint, "sent", NOW - 600, "test");  // tests never count
    store.suppress("*@blocked.example");
    // This record is broken before annotation and has no fingerprint to look up. It must come
    // through with its own status and reason.
    Record invalid = record("broken@example.com");
    invalid.status = "invalid";
    invalid.reason = "Brak adresu e-mail.";
    invalid.fingerprint.clear();

    std::vector<Record> records = {record("anyone@blocked.example"), sent, unknown, tested,
                                   invalid};
    store.annotate(records);
    // Same order as records: each entry is compared by index with the record at that place.
    const std::vector<std::pair<QString, QString>> expected = {
        {"excluded", "Adres lub domena na liście wykluczeń."},
        {"duplicate", "Identyczna wiadomość została wysłana."},
        {"held", "Wcześniejsza wysyłka ma nieznany wynik. Sprawdź historię."},
        {"pending", ""},
        {"invalid", "Brak adresu e-mail."}};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].status, expected[i].first) << i;
        EXPECT_EQ(records[i].reason, expected[i].second) << i;
    }

    const qint64 cid = campaign_of(records, open_schedule(), false);
    const auto stored = store.messages(cid);
    ASSERT_EQ(stored.size(), 5u);
    // The first four lose both mark and reason on creation, even the excluded address and the
    // duplicate.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(stored[i].status, "pending") << i;
        EXPECT_EQ(stored[i].reason, "") << i;
    }
    // An invalid record is kept rather than dropped, so the user can still see why it will not be
    // sent.
    EXPECT_EQ(stored[4].status, "invalid");
    EXPECT_EQ(stored[4].reason, "Brak adresu e-mail.");

    const auto unfinished = store.unfinished_campaigns();
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(unfinished[0].total, 5);
    // The invalid message counts in the total but not as remaining: 5 - 1 = 4.
    EXPECT_EQ(unfinished[0].remaining, 4);
    EXPECT_EQ(unfinished[0].campaign.account, account());
}

// A list longer than the history reads the history at once, a shorter one searches it per
// message; both must settle on the newest attempt that holds the message.
TEST_F(Campaigns, AnnotationFollowsTheNewestHoldingAttemptHoweverTheHistoryIsRead) {
    // A failed attempt holds nothing, so "sent, failed" is still a duplicate and "failed, failed"
    // is free. Among holding attempts the later one decides: "uncertain, sent" gives duplicate,
    // while "sent, inflight" gives held.
    const struct {
        const char* email;
        std::vector<const char*> attempts;  // oldest first
        const char* status;
    } cases[] = {
        {"sent-then-failed@example.com", {"sent", "failed"}, "duplicate"},
        {"uncertain-then-sent@example.com", {"uncertain", "sent"}, "duplicate"},
        {"sent-then-inflight@example.com", {"sent", "inflight"}, "held"},
        {"failed-only@example.com", {"failed", "failed"}, "pending"},
    };
    std::vector<Record> list;
    for (const auto& c : cases) {
        list.push_back(record(c.email));
        for (const char* status : c.attempts)
            past_attempt(list.back().fingerprint, status);
    }
    // The four cases add 8 attempts in all. Twelve new addresses bring the list to 16 records,
    // which puts it on the side where the whole history is read.
    for (int i = 0; i < 12; ++i)
        list.push_back(record(QStringLiteral("nowy%1@example.com").arg(i)));
    ASSERT_GT(list.size(), 8u);  // more records than attempts: the history is read at once
    // Annotating a copy keeps list unmarked, so the single-record calls below start from fresh
    // records.
    std::vector<Record> at_once = list;
    store.annotate(at_once);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].email);
        EXPECT_EQ(at_once[i].status, cases[i].status);
        std::vector<Record> one = {list[i]};  // fewer records than attempts: searched
        EXPECT_EQ(store.annotate(one)[0].status, cases[i].status);
    }
    // The extra addresses have no history and must not pick up a mark from their neighbours in the
    // list.
    for (std::size_t i = std::size(cases); i < list.size(); ++i)
        EXPECT_EQ(at_once[i].status, "pending");
}

// Creates a campaign from a record with unusual values in many fields and reads it back twice:
// through the store's own types, and as raw column text, since the stored form matters to whatever
// else reads the database.
TEST_F(Campaigns, CreationKeepsEveryFieldOfTheRecordAndFixesOneMessageIdPerMessage) {
    Record r = record("ala@example.com", "Zażółć", 1234.5);
    r.line = 7;
    r.headers.set("Reply-To", "biuro@example.com");
    r.headers.set("List-Unsubscribe", "<mailto:wypisz@example.com>");
    // The source mixes non-ASCII keys and values with a boolean, so a change of key order, type or
    // encoding would show in the comparisons below.
    r.source =
        RecordSource(Json{{"imię", "Łucja"}, {"email", "ala@example.com"}, {"_html", false}});
    Json descriptor = account();
    descriptor["name"] = "Zespół";
    // The spaces around the name are trimmed before it is stored, as the check for "Wiosna" shows.
    const qint64 cid = store.create_campaign("  Wiosna  ", descriptor, open_schedule(),
                                             {r, record("b@example.com")});

    const Campaign campaign = store.campaign(cid);
    EXPECT_EQ(campaign.name, "Wiosna");
    EXPECT_EQ(campaign.state, "ready");
    EXPECT_EQ(campaign.note, "");
    EXPECT_FALSE(campaign.completed_at);
    EXPECT_EQ(campaign.account, descriptor);
    EXPECT_EQ(campaign.schedule, open_schedule());

    const Record stored = store.messages(cid).at(0);
    EXPECT_EQ(stored.line, 7);
    EXPECT_EQ(stored.subject, "Zażółć");
    EXPECT_EQ(stored.html, r.html);
    EXPECT_EQ(stored.headers, r.headers);
    EXPECT_EQ(stored.source.text(), r.source.text());
    EXPECT_EQ(stored.fingerprint, r.fingerprint);
    EXPECT_EQ(stored.send_after, 1234.5);
    EXPECT_EQ(stored.campaign_id, cid);
    EXPECT_EQ(stored.attempts, 0);
    // The flag comes from "_html" in the source, which is false here.
    EXPECT_FALSE(stored.is_html());
    // The expected form is three groups of digits joined by dots, at example.com, in angle
    // brackets. The id is stored with the message, so it is the same each time the message is
    // read.
    EXPECT_TRUE(QRegularExpression(R"(^<\d+\.\d+\.\d+@example\.com>$)")
                    .match(stored.rfc_message_id)
                    .hasMatch())
        << stored.rfc_message_id.toStdString();
    // Two messages of the same campaign must not share an id, even when created in one call.
    EXPECT_NE(stored.rfc_message_id, store.messages(cid).at(1).rfc_message_id);

    // The documented column forms: descriptor, schedule and headers escaped, source as UTF-8.
    EXPECT_EQ(
        text("SELECT account FROM campaigns"),
        R"({"kind":"smtp","email":"nadawca@example.com","vault_key":"smtp:x","name":"Zesp\u00f3\u0142"})");
    EXPECT_EQ(
        text("SELECT schedule FROM campaigns"),
        R"({"hourly":1000,"daily":10000,"start":"00:00","end":"23:59","days":[0,1,2,3,4,5,6],"zone":"UTC","jitter":false})");
    EXPECT_EQ(text("SELECT source FROM messages WHERE line = 7"),
              R"({"imię":"Łucja","email":"ala@example.com","_html":false})");
}

// Reading must depend on the meaning of the stored JSON and not on its exact text. The raw update
// uses other spacing, another key order, absent keys and an escaped letter.
TEST_F(Campaigns, ColumnsWrittenByAnEarlierBuildReadTolerantly) {
    const qint64 cid = campaign_of({record("a@example.com")}, open_schedule(), false);
    sql(R"sql(UPDATE campaigns SET schedule = '{ "zone" : "UTC", "jitter": false,
                  "days": [5, 6], "hourly": 3 }', account = '{"email": "nadawca@example.com",
                  "kind": "smtp"}';
              UPDATE messages SET headers = '{ "Reply-To" : "x@example.com" }',
                  source = '{"_html": true, "x": "\u0105"}')sql");
    const Campaign campaign = store.campaign(cid);
    EXPECT_EQ(campaign.schedule.hourly, 3);
    // The stored schedule has no "daily" key, so the value falls back to the default of 50 instead
    // of making the row unreadable.
    EXPECT_EQ(campaign.schedule.daily, 50);
    EXPECT_EQ(campaign.schedule.days, (std::vector<int>{5, 6}));
    EXPECT_EQ(campaign.account["kind"], "smtp");
    const Record message = store.messages(cid).at(0);
    EXPECT_EQ(message.headers.value("Reply-To"), "x@example.com");
    EXPECT_EQ(message.source.json()["x"], "ą");
}

// Creation checks the schedule first, then the account, then the name, and reports only the first
// problem. Whichever check refuses, no campaign or message row may remain.
TEST_F(Campaigns, CreationRefusalsComeInOrderAndLeaveNothing) {
    Schedule bad = open_schedule();
    bad.hourly = 0;
    struct Case {
        Schedule schedule;
        Json account;
        QString name;
        QString message;
    };
    // The first case breaks all three rules and must report the limits. The second has a valid
    // schedule but a missing account and an empty name. The last is wrong only in its name, which
    // is empty once trimmed.
    const std::vector<Case> cases = {
        {bad, Json::object(), "", "Limity: 1–1000/h i 1–10 000/dzień."},
        {open_schedule(), Json::object(), "", ""},  // the address rule's own sentence
        {open_schedule(), account("nie-adres"), "Nazwa", ""},
        {open_schedule(), account(), " \t ", "Podaj nazwę kampanii."},
    };
    for (const Case& c : cases) {
        const QString message = refusal([&] {
            store.create_campaign(c.name, c.account, c.schedule, {record("a@example.com")});
        });
        // An empty expected message stands for any refusal with some text, because the wording
        // belongs to the address check.
        if (c.message.isEmpty())
            EXPECT_FALSE(message.isEmpty());
        else
            EXPECT_EQ(message, c.message);
    }
    EXPECT_TRUE(store.campaigns().empty());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM messages"), 0);
}

TEST_F(Campaigns, StateRefusals) {
    // This campaign is started by campaign_of and stays running through the first group of cases.
    // The others are created unstarted, since only one may run at a time.
    const qint64 first = campaign_of({record("a@example.com")});
    const qint64 paused = campaign_of({record("b@example.com")}, open_schedule(), false);
    const qint64 uncertain = campaign_of({record("c@example.com")}, open_schedule(), false);
    // Raw SQL puts the messages straight into the status each refusal depends on, without
    // reserving or finishing anything.
    sql(QStringLiteral("UPDATE messages SET status = 'uncertain' WHERE campaign_id = %1")
            .arg(uncertain));
    const qint64 inflight = campaign_of({record("d@example.com")}, open_schedule(), false);
    sql(QStringLiteral("UPDATE messages SET status = 'inflight' WHERE campaign_id = %1")
            .arg(inflight));
    // Ends with one failed and one sent message: nothing is queued, but there is something to
    // retry. That is what separates its refusal from the one for the campaign where everything was
    // sent.
    const qint64 failed =
        campaign_of({record("e@example.com"), record("f@example.com")}, open_schedule(), false);
    sql(QStringLiteral(
            "UPDATE messages SET status = CASE WHEN line = 2 AND email = 'e@example.com' "
            "THEN 'failed' ELSE 'sent' END WHERE campaign_id = %1")
            .arg(failed));
    const qint64 done = campaign_of({record("g@example.com")}, open_schedule(), false);
    sql(QStringLiteral("UPDATE messages SET status = 'sent' WHERE campaign_id = %1").arg(done));

    struct Case {
        qint64 cid;
        QString state;
        QString message;
    };
    // These need the first campaign to be running: the last case is refused only because another
    // campaign already runs. The other two are refused for an unknown state word and an unknown
    // id.
    const std::vector<Case> cases = {
        {first, "przerwany", "Nieznany stan kampanii."},
        {9999, "paused", "Nie znaleziono kampanii."},
        {paused, "running", "Najpierw wstrzymaj aktualną kampanię."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal([&] { store.state(c.cid, c.state, "x"); }), c.message) << c.cid;

    // With nothing running any more, the refusals that follow can only come from the messages of
    // the campaign itself.
    store.state(first, "paused", "Pauza.");
    const std::vector<Case> alone = {
        {uncertain, "running", "Najpierw rozstrzygnij niepewne wysyłki w Historii."},
        {inflight, "running", "Najpierw rozstrzygnij niepewne wysyłki w Historii."},
        {failed, "running",
         "Brak wiadomości w kolejce. Użyj „Ponów błędy”, aby świadomie przywrócić błędne rekordy."},
        {done, "running", "Kampania została już zakończona i nie ma wiadomości do wznowienia."},
    };
    for (const Case& c : alone)
        EXPECT_EQ(refusal([&] { store.state(c.cid, c.state, "x"); }), c.message) << c.cid;
    // A refused change must not write the state first and complain afterwards.
    for (const Case& c : alone)
        EXPECT_EQ(store.campaign(c.cid).state, "ready");
}

// Follows one campaign through its states. Completing sets the completion time, stopping keeps it,
// and running again clears it.
TEST_F(Campaigns, StateTransitionsWriteTheNoteAndCompletionTime) {
    const qint64 cid = campaign_of({record("a@example.com")}, open_schedule(), false);
    store.state(cid, "running", "Start");
    // The running campaign may be set running again: only its note changes.
    store.state(cid, "running", "Wznowiono");
    EXPECT_EQ(store.campaign(cid).note, "Wznowiono");
    EXPECT_EQ(store.campaign(cid).state, "running");

    store.state(cid, "completed");
    const auto completed_at = store.campaign(cid).completed_at;
    ASSERT_TRUE(completed_at);
    // state() is given no time here, so the value is compared with the real clock, leaving a
    // minute for a slow machine.
    EXPECT_NEAR(*completed_at, QDateTime::currentSecsSinceEpoch(), 60);
    store.state(cid, "stopped", "Stop");
    EXPECT_EQ(store.campaign(cid).completed_at, completed_at);  // other states leave it
    EXPECT_EQ(store.campaign(cid).note, "Stop");
    store.state(cid, "running");
    EXPECT_FALSE(store.campaign(cid).completed_at);
    // The restarted campaign is again the one active() reports, just as after a first start.
    EXPECT_EQ(store.active(), cid);
}

// active() gives nothing when no campaign runs, and pause_all() changes only campaigns that are
// running, however many there are.
TEST_F(Campaigns, ActiveAndPauseAll) {
    EXPECT_FALSE(store.active());
    const qint64 a = campaign_of({record("a@example.com")}, open_schedule(), false);
    const qint64 b = campaign_of({record("b@example.com")}, open_schedule(), false);
    const qint64 c = campaign_of({record("c@example.com")}, open_schedule(), false);
    // Against the rules, but a file may hold it: the lowest id wins.
    sql(QStringLiteral(
            "UPDATE campaigns SET state = 'running', completed_at = 5 WHERE id IN (%1, %2)")
            .arg(b)
            .arg(c));
    // Both b and c are running; b was created first and has the lower id.
    EXPECT_EQ(store.active(), b);
    store.pause_all();
    for (qint64 id : {b, c}) {
        EXPECT_EQ(store.campaign(id).state, "paused");
        EXPECT_EQ(store.campaign(id).note, "Wysyłka wstrzymana.");
        // Pausing leaves the completion time alone, so the odd value 5 written above is still
        // there.
        EXPECT_EQ(store.campaign(id).completed_at, 5.0);
    }
    // Campaign a was never started and must not be turned into a paused one.
    EXPECT_EQ(store.campaign(a).state, "ready");
    EXPECT_FALSE(store.active());
}

// Gives each rescheduling test one unstarted campaign with a single pending message, so that a
// schedule change is allowed unless the test itself puts something in the way.
class Reschedule : public StoreFixture {
  protected:
    // Can call campaign_of in its initializer because the base fixture is constructed before the
    // members of this class.
    qint64 cid = campaign_of({record("a@example.com")}, open_schedule(), false);
    // Reads when the account may send next. The row is keyed by account address, not by campaign.
    double pace() const {
        return text("SELECT next_at FROM pace WHERE account = 'nadawca@example.com'").toDouble();
    }
};

// With no attempts for the account there is nothing to space the next message from, so the old row
// is deleted rather than recalculated. The 1e12 in it would otherwise hold back the queue.
TEST_F(Reschedule, WithoutAttemptsThePacingRowGoes) {
    sql("INSERT INTO pace VALUES('nadawca@example.com', 1e12)");
    // Gives the campaign a completion time so the test can see that rescheduling clears it.
    sql(QStringLiteral("UPDATE campaigns SET completed_at = 1 WHERE id = %1").arg(cid));
    store.update_schedule(cid, open_schedule(7), NOW);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pace"), 0);
    const Campaign campaign = store.campaign(cid);
    EXPECT_EQ(campaign.schedule.hourly, 7);
    // Rescheduling does not start the campaign; the note asks the user to resume it.
    EXPECT_EQ(campaign.state, "ready");
    EXPECT_FALSE(campaign.completed_at);
    EXPECT_EQ(campaign.note,
              "Zmieniono tempo lub harmonogram. Kliknij „Wznów”, aby kontynuować tę "
              "samą kolejkę.");
}

// The next sending time is the latest attempt plus the interval of the new hourly limit, whatever
// the row held before.
TEST_F(Reschedule, PacingFollowsTheLatestAttemptAtTheNewPace) {
    sql("INSERT INTO pace VALUES('nadawca@example.com', 1e12)");
    past_attempt("x", "sent", NOW - 7200);
    past_attempt("y", "failed", NOW - 600, "test");  // any kind counts
    store.update_schedule(cid, open_schedule(2), NOW);
    // Two an hour means one every 3600 / 2 = 1800 seconds. Counted from the attempt at NOW - 600
    // this gives NOW + 1200; the attempt two hours old plays no part.
    EXPECT_DOUBLE_EQ(pace(), NOW - 600 + 1800);
    // Never earlier than now.
    store.update_schedule(cid, open_schedule(1000), NOW);
    // A thousand an hour means 3.6 seconds, and NOW - 600 + 3.6 is already past, so the result is
    // raised to NOW.
    EXPECT_DOUBLE_EQ(pace(), NOW);
}

// Goes through the refusals one at a time, removing the cause of one before setting up the next:
// schedule, missing campaign, running campaign, unsettled message, and finally an empty queue.
TEST_F(Reschedule, Refusals) {
    Schedule bad = open_schedule();
    bad.days = {};
    EXPECT_EQ(refusal([&] { store.update_schedule(cid, bad, NOW); }),
              "Wybierz co najmniej jeden dzień tygodnia.");
    EXPECT_EQ(refusal([&] { store.update_schedule(cid + 1, open_schedule(), NOW); }),
              "Nie znaleziono kampanii.");
    store.state(cid, "running");
    EXPECT_EQ(refusal([&] { store.update_schedule(cid, open_schedule(), NOW); }),
              "Najpierw wstrzymaj kampanię, a potem zmień tempo lub harmonogram.");
    store.state(cid, "paused");
    for (const char* status : {"inflight", "uncertain"}) {
        // No WHERE is needed, as the fixture's campaign holds the only message.
        sql(QStringLiteral("UPDATE messages SET status = '%1'").arg(status));
        EXPECT_EQ(refusal([&] { store.update_schedule(cid, open_schedule(), NOW); }),
                  "Najpierw rozstrzygnij rozpoczętą lub niepewną wysyłkę.");
    }
    sql("UPDATE messages SET status = 'sent'");
    EXPECT_EQ(refusal([&] { store.update_schedule(cid, open_schedule(5), NOW); }),
              "Ta kampania nie ma już wiadomości oczekujących na wysyłkę.");
    // The last refused call asked for 5 an hour. Finding the first schedule unchanged shows that
    // none of the refusals wrote anything.
    EXPECT_EQ(store.campaign(cid).schedule, open_schedule());
}

// Deletion removes the campaign and its messages but keeps the attempts, which hold their own copy
// of the fingerprint and campaign name. Without them, sending the same message again would no
// longer be noticed.
TEST_F(Campaigns, DeletionKeepsTheHistoryAndItsDuplicateProtection) {
    const Record r = record("a@example.com");
    const qint64 cid = campaign_of({r, record("b@example.com")});
    // The first message in the queue is r, so the attempt carries the fingerprint that is
    // annotated again at the end.
    const Reservation reserved = store.reserve(NOW, cid);
    ASSERT_TRUE(reserved);
    store.finish(*reserved.attempt_id, "sent", "", "id-1", NOW);
    // A running campaign refuses deletion, so it has to be paused first.
    store.state(cid, "paused");

    // Returns the name of the deleted campaign, which could not be looked up after the call.
    EXPECT_EQ(store.delete_campaign(cid), "Kampania");
    EXPECT_TRUE(store.messages(cid).empty());
    EXPECT_EQ(refusal([&] { store.campaign(cid); }), "Nie znaleziono kampanii.");
    // The attempt stays but no longer points to a message; IFNULL makes the missing link visible
    // as text.
    EXPECT_EQ(text("SELECT IFNULL(message_id, 'NULL') || ' ' || status FROM attempts"),
              "NULL sent");
    EXPECT_EQ(store.history().at(0).campaign, "Kampania");  // still says whose it was

    std::vector<Record> again = {r};
    // The mark now rests on the attempt's fingerprint alone, since the message it came from is
    // gone.
    EXPECT_EQ(store.annotate(again)[0].status, "duplicate");
}

// A campaign can be deleted only when it exists, is not running and has no message with an
// unsettled outcome. Deleting during an open attempt would remove the message whose result is
// still awaited.
TEST_F(Campaigns, DeletionRefusals) {
    const qint64 cid = campaign_of({record("a@example.com")});
    EXPECT_EQ(refusal([&] { store.delete_campaign(cid + 1); }), "Nie znaleziono kampanii.");
    EXPECT_EQ(refusal([&] { store.delete_campaign(cid); }), "Najpierw wstrzymaj kampanię.");
    store.state(cid, "stopped");
    for (const char* status : {"inflight", "uncertain"}) {
        sql(QStringLiteral("UPDATE messages SET status = '%1'").arg(status));
        EXPECT_EQ(refusal([&] { store.delete_campaign(cid); }),
                  "Najpierw rozstrzygnij rozpoczęte lub niepewne wysyłki w Historii.");
    }
    // None of the refusals, including the two met after stopping, may have removed the message.
    EXPECT_EQ(store.messages(cid).size(), 1u);
}

// A campaign is offered when its state is not completed and at least one message is still to be
// sent, in progress or of unknown outcome. Messages that are sent, failed, invalid, excluded or
// duplicate give no reason to return to it.
TEST_F(Campaigns, UnfinishedCampaignsAreThoseWithWorkOrAnUnknownOutcome) {
    struct Case {
        QString state;
        std::vector<const char*> statuses;
        bool offered;
    };
    // The completed campaign is left out despite its pending message, and the ready one without
    // messages has nothing to offer. In "retry, invalid" it is the retry alone that counts.
    const std::vector<Case> cases = {
        {"stopped", {"sent", "failed"}, false},
        {"paused", {"sent", "uncertain"}, true},
        {"ready", {"pending"}, true},
        {"running", {"inflight", "sent"}, true},
        {"paused", {"retry", "invalid"}, true},
        {"completed", {"pending"}, false},
        {"ready", {}, false},
        {"paused", {"sent", "failed", "invalid", "excluded", "duplicate"}, false},
    };
    std::vector<qint64> offered;
    for (const Case& c : cases) {
        std::vector<Record> records;
        for (size_t i = 0; i < c.statuses.size(); ++i)
            records.push_back(record(QStringLiteral("m%1@example.com").arg(i)));
        const qint64 cid = campaign_of(records, open_schedule(), false);
        // Used as an offset from the first id: the messages of one campaign get consecutive ids in
        // the order of the records, so each status lands on its own message.
        int line = 0;
        for (const char* status : c.statuses)
            sql(QStringLiteral("UPDATE messages SET status = '%1' WHERE id = %2")
                    .arg(status)
                    .arg(first_message(cid) + line++));
        // Writing the state directly avoids the rules of state(), which would refuse several of
        // these combinations.
        sql(QStringLiteral("UPDATE campaigns SET state = '%1' WHERE id = %2")
                .arg(c.state)
                .arg(cid));
        // Inserting at the front builds the expected order, newest campaign first.
        if (c.offered)
            offered.insert(offered.begin(), cid);
    }
    std::vector<qint64> ids;
    for (const auto& entry : store.unfinished_campaigns())
        ids.push_back(entry.campaign.id);
    EXPECT_EQ(ids, offered);

    // Of the four offered campaigns the oldest comes last, which is the second case in the table.
    const auto second = store.unfinished_campaigns().back();  // paused, sent + uncertain
    EXPECT_EQ(second.total, 2);
    EXPECT_EQ(second.sent, 1);
    // An uncertain message is not remaining work: it waits for the user's decision, not for its
    // turn. The campaign is listed because of it all the same.
    EXPECT_EQ(second.remaining, 0);
    EXPECT_EQ(second.uncertain, 1);
}

}  // namespace
}  // namespace tellvane::testing

namespace tellvane::testing {
namespace {

// The revision is a cheap sign that a campaign's messages may have changed. It must move for
// writes through the store and for raw SQL alike, or a reader comparing revisions would keep
// showing old rows.
TEST_F(Campaigns, RevisionMovesWithEveryChangeToAMessageWhoeverWritesIt) {
    const qint64 cid = campaign_of({record("a@example.com"), record("b@example.com")});
    const qint64 other = campaign_of({record("c@example.com")}, open_schedule(), false);
    const qint64 start = store.campaign_revision(cid);
    EXPECT_EQ(store.campaign_revision(cid), start);  // reading changes nothing
    store.state(cid, "paused");                      // the campaign's row is not its messages
    EXPECT_EQ(store.campaign_revision(cid), start);

    // Reserving needs a running campaign, and the pause above had stopped it.
    store.state(cid, "running");
    const Reservation reserved = store.reserve(NOW, cid);
    ASSERT_TRUE(reserved);
    const qint64 reserved_at = store.campaign_revision(cid);
    // Reserving changes the message's status, so the revision moves already here and again when
    // the attempt is finished.
    EXPECT_NE(reserved_at, start);
    store.finish(*reserved.attempt_id, "sent", "", "id-1", NOW);
    EXPECT_NE(store.campaign_revision(cid), reserved_at);
    // A writer that knows nothing of revisions, as an older build.
    const qint64 before_raw = store.campaign_revision(cid);
    sql(QStringLiteral("UPDATE messages SET reason = 'x' WHERE campaign_id = %1").arg(cid));
    EXPECT_NE(store.campaign_revision(cid), before_raw);

    // Creating messages does not move the revision. A campaign whose messages were never changed
    // reads as 0 and is absent from the map, so callers must treat a missing entry as 0.
    EXPECT_EQ(store.campaign_revision(other), 0);
    const QHash<qint64, qint64> all = store.campaign_revisions();
    EXPECT_EQ(all.value(cid), store.campaign_revision(cid));
    EXPECT_FALSE(all.contains(other));

    store.state(cid, "stopped");
    store.delete_campaign(cid);
    // The entry goes with the campaign and does not pile up after deletions.
    EXPECT_FALSE(store.campaign_revisions().contains(cid));
}

// A page that keeps what it showed reads only what changed; whenever that cannot be told
// exactly, it is told to read everything again.
TEST_F(Campaigns, ChangesSinceAViewAreExactOrDeclaredIncomplete) {
    const qint64 cid =
        campaign_of({record("a@example.com"), record("b@example.com"), record("c@example.com")});
    const qint64 other =
        campaign_of({record("d@example.com"), record("e@example.com")}, open_schedule(), false);
    // The view holds only the first two messages, but its counts cover all three. Its since value
    // marks the point from which later changes are asked for.
    const Store::MessagesView view = store.messages_view(cid, 2);  // the table shows two
    ASSERT_EQ(view.first.size(), 2u);
    EXPECT_EQ(view.by_status.value("pending"), 3);
    // The highest id in the table: changed messages beyond it are counted but not returned.
    const qint64 shown_up_to = view.first.back().id;

    Store::MessageChanges changes = store.message_changes(cid, view.since, shown_up_to, 10);
    EXPECT_TRUE(changes.complete);  // nothing new
    EXPECT_TRUE(changes.changed.empty());
    EXPECT_TRUE(changes.status_delta.isEmpty());

    // Sent: the first message, and the third, which the table does not show; another campaign
    // moves too.
    const qint64 first = first_message(cid);
    for (const qint64 id : {first, first + 2})
        sql(QStringLiteral("UPDATE messages SET status = 'sent' WHERE id = %1").arg(id));
    sql(QStringLiteral("UPDATE messages SET status = 'failed' WHERE campaign_id = %1").arg(other));
    // Both sent messages move the counts, +2 sent and -2 pending, but only the first is returned
    // because the third lies beyond shown_up_to.
    changes = store.message_changes(cid, view.since, shown_up_to, 10);
    ASSERT_TRUE(changes.complete);
    EXPECT_EQ(changes.status_delta.value("sent"), 2);
    EXPECT_EQ(changes.status_delta.value("pending"), -2);
    // The failures belong to the other campaign and must not leak into these counts.
    EXPECT_EQ(changes.status_delta.value("failed"), 0);
    ASSERT_EQ(changes.changed.size(), 1u);
    EXPECT_EQ(changes.changed[0].id, first);
    EXPECT_EQ(changes.changed[0].status, "sent");
    // Asking again from the new since value gives nothing, so no change is applied twice.
    EXPECT_TRUE(store.message_changes(cid, changes.since, shown_up_to, 10).changed.empty());

    // More changed than is worth following one by one.
    EXPECT_FALSE(store.message_changes(cid, view.since, shown_up_to, 0).complete);
    // The log forgets its oldest changes: a reader from before them reads everything again.
    QString many = "BEGIN;";
    // The other campaign has two messages, so this makes 5001 * 2 = 10,002 row changes. They push
    // the earlier changes of the watched campaign out of the log, although it has not changed
    // since.
    for (int i = 0; i < 5001; ++i)
        many +=
            QStringLiteral("UPDATE messages SET attempts = attempts + 1 WHERE campaign_id = %1;")
                .arg(other);
    // A single transaction spares 5001 separate commits, which would make the test very slow.
    sql(many + "COMMIT;");
    EXPECT_FALSE(store.message_changes(cid, view.since, shown_up_to, 10).complete);
    const Store::MessagesView again = store.messages_view(cid, 2);
    EXPECT_EQ(again.by_status.value("sent"), 2);
    // A fresh view starts from a point the log still covers, so following changes works again.
    EXPECT_TRUE(store.message_changes(cid, again.since, shown_up_to, 10).complete);
}

// The creation stopped at each point a user can reach: before it starts, while messages go in,
// after the last one; and a stop once it is committed, which is refused.
TEST_F(Campaigns, CancelledCreationLeavesNothingAndALateCancelIsRefused) {
    const std::vector<Record> records = {record("a@example.com"), record("b@example.com"),
                                         record("c@example.com")};
    struct Case {
        long long cancel_after;  // messages stored when the stop comes; -1: no stop
        bool kept;
    };
    // With three records, 0 stops before the call, 2 between messages and 3 after the last one but
    // before the commit. The value -1 never equals the number done, so that run finishes.
    for (const Case c : {Case{0, false}, Case{2, false}, Case{3, false}, Case{-1, true}}) {
        Progress progress;
        bool refused = false;
        // Called as creation advances. cancel() returns false when it comes too late, so refused
        // records whether a stop in the middle was turned down.
        progress.on_step = [&] {
            if (progress.done() == c.cancel_after)
                refused = !progress.cancel();
        };
        // Cancels before creation is even called, so this case does not depend on a step being
        // reported at zero.
        if (c.cancel_after == 0)
            progress.cancel();
        // Stays empty when Cancelled is thrown, which is how the checks below tell a stopped
        // creation from a finished one.
        std::optional<qint64> cid;
        try {
            cid = store.create_campaign("Kampania", account(), open_schedule(), records, &progress);
        } catch (const Cancelled&) {
        }
        EXPECT_EQ(cid.has_value(), c.kept) << c.cancel_after;
        EXPECT_FALSE(refused) << "a stop after the last message still comes before the commit";
        if (cid) {
            // Stopping now is too late: the campaign is committed whole.
            EXPECT_FALSE(progress.cancel());
            EXPECT_EQ(store.messages(*cid).size(), records.size());
            // Clears the finished campaign, so the same checks for empty tables hold for every
            // case and the next one starts clean.
            store.delete_campaign(*cid);
        }
        EXPECT_TRUE(store.campaigns().empty()) << c.cancel_after;
        EXPECT_EQ(integer("SELECT COUNT(*) FROM messages"), 0);
    }
}

}  // namespace
}  // namespace tellvane::testing
