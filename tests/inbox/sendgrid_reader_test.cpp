// Reading SendGrid's suppression lists with the account's key, against the HTTPS peer playing
// SendGrid: the campaign goes out through the mail-send API, and what SendGrid learnt about it
// comes back as entries of its lists, each made a report matched by address.

#include "inbox/sendgrid_reader.h"

#include "core/errors.h"
#include "inbox/inbox_texts.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"

#include "web_mailbox.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

using testing::HttpsPeer;
using testing::requests_to;

const char* const KEY = "SG.klucz";
const char* const DEAD = "nikt@klient.pl";
const char* const BLOCKED = "blok@klient.pl";
const char* const COMPLAINING = "skarga@klient.pl";
const char* const LEAVING = "wypis@klient.pl";

Json sendgrid() {
    return {{"routes",
             {{{"method", "POST"},
               {"path", "/v3/mail/send"},
               {"status", 202},
               {"headers", {{"X-Message-Id", "sg-1"}}}}}},
            {"sendgrid", {{"key", KEY}}}};
}

// Added to a list `minutes` ago.
Json entry(const char* email, double minutes, const char* status = nullptr,
           const char* reason = nullptr) {
    Json e = {{"created", static_cast<qint64>(system_clock_seconds() - minutes * 60)},
              {"email", email}};
    if (status)
        e["status"] = status;
    if (reason)
        e["reason"] = reason;
    return e;
}

class SendGridReaderTest : public testing::WebMailboxTest {
  protected:
    SendGridReaderTest() : WebMailboxTest(sendgrid(), KIND_SENDGRID) {}

    void SetUp() override {
        vault.put("sendgrid:jan@firma.pl", sendgrid_credentials(KEY));
        endpoints.sendgrid_api = peer.url();
    }

    InboxScan read() {
        return SendGridReader(store, vault, {}, pages_of_two(), endpoints)
            .read(account, system_clock_seconds());
    }
};

// Each list's entries become their kind with SendGrid's status and reason: the dead address,
// the complaint and the unsubscribe are suppressed, the block only counted, and an address
// this mailbox never mailed is ignored. The lists are paged and read with the key, by GET
// alone; read again, nothing is new.
TEST_F(SendGridReaderTest, TurnsTheSuppressionListsIntoReportsOfTheAddressesItMailed) {
    const qint64 cid = send({DEAD, BLOCKED, COMPLAINING, LEAVING});
    ASSERT_EQ(store.status_counts(cid).value("sent"), 4);
    peer.script_more({{"sendgrid",
                       {{"key", KEY},
                        {"bounces",
                         {entry(DEAD, 30, "5.1.1",
                                "550 5.1.1 The email account that you tried to reach "
                                "does not exist."),
                          entry("obcy@klient.pl", 20, "5.1.1", "550 No such user"),
                          entry("inny@klient.pl", 10, "5.1.1", "550 No such user")}},
                        {"blocks", {entry(BLOCKED, 25, "4.0.0", "554 Message rejected as spam")}},
                        {"spam_reports", {entry(COMPLAINING, 15)}},
                        {"unsubscribes", {entry(LEAVING, 5)}}}}});

    const InboxScan scan = read();

    EXPECT_EQ(scan.read, 6);
    EXPECT_EQ(scan.batch.recorded, 4);
    EXPECT_EQ(scan.batch.ignored, 2);
    EXPECT_EQ(store.inbox_counts(cid), (QHash<QString, int>{{FINDING_HARD_BOUNCE, 1},
                                                            {FINDING_SOFT_BOUNCE, 1},
                                                            {FINDING_COMPLAINT, 1},
                                                            {FINDING_UNSUBSCRIBE, 1}}));
    const QStringList listed = store.suppressions();
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()),
              (QSet<QString>{DEAD, COMPLAINING, LEAVING}));
    QString reason;
    for (const SuppressionEntry& e : store.suppression_entries())
        reason = e.pattern == DEAD ? e.reason : reason;
    EXPECT_EQ(reason,
              "Odbicie: 550 5.1.1 The email account that you tried to reach does not exist.");
    const auto lists = requests_to(peer, "/v3/suppression/");
    for (const auto& request : lists) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Authorization"), QString("Bearer ") + KEY);
    }
    EXPECT_EQ(lists.size(), 5u);  // the bounces in two pages, the others in one
    EXPECT_TRUE(lists[1].path.contains("&offset=2")) << lists[1].path.toStdString();

    const InboxScan again = read();
    EXPECT_EQ(again.read, 0);
    EXPECT_EQ(again.batch.recorded, 0);
}

// A key that may send but not read the lists gets its own sentence, as does a key SendGrid
// refuses; nothing is recorded, and the key still sends.
TEST_F(SendGridReaderTest, AKeyWithoutThePermissionIsToldSoAndStillSends) {
    const qint64 cid = send({DEAD});
    const auto failure = [&] {
        try {
            read();
        } catch (const SendError& e) {
            return e.kind + ": " + e.message;
        }
        return QStringLiteral("(no SendError)");
    };
    peer.script_more(
        {{"sendgrid", {{"key", KEY}, {"forbidden", true}, {"bounces", {entry(DEAD, 30)}}}}});
    EXPECT_EQ(failure(), "auth: " + INBOX_SENDGRID_NO_PERMISSION);
    peer.script_more({{"sendgrid", {{"key", "SG.inny"}, {"bounces", {entry(DEAD, 30)}}}}});
    EXPECT_EQ(failure(), "auth: " + INBOX_SENDGRID_KEY_REFUSED);
    vault.remove("sendgrid:jan@firma.pl");
    EXPECT_EQ(failure(), "auth: " + INBOX_SENDGRID_NO_KEY);
    EXPECT_TRUE(store.inbox_counts(cid).isEmpty());

    vault.put("sendgrid:jan@firma.pl", sendgrid_credentials(KEY));
    EXPECT_EQ(store.status_counts(send({BLOCKED})).value("sent"), 1);
}

}  // namespace
}  // namespace tellvane
