// Reading a Gmail mailbox through the Gmail API, against the HTTPS peer playing Google: the
// campaign goes out through Gmail's send method, what comes back is listed by label, each new
// message's header asked for, and only what it does not rule out fetched whole.

#include "inbox/gmail_reader.h"

#include "core/errors.h"
#include "inbox/classify.h"
#include "inbox/inbox_texts.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"

#include "reports.h"
#include "web_mailbox.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

using testing::HttpsPeer;
using testing::requests_to;

const char* const CLIENT_ID = "1234-abcd.apps.googleusercontent.com";
const char* const READ_TOKEN = "ya29.read";
const char* const DEAD = "nikt@klient.pl";
const char* const LIVE = "anna@klient.pl";

// Google's token endpoint gives the reading's grant its own token; the mailbox accepts only
// that one.
Json google() {
    return {{"routes",
             {{{"method", "POST"},
               {"path", "/token"},
               {"body_contains", "rt-read"},
               {"json", {{"access_token", READ_TOKEN}}}},
              {{"method", "POST"}, {"path", "/token"}, {"json", {{"access_token", "ya29.send"}}}},
              {{"method", "POST"},
               {"path", "/gmail/v1/users/me/messages/send"},
               {"json", {{"id", "18c0sent"}}}}}},
            {"gmail", {{"token", READ_TOKEN}, {"messages", Json::array()}}}};
}

// Received `minutes` ago, in whole seconds as Gmail's milliseconds.
Json message(const QString& id, const char* label, double minutes, const QString& mime) {
    const auto at = static_cast<qint64>(system_clock_seconds() - minutes * 60) * 1000;
    return {{"id", to_std(id)}, {"labels", {label}}, {"internalDate", at}, {"mime", to_std(mime)}};
}

class GmailReaderTest : public testing::WebMailboxTest {
  protected:
    GmailReaderTest() : WebMailboxTest(google(), KIND_GMAIL) {}

    void SetUp() override {
        vault.put("gmail:jan@firma.pl", gmail_credentials("rt-send", CLIENT_ID, "s"));
        vault.put("gmail-read:jan@firma.pl", gmail_credentials("rt-read", CLIENT_ID, "s"));
        endpoints.google_token = peer.url("/token");
        endpoints.gmail_api = peer.url();
    }

    void serve(const Json& messages) {
        peer.script_more({{"gmail", {{"token", READ_TOKEN}, {"messages", messages}}}});
    }
    InboxScan read() {
        return GmailReader(store, vault, classify, {}, pages_of_two(), endpoints)
            .read(account, system_clock_seconds());
    }
    Json dead_report(qint64 cid) const {
        const QString id = testing::rfc_id_of(store, cid, DEAD);
        return message("dsn", "INBOX", 40,
                       QString::fromUtf8(testing::delivery_report(id, "jan@firma.pl", DEAD, "5.1.1",
                                                                  "failed", 1)));
    }
};

// INBOX and SPAM, listed page by page and read oldest first: the bounce suppresses the dead
// address, the reply and the automatic reply are told apart; neither the newsletter, which
// its header rules out, nor the reply over 10 MB, judged by its header, is fetched whole.
// Nothing but GETs reach Gmail, each with the reading's token; read again, nothing is asked
// about twice.
TEST_F(GmailReaderTest, ReadsInboxAndSpamAndFetchesOnlyWhatMayBeAReport) {
    const qint64 cid = send({DEAD, LIVE});
    ASSERT_EQ(store.status_counts(cid).value("sent"), 2);
    const QString live_id = testing::rfc_id_of(store, cid, LIVE);
    const QString dead_id = testing::rfc_id_of(store, cid, DEAD);
    Json large = message("big", "INBOX", 20, testing::reply_mime(dead_id, "szef@klient.pl"));
    large["size"] = 11 * 1024 * 1024;
    serve({message("n1", "INBOX", 50, testing::newsletter_mime(1)),
           message("re", "INBOX", 10, testing::reply_mime(live_id, LIVE)), dead_report(cid), large,
           message("auto", "SPAM", 30,
                   testing::reply_mime(live_id, LIVE, "Auto-Submitted: auto-replied\r\n"))});

    const InboxScan scan = read();

    EXPECT_EQ(scan.read, 5);
    EXPECT_EQ(scan.batch.suppressed, 1);
    EXPECT_EQ(store.inbox_counts(cid),
              (QHash<QString, int>{
                  {FINDING_HARD_BOUNCE, 1}, {FINDING_REPLY, 2}, {FINDING_AUTO_REPLY, 1}}));
    EXPECT_EQ(store.suppressions(), QStringList{DEAD});
    QStringList fetched;
    int listings = 0;
    for (const auto& request : requests_to(peer, "/gmail/v1/users/me/messages")) {
        if (request.path.startsWith("/gmail/v1/users/me/messages/send"))
            continue;
        EXPECT_EQ(request.method, "GET") << request.path.toStdString();
        EXPECT_EQ(request.header("Authorization"), QString("Bearer ") + READ_TOKEN);
        if (request.path.endsWith("?format=raw"))
            fetched << request.path.section('/', 6, 6).section('?', 0, 0);
        else if (request.path.contains("?labelIds="))
            ++listings;
    }
    EXPECT_EQ(fetched, (QStringList{"dsn", "re", "auto"}));  // oldest first, by label
    EXPECT_EQ(listings, 3);                                  // INBOX in two pages, SPAM in one

    const auto described = requests_to(peer, "/gmail/v1/users/me/messages/").size();
    EXPECT_EQ(read().read, 0);
    EXPECT_EQ(requests_to(peer, "/gmail/v1/users/me/messages/").size(), described);
}

// A revoked grant and a token Gmail does not accept fail the reading alone, with its own
// sentence; the sending grant still sends.
TEST_F(GmailReaderTest, ARefusedReadingGrantFailsTheReadingAloneAndSendingGoesOn) {
    const qint64 cid = send({DEAD});
    serve({dead_report(cid)});
    const QString refused = "auth: " + INBOX_READING_CONSENT_REFUSED.arg("Google");
    const auto failure = [&] {
        try {
            read();
        } catch (const SendError& e) {
            return e.kind + ": " + e.message;
        }
        return QStringLiteral("(no SendError)");
    };
    peer.script_more({{"gmail", {{"token", "another"}, {"messages", Json::array()}}}});
    EXPECT_EQ(failure(), refused);
    serve({dead_report(cid)});
    peer.script_more({{"routes",
                       {{{"method", "POST"},
                         {"path", "/token"},
                         {"body_contains", "rt-read"},
                         {"status", 400},
                         {"json", {{"error", "invalid_grant"}}}}}}});
    EXPECT_EQ(failure(), refused);
    EXPECT_TRUE(store.inbox_counts(cid).isEmpty());
    EXPECT_EQ(store.status_counts(send({LIVE})).value("sent"), 1);
}

}  // namespace
}  // namespace tellvane
