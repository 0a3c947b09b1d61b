/*
 * Exercises the Microsoft mail provider against a scripted HTTPS peer and checks the requests it
 * makes, the error kinds and sentences it raises, and what it leaves in the vault. The fixture
 * stores a credential record whose authority points at the peer and builds a provider whose Graph
 * address is that same peer, so token and Graph requests land in one ordered log. A send or check
 * first trades the stored refresh token for an access token, writes the record back if the refresh
 * token was rotated, and only then calls Graph. The record must therefore be in the vault before
 * the call.
 */
#include "providers/microsoft_provider.h"

#include "attach_support.h"
#include "core/errors.h"
#include "https_peer.h"
#include "oauth_test_support.h"
#include "providers/credentials.h"
#include "providers/microsoft_oauth.h"
#include "security/security_error.h"
#include "security/synthetic_vault.h"
#include "security/vault.h"
#include "short_message.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

using testing::HttpsPeer;
using testing::short_message;

// The fixture stores the record under this key and the provider's configuration names it as
// vault_key; if the two differed, the provider would report a mailbox that is not connected.
const char* const KEY = "microsoft:jan@firma.pl";
// The authority path kept in the record, /common, followed by the token endpoint. The record holds
// it with a trailing slash, so a match also shows that the join does not double the slash.
const char* const TOKEN_PATH = "/common/oauth2/v2.0/token";

// nlohmann reads a braced list of pairs that each start with a string as an object and other
// braced lists as arrays. A route written in braces thus becomes an object, while a braced list of
// routes stays an array in the given order.
Json script(Json routes) {
    return Json{{"routes", std::move(routes)}};
}
Json token_route(Json answer, int status = 200) {
    return {
        {"method", "POST"}, {"path", TOKEN_PATH}, {"status", status}, {"json", std::move(answer)}};
}
Json send_route(int status) {
    return {{"method", "POST"}, {"path", GRAPH_SEND_MAIL_PATH}, {"status", status}, {"body", ""}};
}
// Graph may say more than its status; sending never reads it, however long it is.
Json wordy_send_route(int status) {
    // One and a half times the response limit, so a sender that insisted on reading the whole body
    // would run over it.
    return {{"method", "POST"},
            {"path", GRAPH_SEND_MAIL_PATH},
            {"status", status},
            {"body_bytes", 3 * MAX_RESPONSE_BYTES / 2}};
}
Json profile_route(Json answer, int status = 200) {
    return {
        {"method", "GET"}, {"path", "/v1.0/me"}, {"status", status}, {"json", std::move(answer)}};
}
// The refresh token equals the one the fixture stores, so a refresh answered with this leaves the
// vault unwritten.
const Json FRESH = {
    {"access_token", "eyJ.fresh"}, {"refresh_token", "rt-old"}, {"expires_in", 3600}};

// The in-memory vault, counting writes and able to fail them like a broken system store.
class WatchedVault : public CredentialStore {
  public:
    bool available() const override { return inner.available(); }
    void _check() const override { inner._check(); }
    void put(const std::string& key, const nlohmann::ordered_json& record) override {
        // Counted before the failure check, so a refused write counts as an attempt too.
        ++puts;
        // Thrown before the inner vault is touched, so the earlier record survives a failed write.
        if (fail_puts)
            throw SecurityError(SecurityError::Kind::runtime, VAULT_WRITE_MESSAGE);
        inner.put(key, record);
    }
    std::optional<nlohmann::ordered_json> get(const std::string& key) override {
        return inner.get(key);
    }
    void remove(const std::string& key) override { inner.remove(key); }

    // Public so that tests can seed and read records directly, without raising the count or
    // meeting the simulated failure.
    SyntheticVault inner;
    int puts = 0;
    bool fail_puts = false;
};

// Turns a SendError into a pair that can be compared in one assertion. If nothing is thrown the
// kind is "(none)", which matches no expected kind and so fails the comparison; exceptions of
// unrelated types pass through to the test.
template <class Action>
std::pair<QString, QString> send_error(Action action) {
    try {
        action();
    } catch (const SendError& e) {
        return {e.kind, e.message};
    }
    return {"(none)", {}};
}

class GraphTest : public ::testing::Test {
  protected:
    // Writes through the inner vault, so seeding works even while fail_puts is set and never shows
    // up in puts. The slash at the end of the authority is deliberate input for the path check.
    void store(const HttpsPeer& peer, const QString& scope = SCOPES,
               const QString& client_id = "cid") {
        vault.inner.put(KEY,
                        microsoft_credentials("rt-old", client_id, scope, peer.url("/common/")));
    }
    // Builds a new provider on each call, so what carries over between two calls in a test is the
    // vault's record and the peer's request log. The email is the configured mailbox that check
    // compares with the profile.
    std::unique_ptr<Provider> graph(const HttpsPeer& peer, const QString& email = "jan@firma.pl") {
        ProviderEndpoints endpoints;
        endpoints.graph_api = peer.url();
        return provider(Json{{"kind", "microsoft"}, {"email", to_std(email)}, {"vault_key", KEY}},
                        vault, endpoints);
    }

    // GoogleTest creates a new fixture for each test, so the vault starts empty with a count of
    // zero; cases looped inside one test share it.
    WatchedVault vault;
};

TEST_F(GraphTest, SendsTheMimeMessageAsBase64AndReturnsItsOwnMessageId) {
    HttpsPeer peer(script({token_route(FRESH), send_route(202)}));
    store(peer);
    const MimeMessage m = short_message();
    // The peer's send answer has an empty body, so the returned id can only come from the message
    // itself.
    EXPECT_EQ(graph(peer)->send(m), "<7.8@tellvane>");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, TOKEN_PATH) << "the stored authority, without its trailing slash";
    // Compared as one string, which fixes the order of the form fields and the encoding of the
    // spaces between scopes as plus signs.
    EXPECT_EQ(requests[0].body,
              "client_id=cid&grant_type=refresh_token&refresh_token=rt-old&scope=openid+profile+"
              "offline_access+User.Read+Mail.Send");
    EXPECT_EQ(requests[1].path, GRAPH_SEND_MAIL_PATH);
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer eyJ.fresh");
    EXPECT_EQ(requests[1].header("Content-Type"), "text/plain");
    EXPECT_EQ(requests[1].header("Accept"), "application/json");
    EXPECT_EQ(requests[1].body, m.to_bytes().toBase64());
    EXPECT_EQ(vault.puts, 0) << "the refresh token did not change";
}

TEST_F(GraphTest, AnAcceptedSendIsSentHoweverLongTheAnswer) {
    HttpsPeer peer(script({token_route(FRESH), wordy_send_route(202)}));
    store(peer);
    EXPECT_EQ(graph(peer)->send(short_message()), "<7.8@tellvane>");
}

TEST_F(GraphTest, EmptyRecordMembersFallBackToTheBuildSettings) {
    HttpsPeer peer(script({token_route(FRESH), send_route(202)}));
    // Empty scope and client id, as opposed to a missing record, which would stop the provider
    // before any request.
    store(peer, "", "");
    graph(peer)->send(short_message());
    const QByteArray body = peer.requests()[0].body;
    EXPECT_EQ(testing::form_value(body, "client_id"), MICROSOFT_CLIENT_ID);
    EXPECT_EQ(testing::form_value(body, "scope"), SCOPES);
}

TEST_F(GraphTest, ARotatedRefreshTokenReplacesOnlyThatMember) {
    struct Case {
        const char* name;
        Json answer;
        int puts;
    };
    // The last number is how many vault writes the refresh may cause: a missing or empty refresh
    // token in the answer must keep the stored one, because overwriting it would lose the
    // connection.
    const Case cases[] = {
        {"same token", FRESH, 0},
        {"no token", {{"access_token", "a"}}, 0},
        {"empty token", {{"access_token", "a"}, {"refresh_token", ""}}, 0},
        {"new token", {{"access_token", "a"}, {"refresh_token", "rt-new"}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsPeer peer(script({token_route(c.answer), profile_route({{"mail", "jan@firma.pl"}})}));
        store(peer);
        // Taken after seeding and compared as a full dump at the end, so a rotation that altered
        // or dropped another member would show.
        const Json before = *vault.inner.get(KEY);
        // The vault outlives a single case, so a count left by an earlier one would otherwise be
        // added to this one.
        vault.puts = 0;
        EXPECT_EQ(graph(peer)->check(), std::nullopt);
        EXPECT_EQ(vault.puts, c.puts);
        Json expected = before;
        if (c.puts)
            expected["refresh_token"] = "rt-new";
        EXPECT_EQ(vault.inner.get(KEY)->dump(), expected.dump());
    }
}

TEST_F(GraphTest, ARotationTheVaultCannotHoldIsRetriedOrPassedOn) {
    HttpsPeer peer(
        script({token_route({{"access_token", "a"}, {"refresh_token", std::string(300, 'n')}}),
                send_route(202)}));
    // A record just under the vault's limit, which the longer rotated token pushes over.
    store(peer, QString(2300, 's'));
    const Json before = *vault.inner.get(KEY);
    EXPECT_EQ(send_error([&] { graph(peer)->send(short_message()); }),
              std::make_pair(QString("retry"), QString(MICROSOFT_REFRESH_FAILED_MESSAGE)));
    EXPECT_EQ(vault.inner.get(KEY)->dump(), before.dump());

    // Seeding bypasses this flag, so the record below is stored normally and only the provider's
    // own write fails. That record has the ordinary scope again, so its size plays no part.
    vault.fail_puts = true;
    store(peer);
    // Unlike the oversized record above, a broken store is passed on as a RuntimeError with the
    // vault's own sentence instead of being turned into a retry.
    try {
        graph(peer)->send(short_message());
        ADD_FAILURE() << "sent";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message, VAULT_WRITE_MESSAGE);
    }
    // One token request from each of the two attempts; a send would have made it three.
    EXPECT_EQ(peer.requests().size(), 2u) << "nothing sent after a failed rotation";
}

struct Mapping {
    const char* name;
    Json routes;
    const char* kind;
    const char* message;
};

TEST_F(GraphTest, RefreshAndSendFailuresMapToKindsAndSentences) {
    const Json ok = token_route(FRESH);
    const Json sent = send_route(202);
    // The kind depends on how far the call got. Refresh failures are auth, wait or retry, since no
    // message has left yet. Once the send request is out, a 5xx, a dropped connection or an
    // unfollowed redirect is uncertain, because the message may have been accepted. The two
    // malformed access tokens are refused before the send: a line break inside the bearer value
    // would end the Authorization header and begin another.
    const Mapping cases[] = {
        {"expired grant",
         {token_route({{"error", "invalid_grant"}}, 400), sent},
         "auth",
         MICROSOFT_REFRESH_REFUSED_MESSAGE},
        {"refresh 401", {token_route({}, 401), sent}, "auth", MICROSOFT_REFRESH_REFUSED_MESSAGE},
        {"refresh 403", {token_route({}, 403), sent}, "auth", MICROSOFT_REFRESH_REFUSED_MESSAGE},
        {"refresh 429", {token_route({}, 429), sent}, "wait", MICROSOFT_REFRESH_THROTTLED_MESSAGE},
        {"refresh 500", {token_route({}, 500), sent}, "retry", MICROSOFT_REFRESH_FAILED_MESSAGE},
        {"refresh dropped",
         {{{"path", TOKEN_PATH}, {"drop", true}}, sent},
         "retry",
         MICROSOFT_REFRESH_FAILED_MESSAGE},
        {"refresh not JSON",
         {{{"path", TOKEN_PATH}, {"body", "x"}}, sent},
         "retry",
         MICROSOFT_REFRESH_FAILED_MESSAGE},
        {"no access token",
         {token_route({{"refresh_token", "rt-old"}}), sent},
         "retry",
         MICROSOFT_REFRESH_FAILED_MESSAGE},
        {"token that would add a header",
         {token_route({{"access_token", "AT\r\nX-Injected: yes"}}), sent},
         "auth",
         GRAPH_BAD_TOKEN_MESSAGE},
        {"token with a letter outside ASCII",
         {token_route({{"access_token", "eyJ.źle"}}), sent},
         "auth",
         GRAPH_BAD_TOKEN_MESSAGE},
        {"send 401",
         {ok, send_route(401)},
         "auth",
         "Microsoft Graph 401: połącz konto ponownie i sprawdź zgodę Mail.Send."},
        {"send 403",
         {ok, send_route(403)},
         "auth",
         "Microsoft Graph 403: połącz konto ponownie i sprawdź zgodę Mail.Send."},
        {"send 429",
         {ok, send_route(429)},
         "wait",
         "Microsoft Graph 429: ograniczono tempo wysyłki z tej skrzynki."},
        {"send 400",
         {ok, send_route(400)},
         "failed",
         "Microsoft Graph odrzucił wiadomość (HTTP 400)."},
        {"send 503", {ok, send_route(503)}, "uncertain", GRAPH_SERVER_ERROR_MESSAGE},
        {"send 400 with a long answer",
         {ok, wordy_send_route(400)},
         "failed",
         "Microsoft Graph odrzucił wiadomość (HTTP 400)."},
        {"send 503 with a long answer",
         {ok, wordy_send_route(503)},
         "uncertain",
         GRAPH_SERVER_ERROR_MESSAGE},
        {"reset after the request",
         {ok, {{"path", GRAPH_SEND_MAIL_PATH}, {"drop", true}}},
         "uncertain",
         GRAPH_LOST_ANSWER_MESSAGE},
        {"redirect that goes nowhere",
         {ok, send_route(302)},
         "uncertain",
         "Microsoft Graph zwrócił HTTP 302. Sprawdź folder Wysłane."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer per case, so the request count below starts from zero.
        HttpsPeer peer(script(c.routes));
        store(peer);
        EXPECT_EQ(send_error([&] { graph(peer)->send(short_message()); }),
                  std::make_pair(QString(c.kind), QString::fromUtf8(c.message)));
        // A case that starts with the good refresh reaches the send and makes two requests; the
        // others stop after the token request. For example "send 503" expects 2 and "refresh 429"
        // expects 1, which also rules out a silent second try after a dropped send.
        EXPECT_EQ(peer.requests().size(), c.routes[0] == ok ? 2u : 1u);
    }
}

TEST_F(GraphTest, AMissingRecordOrRefreshTokenContactsNobody) {
    HttpsPeer peer(script({token_route(FRESH), send_route(202)}));
    // Nothing has been stored yet, so this is the missing record; the record put next exists but
    // has an empty refresh token, and that gives a different kind.
    EXPECT_EQ(send_error([&] { graph(peer)->send(short_message()); }),
              std::make_pair(QString("auth"), QString(MICROSOFT_NOT_CONNECTED_MESSAGE)));
    vault.inner.put(KEY, microsoft_credentials("", "cid", SCOPES, peer.url("/common")));
    EXPECT_EQ(send_error([&] { graph(peer)->send(short_message()); }),
              std::make_pair(QString("retry"), QString(MICROSOFT_REFRESH_FAILED_MESSAGE)));
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(GraphTest, CheckComparesTheSignedInMailboxIgnoringCase) {
    struct Case {
        const char* name;
        const char* stored;
        Json profile;
        int status;
        const char* kind;  // empty: the check passes
        const char* message;
    };
    // Only the mail member matches the usual configured address, and in another case, so a
    // comparison that preferred the principal name would fail the first rows.
    const Json person = {{"mail", "Jan@Firma.PL"},
                         {"userPrincipalName", "jan@firma.onmicrosoft.com"}};
    // The principal name counts when mail is null. A valid but different address is a mismatch and
    // needs the user, while a profile without a usable address proves nothing about the mailbox
    // and is a retry. A refused profile (401, 403) is auth; 404 and 500 are retries.
    const Case cases[] = {
        {"same mailbox", "jan@firma.pl", person, 200, "", ""},
        {"same mailbox, other case", "JAN@firma.pl", person, 200, "", ""},
        {"mail null, principal name",
         "jan@firma.onmicrosoft.com",
         {{"mail", nullptr}, {"userPrincipalName", "Jan@Firma.onmicrosoft.com"}},
         200,
         "",
         ""},
        {"another mailbox",
         "jan@firma.pl",
         {{"mail", "ala@firma.pl"}},
         200,
         "auth",
         MICROSOFT_MAILBOX_MISMATCH_MESSAGE},
        {"no address",
         "jan@firma.pl",
         {{"mail", nullptr}, {"userPrincipalName", nullptr}},
         200,
         "retry",
         MICROSOFT_CHECK_FAILED_MESSAGE},
        {"not an address",
         "jan@firma.pl",
         {{"mail", "Jan Nowak"}},
         200,
         "retry",
         MICROSOFT_CHECK_FAILED_MESSAGE},
        {"profile 401", "jan@firma.pl", Json::object(), 401, "auth",
         MICROSOFT_CHECK_REFUSED_MESSAGE},
        {"profile 403", "jan@firma.pl", Json::object(), 403, "auth",
         MICROSOFT_CHECK_REFUSED_MESSAGE},
        {"profile 500", "jan@firma.pl", Json::object(), 500, "retry",
         MICROSOFT_CHECK_FAILED_MESSAGE},
        {"profile 404", "jan@firma.pl", Json::object(), 404, "retry",
         MICROSOFT_CHECK_FAILED_MESSAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsPeer peer(script({token_route(FRESH), profile_route(c.profile, c.status)}));
        store(peer);
        // Wrapped in a lambda so that the provider is built and called inside the try block of
        // send_error in the failing cases.
        auto check = [&] { return graph(peer, c.stored)->check(); };
        if (*c.kind == '\0') {
            EXPECT_EQ(check(), std::nullopt);
            const auto requests = peer.requests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].path, GRAPH_PROFILE_PATH);
            EXPECT_EQ(requests[1].header("Authorization"), "Bearer eyJ.fresh");
        } else {
            EXPECT_EQ(send_error(check), std::make_pair(QString(c.kind), QString(c.message)));
        }
    }
}

TEST_F(GraphTest, AProfileThatIsNotJsonCannotBeCheckedNow) {
    // The refresh succeeds, so the retry asserted below comes from the profile body that does not
    // parse.
    HttpsPeer peer(script({token_route(FRESH), {{"path", "/v1.0/me"}, {"body", "<html>"}}}));
    store(peer);
    EXPECT_EQ(send_error([&] { graph(peer)->check(); }),
              std::make_pair(QString("retry"), QString(MICROSOFT_CHECK_FAILED_MESSAGE)));
}

// sendMail takes about 4 MB in one request, and the message travels in base64: a message that
// would not fit is refused with that reason before any request, rather than sent in a form whose
// failure could leave a draft behind.
TEST_F(GraphTest, AMessageTooLargeForOneRequestIsRefusedBeforeAnyRequest) {
    HttpsPeer peer(script({token_route(FRESH), send_route(202)}));
    store(peer);
    MimeMessage fits = short_message();
    // Base64 is applied twice, to the attachment inside the MIME message and to the whole message
    // for the request, so the size grows by 4/3 twice, about 1.78 times, plus line breaks.
    // 2,000,000 bytes become roughly 3.6 MB and fit.
    testing::attach(fits, "faktura.pdf", QByteArray(2'000'000, 'f'));
    EXPECT_EQ(graph(peer)->send(fits), "<7.8@tellvane>");
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(QByteArray::fromBase64(peer.requests()[1].body), fits.to_bytes());

    MimeMessage too_large = short_message();
    // 3,100,000 bytes times 16/9 is about 5.5 MB, and the line breaks inside the MIME part bring
    // it to the 5,7 MB named in the expected sentence.
    testing::attach(too_large, "raport.pdf", QByteArray(3'100'000, 'r'));
    try {
        graph(peer)->send(too_large);
        ADD_FAILURE() << "sent";
    } catch (const SendError& e) {
        EXPECT_EQ(e.kind, "failed");
        EXPECT_EQ(e.message,
                  QString::fromUtf8("Wiadomość zakodowana do wysyłki ma około 5,7 MB, a Microsoft "
                                    "365 / Outlook (Graph) przyjmuje w jednym żądaniu najwyżej "
                                    "około 4,0 MB. Zmniejsz załączniki albo wyślij kampanię przez "
                                    "SMTP."));
    }
    // Still the two requests of the first send: the size is judged before even the token refresh.
    EXPECT_EQ(peer.requests().size(), 2u);
}

}  // namespace
}  // namespace tellvane
