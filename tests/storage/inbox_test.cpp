// What the store does with what came back: matching a report to what this mailbox sent, the
// events it keeps once, and the suppressions it adds, with their origin, and takes back.

#include "store_fixture.h"

#include <QDateTime>

namespace tellvane::testing {
namespace {

const QString OTHER_SENDER = QStringLiteral("inny@example.com");

// Noon of today (UTC): inside the open window, and within the 90 days the reading looks back.
double today_noon() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return static_cast<double>(now - now % 86400 + 43200);
}

ReceivedReport report(const QString& kind, const QStringList& ids, const QString& recipient,
                      double received, const QString& source = QStringLiteral("r1")) {
    ReceivedReport r;
    r.kind = kind;
    r.referenced_ids = ids;
    r.recipient = recipient;
    r.status = kind == QLatin1String("hard_bounce") ? "5.1.1" : "4.2.2";
    r.diagnostic = "550 5.1.1 <" + recipient + "> User unknown";
    r.why = QStringLiteral("Raport o doręczeniu.");
    r.source_key = source;
    r.received = received;
    return r;
}

class InboxStoreTest : public StoreFixture {
  protected:
    // A campaign from `sender` whose messages to `emails` all went out; returns its id.
    qint64 sent_campaign(const QStringList& emails, const QString& sender = SENDER,
                         const QString& subject = QStringLiteral("Temat")) {
        std::vector<Record> records;
        for (const QString& email : emails)
            records.push_back(record(email, subject));
        const qint64 cid = store.create_campaign(QStringLiteral("Kampania"), account(sender),
                                                 open_schedule(), records);
        store.state(cid, QStringLiteral("running"));
        for (int i = 0; i < emails.size(); ++i) {
            const Reservation r = store.reserve(t += 10, cid);
            EXPECT_TRUE(r);
            store.finish(*r.attempt_id, QStringLiteral("sent"), {}, {}, t);
        }
        EXPECT_FALSE(store.reserve(t += 10, cid));  // completes it, so the next one may run
        return cid;
    }
    QString id_of(qint64 cid, const QString& email) const {
        const QString id = rfc_id_of(store, cid, email);
        return id.mid(1, id.size() - 2);
    }
    InboxBatch record_all(const std::vector<ReceivedReport>& reports,
                          const InboxSettings& settings = {}) const {
        InboxFolder inbox;
        inbox.account = SENDER;
        inbox.folder = QStringLiteral("INBOX");
        return store.record_inbox(inbox, reports, settings);
    }

    double t = today_noon();
};

// A report is only ever about what this mailbox sent: named by its Message-ID, or, when it
// names none, by an address it mailed. Forged and stray reports suppress nothing.
TEST_F(InboxStoreTest, MatchesWhatTheMailboxSentAndNothingElse) {
    const qint64 cid = sent_campaign({"anna@klient.pl", "jan@klient.pl", "ola@klient.pl"});
    const qint64 other = sent_campaign({"piotr@klient.pl"}, OTHER_SENDER);
    const double later = t + 100;
    struct Case {
        const char* what;
        ReceivedReport report;
        bool recorded;
        QString suppressed;
    };
    const std::vector<Case> cases = {
        {"a Message-ID we never sent, about an address we mailed",
         report("hard_bounce", {"obcy.1@gdzies.pl"}, "anna@klient.pl", later, "f1"),
         false,
         {}},
        {"an address we never mailed",
         report("hard_bounce", {}, "nikt@klient.pl", later, "f2"),
         false,
         {}},
        {"a message of another mailbox",
         report("hard_bounce", {id_of(other, "piotr@klient.pl")}, "piotr@klient.pl", later, "f3"),
         false,
         {}},
        {"a report of no interest",
         report("none", {id_of(cid, "anna@klient.pl")}, {}, later),
         false,
         {}},
        {"by Message-ID, whatever address the report gives",
         report("hard_bounce", {"obcy.2@gdzies.pl", id_of(cid, "anna@klient.pl")},
                "alias@klient.pl", later, "g1"),
         true, "anna@klient.pl"},
        {"by address alone", report("complaint", {}, "jan@klient.pl", later, "g2"), true,
         "jan@klient.pl"},
        {"a bounce naming nothing at all: shown, suppressing nothing",
         report("hard_bounce", {}, {}, later, "g3"),
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = store.suppressions();
        const InboxBatch batch = record_all({c.report});
        EXPECT_EQ(batch.recorded, c.recorded ? 1 : 0);
        QStringList expected = before;
        if (!c.suppressed.isEmpty())
            expected << c.suppressed;
        expected.sort();
        EXPECT_EQ(store.suppressions(), expected);
    }
    EXPECT_EQ(store.inbox_counts(cid), (QHash<QString, int>{{"hard_bounce", 1}, {"complaint", 1}}));
    EXPECT_TRUE(store.inbox_counts(other).isEmpty());
    const auto entries = store.suppression_entries();
    EXPECT_EQ(entries[0].origin, SUPPRESSION_BOUNCE);
    EXPECT_EQ(entries[0].reason, "Odbicie: 550 5.1.1 <alias@klient.pl> User unknown");
    EXPECT_EQ(entries[1].origin, SUPPRESSION_COMPLAINT);

    // The same reports again (a rescan, a crash before the folder's position was kept).
    const InboxBatch again = record_all({cases[4].report, cases[5].report, cases[6].report});
    EXPECT_EQ(again, (InboxBatch{0, 3, 0, 0}));
}

// The third soft bounce of an address in a row suppresses it; a reply in between starts the
// count again, and the settings can turn the suppression off.
TEST_F(InboxStoreTest, SoftBouncesCountUntilTheThresholdUnlessTheRecipientAnswers) {
    std::vector<QString> ids;
    for (const char* subject : {"Jeden", "Dwa", "Trzy", "Cztery", "Pięć"})
        ids.push_back(id_of(sent_campaign({"ola@klient.pl"}, SENDER, subject), "ola@klient.pl"));
    const auto soft = [&](int i) {
        return report("soft_bounce", {ids[static_cast<std::size_t>(i)]}, {}, t + 100 + i);
    };
    EXPECT_EQ(record_all({soft(0), soft(1)}).suppressed, 0);
    ReceivedReport reply = report("reply", {ids[1]}, {}, t + 101.5);
    EXPECT_EQ(record_all({reply, soft(2)}).suppressed, 0);  // one since the reply
    InboxSettings off;
    off.suppress_bounces = false;
    EXPECT_EQ(record_all({soft(3)}, off).suppressed, 0);
    EXPECT_TRUE(store.suppressions().isEmpty());
    EXPECT_EQ(record_all({soft(4)}).suppressed, 1);
    EXPECT_TRUE(store.suppression_entries().at(0).reason.startsWith(
        "Odbicie: 3 odbicia tymczasowe z rzędu, ostatnie: "));
}

// Taking an automatic entry off the list is the user's answer to every report received until
// then; a later report may suppress the address again. Manual and imported entries say so.
TEST_F(InboxStoreTest, RemovingAnAutomaticEntryIsRemembered) {
    const qint64 first = sent_campaign({"anna@klient.pl"});
    const qint64 second = sent_campaign({"anna@klient.pl"}, SENDER, "Inny temat");
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    record_all({report("hard_bounce", {id_of(first, "anna@klient.pl")}, {}, now - 50)});
    store.unsuppress("anna@klient.pl");
    EXPECT_EQ(record_all({report("complaint", {id_of(first, "anna@klient.pl")}, {}, now - 40)})
                  .suppressed,
              0);
    EXPECT_TRUE(store.suppressions().isEmpty());
    EXPECT_EQ(record_all({report("hard_bounce", {id_of(second, "anna@klient.pl")}, {}, now + 60)})
                  .suppressed,
              1);

    store.suppress("Jan@Klient.pl");
    store.suppress_all({"*@spam.pl"});
    QStringList origins;
    for (const SuppressionEntry& e : store.suppression_entries())
        origins << e.pattern + " " + e.origin;
    EXPECT_EQ(origins,
              (QStringList{"*@spam.pl import", "anna@klient.pl odbicie", "jan@klient.pl ręcznie"}));
}

// A recipient the server refused as unknown while sending is a hard bounce of that message.
TEST_F(InboxStoreTest, ARecipientRefusedAsUnknownIsAHardBounce) {
    const qint64 cid = campaign_of({record("nikt@klient.pl")});
    const Reservation r = store.reserve(t, cid);
    ASSERT_TRUE(r);
    store.finish(*r.attempt_id, QStringLiteral("failed"), "SMTP 550 5.1.1", {}, t);
    EXPECT_TRUE(store.record_refused_recipient(*r.attempt_id, "5.1.1",
                                               "550 5.1.1 <nikt@klient.pl> User unknown"));
    EXPECT_FALSE(store.record_refused_recipient(*r.attempt_id, "5.1.1", "again"));
    EXPECT_EQ(store.suppressions(), QStringList{"nikt@klient.pl"});
    EXPECT_EQ(store.inbox_counts(cid), (QHash<QString, int>{{"hard_bounce", 1}}));
    const InboxEvent event = store.inbox_events().at(0);
    EXPECT_EQ(event.folder, QString());
    EXPECT_EQ(event.status, "5.1.1");
    EXPECT_EQ(event.campaign_id, cid);
    EXPECT_EQ(event.campaign + " / " + event.subject, "Kampania / Temat");

    // The event outlives its campaign, whose id the next campaign may be given.
    store.state(cid, QStringLiteral("paused"));
    store.delete_campaign(cid);
    EXPECT_EQ(campaign_of({record("ktos@klient.pl")}), cid);
    EXPECT_TRUE(store.inbox_counts(cid).isEmpty());
    EXPECT_EQ(store.inbox_events().at(0).campaign_id, std::nullopt);
}

// A file from before the reading keeps its list; every old entry was made by hand.
TEST_F(InboxStoreTest, OldSuppressionsReadAsMadeByHand) {
    sql("DROP TABLE suppressions; CREATE TABLE suppressions(pattern TEXT PRIMARY KEY, "
        "created REAL NOT NULL); INSERT INTO suppressions VALUES('*@stary.pl', 5);");
    const Store reopened(store.path);
    EXPECT_EQ(reopened.suppression_entries(),
              (std::vector<SuppressionEntry>{{"*@stary.pl", SUPPRESSION_MANUAL, 5, {}}}));
    EXPECT_EQ(integer("PRAGMA user_version"), 7);
}

}  // namespace
}  // namespace tellvane::testing
