// Reading a Microsoft mailbox through Graph, against the HTTPS peer playing Microsoft: the
// campaign goes out through Graph's sendMail, what comes back is listed page by page, and the
// reading uses its own grant, never the sending one.

#include "inbox/graph_reader.h"

#include "core/errors.h"
#include "inbox/classify.h"
#include "inbox/inbox_texts.h"
#include "inbox/inbox_worker.h"
#include "providers/credentials.h"
#include "providers/microsoft_oauth.h"
#include "security/synthetic_vault.h"

#include "reports.h"
#include "web_mailbox.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

using testing::HttpsPeer;
using testing::minutes_ago;
using testing::requests_to;

const char* const CLIENT_ID = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
const char* const TOKEN_PATH = "/common/oauth2/v2.0/token";
const char* const READ_TOKEN = "AT-read";
const char* const DEAD = "nikt@klient.pl";
const char* const LIVE = "anna@klient.pl";

// The identity platform gives the reading's grant its own token and the sending grant
// another; Graph's mailbox accepts only the reading's. `reading_refused` answers the reading's
// refresh as a revoked grant.
Json microsoft(bool reading_refused = false) {
    Json reading = {{"method", "POST"}, {"path", TOKEN_PATH}, {"body_contains", "Mail.Read"}};
    if (reading_refused)
        reading.update({{"status", 400}, {"json", {{"error", "invalid_grant"}}}});
    else
        reading["json"] = {{"access_token", READ_TOKEN}};
    return {{"routes",
             {reading,
              {{"method", "POST"}, {"path", TOKEN_PATH}, {"json", {{"access_token", "AT-send"}}}},
              {{"method", "POST"}, {"path", "/v1.0/me/sendMail"}, {"status", 202}}}},
            {"graph", {{"token", READ_TOKEN}, {"folders", Json::object()}}}};
}

Json message(const QString& id, const QString& received, const QString& mime, bool headers = true) {
    return {{"id", to_std(id)},
            {"received", to_std(received)},
            {"mime", to_std(mime)},
            {"headers", headers}};
}

class GraphReaderTest : public testing::WebMailboxTest {
  protected:
    GraphReaderTest() : WebMailboxTest(microsoft(), KIND_MICROSOFT) {}

    void SetUp() override {
        const QString authority = peer.url("/common");
        vault.put("microsoft:jan@firma.pl",
                  microsoft_credentials("rt-send", CLIENT_ID, SCOPES, authority));
        vault.put("microsoft-read:jan@firma.pl",
                  microsoft_credentials("rt-read", CLIENT_ID, MICROSOFT_READING_SCOPES, authority));
        endpoints.graph_api = peer.url();
    }

    void serve(Json inbox, Json junk = Json::array()) {
        peer.script_more(
            {{"graph",
              {{"token", READ_TOKEN}, {"folders", {{"inbox", inbox}, {"junkemail", junk}}}}}});
    }
    // The dead address's bounce, 40 minutes ago.
    Json dead_report(qint64 cid) const {
        const QString id = testing::rfc_id_of(store, cid, DEAD);
        return message("dsn", minutes_ago(40),
                       QString::fromUtf8(testing::delivery_report(id, "jan@firma.pl", DEAD, "5.1.1",
                                                                  "failed", 1)));
    }
    InboxScan read() {
        return GraphReader(store, vault, classify, {}, pages_of_two(), endpoints)
            .read(account, system_clock_seconds());
    }
};

// Both folders, page after page, oldest first: the bounce suppresses the dead address, the
// reply and the automatic reply are told apart, and the newsletter, which its header rules
// out, is never fetched. Nothing but GETs reach Graph, each with the reading's token. Read
// again, nothing is new; a message that arrives in the same second as the last one read is
// still read.
TEST_F(GraphReaderTest, ReadsBothFoldersPageByPageAndFetchesOnlyWhatMayBeAReport) {
    const qint64 cid = send({DEAD, LIVE});
    ASSERT_EQ(store.status_counts(cid).value("sent"), 2);
    const QString dead_id = testing::rfc_id_of(store, cid, DEAD);
    const QString live_id = testing::rfc_id_of(store, cid, LIVE);
    const QString last = minutes_ago(10);
    const Json inbox = {
        message("n1", minutes_ago(50), testing::newsletter_mime(1)),
        dead_report(cid),
        message("re", last, testing::reply_mime(live_id, LIVE), /*headers=*/false),
    };
    const Json junk = {
        message("auto", minutes_ago(30),
                testing::reply_mime(live_id, LIVE, "Auto-Submitted: auto-replied\r\n"))};
    serve(inbox, junk);

    const InboxScan scan = read();

    EXPECT_EQ(scan.read, 4);
    EXPECT_EQ(scan.batch.suppressed, 1);
    EXPECT_EQ(store.inbox_counts(cid),
              (QHash<QString, int>{
                  {FINDING_HARD_BOUNCE, 1}, {FINDING_REPLY, 1}, {FINDING_AUTO_REPLY, 1}}));
    EXPECT_EQ(store.suppressions(), QStringList{DEAD});
    const auto graph = requests_to(peer, "/v1.0/me/m");
    QStringList fetched;
    int pages = 0;
    for (const auto& request : graph) {
        EXPECT_EQ(request.method, "GET") << request.path.toStdString();
        EXPECT_EQ(request.header("Authorization"), QString("Bearer ") + READ_TOKEN);
        if (request.path.endsWith("/$value"))
            fetched << request.path.section('/', 4, 4);
        else
            ++pages;
    }
    EXPECT_EQ(fetched, (QStringList{"dsn", "re", "auto"}));
    EXPECT_EQ(pages, 3);  // the inbox in two pages, the junk folder in one
    EXPECT_TRUE(graph.front().path.contains("$orderby=receivedDateTime%20asc"));

    const auto before = peer.requests().size();
    EXPECT_EQ(read().read, 0);
    EXPECT_EQ(requests_to(peer, "/v1.0/me/messages").size(), 3u) << "nothing fetched again";

    Json more = inbox;
    more.push_back(message("re2", last, testing::reply_mime(dead_id, "ktos@klient.pl")));
    serve(more, junk);
    const InboxScan again = read();
    EXPECT_EQ(again.read, 1);
    EXPECT_EQ(again.batch.recorded, 1);
    EXPECT_GT(peer.requests().size(), before);
}

// A service that asks for a pause is waited for as it says, and the reading goes on; one
// that asks for too long a pause leaves everything for the next reading.
TEST_F(GraphReaderTest, WaitsOutARateLimitAsGraphSays) {
    const qint64 cid = send({DEAD});
    serve({dead_report(cid)});
    Json limited = {{"method", "GET"},
                    {"path", "/v1.0/me/mailFolders/inbox/messages"},
                    {"status", 429},
                    {"headers", {{"Retry-After", "3600"}}},
                    {"json", {{"error", {{"code", "ApplicationThrottled"}}}}},
                    {"times", 1}};
    peer.script_more({{"routes", {limited}}});
    try {
        read();
        ADD_FAILURE() << "no failure";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message, INBOX_API_THROTTLED.arg("Microsoft Graph"));
    }
    EXPECT_EQ(store.inbox_folder(account.email, GRAPH_INBOX).last_received, 0);

    limited["headers"]["Retry-After"] = "1";
    peer.script_more({{"routes", {limited}}});
    EXPECT_EQ(read().batch.recorded, 1);
    const auto lists = requests_to(peer, "/v1.0/me/mailFolders/inbox/messages");
    ASSERT_EQ(lists.size(), 3u);  // refused for an hour, refused for a second, answered
    EXPECT_GE(lists[2].at - lists[1].at, 0.95);
}

// A grant for reading that is missing, revoked or refused by Graph fails the reading alone,
// with its own sentence: sending goes on through the sending grant.
TEST_F(GraphReaderTest, ARefusedReadingGrantFailsTheReadingAloneAndSendingGoesOn) {
    const qint64 cid = send({DEAD});
    serve({dead_report(cid)});
    const QString refused = INBOX_READING_CONSENT_REFUSED.arg("Microsoft");
    const auto failure = [&] {
        try {
            read();
        } catch (const SendError& e) {
            return e.kind + ": " + e.message;
        }
        return QStringLiteral("(no SendError)");
    };

    const auto grant = vault.get("microsoft-read:jan@firma.pl");
    vault.remove("microsoft-read:jan@firma.pl");
    EXPECT_EQ(failure(), "auth: " + INBOX_NO_READING_CONSENT);
    vault.put("microsoft-read:jan@firma.pl", *grant);

    peer.script_more({{"graph", {{"token", "another"}, {"folders", Json::object()}}}});
    EXPECT_EQ(failure(), "auth: " + refused);
    serve({dead_report(cid)});

    peer.script_more({{"routes",
                       {{{"method", "POST"},
                         {"path", TOKEN_PATH},
                         {"body_contains", "Mail.Read"},
                         {"status", 400},
                         {"json", {{"error", "invalid_grant"}}}}}}});
    EXPECT_EQ(failure(), "auth: " + refused);
    EXPECT_TRUE(store.inbox_counts(cid).isEmpty());

    // The reading's thread says so in one line; the campaigns and the sending grant are
    // untouched, and the next campaign goes out.
    store.set("account", account.to_json());
    InboxSettings settings;
    settings.reading.insert(account.email, true);
    store.set_inbox_settings(settings);
    InboxWorker inbox(store, vault, classify);
    inbox.endpoints = endpoints;
    inbox.check();
    EXPECT_TRUE(inbox.failed);
    EXPECT_EQ(inbox.note.get(), INBOX_FAILURE_PREFIX + refused);
    EXPECT_EQ(store.campaign(cid).state, "completed");
    const qint64 next = send({LIVE});
    EXPECT_EQ(store.status_counts(next).value("sent"), 1);
}

// A certificate refused on the way to the reading's token or to Graph itself is named as the
// sending names it, not taken for a refused grant nor said to be unreachable, and nothing
// reaches the server that showed it.
TEST_F(GraphReaderTest, ARefusedCertificateIsNamedAndNotTakenForARefusedGrant) {
    send({DEAD});
    HttpsPeer stranger(Json{{"routes", Json::array()}}, HttpsPeer::Identity::untrusted);
    const QString untrusted =
        "ten komputer nie ufa przedstawionemu certyfikatowi, wystawionemu dla „localhost” i "
        "„127.0.0.1” przez „Tellvane Test CA”. Tak bywa, gdy program antywirusowy, zapora albo "
        "sieć (np. w hotelu) przechwytuje połączenia szyfrowane: połącz się przez inną sieć albo "
        "poproś administratora o pomoc.";
    const auto failure = [&] {
        try {
            read();
        } catch (const RuntimeError& e) {
            return e.message;
        }
        return QStringLiteral("(no RuntimeError)");
    };

    const auto grant = vault.get("microsoft-read:jan@firma.pl");
    vault.put("microsoft-read:jan@firma.pl",
              microsoft_credentials("rt-read", CLIENT_ID, MICROSOFT_READING_SCOPES,
                                    stranger.url("/common")));
    EXPECT_EQ(failure(),
              "nie udało się nawiązać bezpiecznego połączenia z serwerem Microsoft: " + untrusted);
    vault.put("microsoft-read:jan@firma.pl", *grant);

    endpoints.graph_api = stranger.url();
    EXPECT_EQ(
        failure(),
        "nie udało się nawiązać bezpiecznego połączenia z serwerem Microsoft Graph: " + untrusted);
    EXPECT_TRUE(stranger.requests().empty());
}

}  // namespace
}  // namespace tellvane
