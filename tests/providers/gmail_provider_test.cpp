/*
 * Drives the Gmail provider against a local HTTPS peer that plays both the token endpoint and the
 * mail API. A send reads the mailbox's record from the vault, trades the refresh token for an
 * access token and then posts the message, so a test scripts those answers in that order and reads
 * back the requests that arrived. Failures are checked by kind and by exact sentence, and the
 * number of requests shows how far a send got. The fixture gives each test a new vault with one
 * connected account; most tests reach the provider through its helper, and two build it directly
 * to change an address or the vault.
 */
#include "providers/gmail_provider.h"

#include "attach_support.h"
#include "core/errors.h"
#include "https_peer.h"
#include "oauth_test_support.h"
#include "providers/credentials.h"
#include "providers/size_limits.h"
#include "security/synthetic_vault.h"
#include "security/vault.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

using testing::HttpsPeer;

// The account's vault_key and the key of the record in SetUp, which must be the same for the
// provider to find its credentials.
const char* const KEY = "gmail:jan@gmail.com";

// The peer takes an object with the answers under "routes", not a bare list.
Json script(Json routes) {
    return Json{{"routes", std::move(routes)}};
}
// An answer to the refresh. The answer is taken by value and moved in, so a caller's constant such
// as FRESH stays whole.
Json token_route(Json answer, int status = 200) {
    return {
        {"method", "POST"}, {"path", "/token"}, {"status", status}, {"json", std::move(answer)}};
}
// An answer to the JSON send; the upload of a large message has another path and needs its own
// route.
Json send_route(Json answer, int status = 200) {
    return {{"method", "POST"},
            {"path", GMAIL_SEND_PATH},
            {"status", status},
            {"json", std::move(answer)}};
}
// A token that passes the provider's checks. The failure table also compares routes with it to
// tell whether a send should have followed.
const Json FRESH = {{"access_token", "ya29.fresh"}, {"expires_in", 3599}, {"token_type", "Bearer"}};

// Polish letters in the subject and the text make the round trip through base64url cover more than
// ASCII.
MimeMessage message() {
    MimeMessage m;
    m.set_header("From", "Jan <jan@gmail.com>");
    m.set_header("To", "ala@example.com");
    m.set_header("Subject", "Zażółć gęślą jaźń");
    m.set_header("Message-ID", "<1.2@tellvane>");
    m.set_text("Dzień dobry,\nto jest test.\n");
    return m;
}

Account gmail_account() {
    return Account::from_json({{"kind", "gmail"}, {"email", "jan@gmail.com"}, {"vault_key", KEY}});
}

// GoogleTest builds the fixture anew for each test, so removing the record in one test leaves the
// others connected.
class GmailSend : public ::testing::Test {
  protected:
    // The slashes in the refresh token are there on purpose: the form body must carry them as
    // 1%2F%2Frt.
    void SetUp() override { vault.put(KEY, gmail_credentials("1//rt", "cid", "sec")); }

    // Goes through provider(), so the choice of GmailProvider by the account's kind is tested too.
    // Each call builds a new provider, and each send made through it starts with its own refresh.
    std::unique_ptr<Provider> gmail(const HttpsPeer& peer) {
        ProviderEndpoints endpoints;
        endpoints.google_token = peer.url("/token");
        endpoints.gmail_api = peer.url();
        return provider(gmail_account(), vault, endpoints);
    }

    SyntheticVault vault;
};

// The message is kept in a variable because its bytes are compared at the end with what the peer
// received.
TEST_F(GmailSend, RefreshesThenSendsTheRawMessageAndReturnsGmailsId) {
    HttpsPeer peer(
        script({token_route(FRESH), send_route({{"id", "18c0ffee"}, {"threadId", "t"}})}));
    const MimeMessage m = message();
    EXPECT_EQ(gmail(peer)->send(m), "18c0ffee");

    const auto requests = peer.requests();
    // An ASSERT, since the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u) << "one refresh and one send, nothing cached";
    EXPECT_EQ(requests[0].path, "/token");
    // Compared as one string, which fixes the order of the fields as well as their encoding.
    EXPECT_EQ(requests[0].body,
              "refresh_token=1%2F%2Frt&client_id=cid&client_secret=sec&grant_type=refresh_token");
    EXPECT_EQ(requests[1].path, GMAIL_SEND_PATH);
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer ya29.fresh");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    const Json body = requests[1].json();
    // The raw message is all that may be in the body.
    ASSERT_EQ(body.size(), 1u);
    // Three properties of the text are checked: its length is a multiple of four, so the padding
    // is there; it has neither + nor /, so the alphabet is the URL-safe one; and decoded it gives
    // back exactly the message's bytes.
    const QByteArray raw = QByteArray::fromStdString(body.at("raw").get<std::string>());
    EXPECT_EQ(raw.size() % 4, 0) << "padding is kept";
    EXPECT_FALSE(raw.contains('+') || raw.contains('/')) << "URL-safe alphabet";
    EXPECT_EQ(QByteArray::fromBase64(raw, QByteArray::Base64UrlEncoding), m.to_bytes());
}

// The routes are a list, refresh first and send second. Keep that order in new rows, as the
// request count below is worked out from the first route.
struct Mapping {
    const char* name;
    Json routes;
    const char* kind;
    const char* message;
};

// The same fault means different things before and after the message leaves. A 500 or a dropped
// connection at the refresh is "retry", because nothing was sent; a 503 or a dropped connection at
// the send is "uncertain", because Gmail may have taken the message. A success without a usable id
// is uncertain for the same reason.
TEST_F(GmailSend, FailuresMapToKindsAndSentences) {
    const Json sent = send_route({{"id", "x"}});
    const Json ok = token_route(FRESH);
    const Mapping cases[] = {
        {"revoked grant",
         {token_route({{"error", "invalid_grant"}}, 400), sent},
         "auth",
         GMAIL_REFRESH_REFUSED_MESSAGE},
        {"refresh 401", {token_route({}, 401), sent}, "auth", GMAIL_REFRESH_REFUSED_MESSAGE},
        {"refresh 403", {token_route({}, 403), sent}, "auth", GMAIL_REFRESH_REFUSED_MESSAGE},
        {"refresh 500", {token_route({}, 500), sent}, "retry", GMAIL_REFRESH_REFUSED_MESSAGE},
        {"refresh 429", {token_route({}, 429), sent}, "wait", GMAIL_REFRESH_THROTTLED_MESSAGE},
        {"refresh dropped",
         {{{"path", "/token"}, {"drop", true}}, sent},
         "retry",
         GMAIL_REFRESH_FAILED_MESSAGE},
        {"refresh not JSON",
         {{{"path", "/token"}, {"body", "oops"}}, sent},
         "retry",
         GMAIL_REFRESH_FAILED_MESSAGE},
        {"refresh without token",
         {token_route({{"token_type", "Bearer"}}), sent},
         "retry",
         GMAIL_REFRESH_FAILED_MESSAGE},
        {"token that would add a header",
         {token_route({{"access_token", "AT\r\nX-Injected: yes"}}), sent},
         "auth",
         GMAIL_BAD_TOKEN_MESSAGE},
        {"token with a letter outside ASCII",
         {token_route({{"access_token", "ya29.źle"}}), sent},
         "auth",
         GMAIL_BAD_TOKEN_MESSAGE},
        {"token with a space",
         {token_route({{"access_token", "ya29 a"}}), sent},
         "auth",
         GMAIL_BAD_TOKEN_MESSAGE},
        {"send 401",
         {ok, send_route({}, 401)},
         "auth",
         "Gmail 401: sprawdź zgodę konta, Gmail API i limity dostawcy."},
        {"send 403",
         {ok, send_route({}, 403)},
         "auth",
         "Gmail 403: sprawdź zgodę konta, Gmail API i limity dostawcy."},
        {"send 429",
         {ok, send_route({}, 429)},
         "wait",
         "Gmail 429: ograniczono tempo wysyłki z tej skrzynki."},
        {"send 400", {ok, send_route({}, 400)}, "failed", "Gmail odrzucił wiadomość (HTTP 400)."},
        {"send 413", {ok, send_route({}, 413)}, "failed", "Gmail odrzucił wiadomość (HTTP 413)."},
        {"send 503", {ok, send_route({}, 503)}, "uncertain", GMAIL_SERVER_ERROR_MESSAGE},
        {"send dropped",
         {ok, {{"path", GMAIL_SEND_PATH}, {"drop", true}}},
         "uncertain",
         GMAIL_LOST_ANSWER_MESSAGE},
        {"send answer not JSON",
         {ok, {{"path", GMAIL_SEND_PATH}, {"body", "<html>"}}},
         "uncertain",
         GMAIL_LOST_ANSWER_MESSAGE},
        {"success without id",
         {ok, send_route({{"threadId", "t"}})},
         "uncertain",
         GMAIL_NO_ID_MESSAGE},
        {"success with an empty id",
         {ok, send_route({{"id", ""}})},
         "uncertain",
         GMAIL_NO_ID_MESSAGE},
    };
    // A new peer for each case, so the count of requests starts at zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsPeer peer(script(c.routes));
        try {
            gmail(peer)->send(message());
            ADD_FAILURE() << "sent";
        } catch (const SendError& e) {
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_EQ(e.message, QString::fromUtf8(c.message));
        }
        // Only a first route equal to the good token lets the send go out. "send 403" begins with
        // it and gives two requests; "token with a space" also has a 200 at the refresh, but its
        // token is refused before use and leaves one.
        const bool refreshed = c.routes[0] == ok;
        EXPECT_EQ(peer.requests().size(), refreshed ? 2u : 1u) << "no send without a token";
    }
}

// The refresh succeeds at the peer and only the send goes to a loopback port outside it. The
// provider does not treat a failed connection as proof that nothing was sent, so the kind is
// uncertain here too.
TEST_F(GmailSend, AnUnreachableGmailIsUncertainEvenWithoutAConnection) {
    HttpsPeer peer(script({token_route(FRESH)}));
    GmailProvider gmail(gmail_account(), vault, peer.url("/token"), "https://127.0.0.1:1");
    try {
        gmail.send(message());
        ADD_FAILURE() << "sent";
    } catch (const SendError& e) {
        EXPECT_EQ(e.kind, "uncertain");
        EXPECT_EQ(e.message, GMAIL_LOST_ANSWER_MESSAGE);
    }
}

// The peer offers a send route as well, so a check that sent something would get an answer and
// show up in the count.
TEST_F(GmailSend, CheckOnlyRefreshes) {
    HttpsPeer peer(script({token_route(FRESH), send_route({{"id", "x"}})}));
    EXPECT_EQ(gmail(peer)->check(), std::nullopt);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/token");
}

// A check reports a refused refresh by the same exception, kind and sentence as a send does, so
// callers can handle both alike.
TEST_F(GmailSend, ARevokedGrantFailsTheCheckAsAuth) {
    HttpsPeer peer(script({token_route({{"error", "invalid_grant"}}, 400)}));
    try {
        gmail(peer)->check();
        ADD_FAILURE() << "checked";
    } catch (const SendError& e) {
        EXPECT_EQ(e.kind, "auth");
        EXPECT_EQ(e.message, GMAIL_REFRESH_REFUSED_MESSAGE);
    }
}

// Two different lacks: a working vault without the record is an auth error the user can mend by
// connecting, while a vault that does not work throws RuntimeError. In neither case may a request
// leave.
TEST_F(GmailSend, WithoutARecordNothingIsContacted) {
    HttpsPeer peer(script({token_route(FRESH), send_route({{"id", "x"}})}));
    vault.remove(KEY);
    try {
        gmail(peer)->send(message());
        ADD_FAILURE() << "sent";
    } catch (const SendError& e) {
        EXPECT_EQ(e.kind, "auth");
        EXPECT_EQ(e.message, GMAIL_NOT_CONNECTED_MESSAGE);
    }
    // The vault's own failure is not a send error.
    SyntheticVault no_store(false);
    // Built directly because the helper passes the fixture's vault.
    GmailProvider unusable(gmail_account(), no_store, peer.url("/token"), peer.url());
    EXPECT_THROW(unusable.check(), RuntimeError);
    EXPECT_TRUE(peer.requests().empty());
}

// Above the size of the API's simple requests the whole message goes up as message/rfc822;
// below it, as base64url inside JSON like any other message.
TEST_F(GmailSend, ALargeMessageGoesAsAMediaUploadASmallOneAsJson) {
    // Two token answers, one for each send, as nothing is cached between them.
    HttpsPeer peer(script({token_route(FRESH),
                           {{"method", "POST"},
                            {"path", "/upload/gmail/v1/users/me/messages/send"},
                            {"json", {{"id", "18c0big"}}}},
                           token_route(FRESH),
                           send_route({{"id", "18c0small"}})}));
    MimeMessage large = message();
    // The attachment alone has the size of the limit, so the headers and its encoding surely take
    // the message over it.
    testing::attach(large, "raport.pdf", QByteArray(GMAIL_SIMPLE_LIMIT, 'r'));
    EXPECT_EQ(gmail(peer)->send(large), "18c0big");
    MimeMessage small = message();
    testing::attach(small, "faktura.pdf", QByteArray(1000, 'f'));
    EXPECT_EQ(gmail(peer)->send(small), "18c0small");

    // The order is refresh, upload, refresh, send, so the messages are at 1 and 3.
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].path, GMAIL_UPLOAD_PATH);
    EXPECT_EQ(requests[1].header("Content-Type"), "message/rfc822");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer ya29.fresh");
    // The upload carries the message's bytes as they are, with no JSON and no base64 around them.
    EXPECT_EQ(requests[1].body, large.to_bytes());
    EXPECT_EQ(requests[3].path, GMAIL_SEND_PATH);
    EXPECT_EQ(QByteArray::fromBase64(
                  QByteArray::fromStdString(requests[3].json().at("raw").get<std::string>()),
                  QByteArray::Base64UrlEncoding),
              small.to_bytes());
}

// The size is judged on the attachments' sum and before the refresh, so the failure costs no
// request at all. It is "failed" because trying again with the same files could not help.
TEST_F(GmailSend, MoreThanGmailTakesFailsBeforeAnyRequest) {
    HttpsPeer peer(script({token_route(FRESH), send_route({{"id", "x"}})}));
    MimeMessage heavy = message();
    // Neither file reaches the limit alone; with an even limit L they make L / 2 + 1 + L / 2 = L +
    // 1. The single byte is lost in rounding, which is why the sentence names 25 MB twice.
    testing::attach(heavy, "a.bin", QByteArray(GMAIL_ATTACHMENTS_LIMIT / 2 + 1, 'a'));
    testing::attach(heavy, "b.bin", QByteArray(GMAIL_ATTACHMENTS_LIMIT / 2, 'b'));
    try {
        gmail(peer)->send(heavy);
        ADD_FAILURE() << "sent";
    } catch (const SendError& e) {
        EXPECT_EQ(e.kind, "failed");
        EXPECT_EQ(e.message, QString::fromUtf8("Załączniki mają razem 25 MB, a Gmail przyjmuje "
                                               "najwyżej 25 MB załączników w jednej wiadomości. "
                                               "Zmniejsz załączniki."));
    }
    EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace tellvane
