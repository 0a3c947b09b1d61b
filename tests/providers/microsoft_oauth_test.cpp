/*
 * Runs the Microsoft sign-in from start to end with a scripted browser in place of the user's and
 * a local HTTPS peer in place of the token and profile endpoints. login opens the authorize
 * address, receives the code on a localhost redirect, exchanges it for tokens, reads the mailbox
 * address from the profile and returns an account with its credentials. It stores nothing itself:
 * the caller puts the credentials in the vault. Reading mail needs a second sign-in through
 * consent_to_reading, which keeps its grant under a vault key of its own. Failures the user can
 * meet are compared as whole sentences.
 */
#include "providers/microsoft_oauth.h"

#include "providers/reading_consent.h"

#include "core/errors.h"
#include "https_peer.h"
#include "oauth_test_support.h"
#include "security/synthetic_vault.h"
#include "security/vault.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>

namespace tellvane {
namespace {

using testing::form_pairs;
using testing::form_value;
using testing::HttpsPeer;
using testing::ScriptedBrowser;
using namespace std::chrono_literals;

const char* const CLIENT_ID = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
const char* const TOKEN_PATH = "/common/oauth2/v2.0/token";

Json script(Json routes) {
    return Json{{"routes", std::move(routes)}};
}
// The route answers POST requests only, so an exchange made with another method would not find it.
Json token_route(Json answer, int status = 200) {
    return {
        {"method", "POST"}, {"path", TOKEN_PATH}, {"status", status}, {"json", std::move(answer)}};
}
// The path stands without a query, although login asks for it with $select; the peer matches the
// path alone.
Json profile_route(Json answer, int status = 200) {
    return {
        {"method", "GET"}, {"path", "/v1.0/me"}, {"status", status}, {"json", std::move(answer)}};
}
// A complete answer that login accepts. The failure rows each spoil one field of it, so the
// sentence they get can be traced to that field.
const Json GOOD_TOKEN = {{"token_type", "Bearer"},
                         {"scope", "openid profile email User.Read Mail.Send"},
                         {"expires_in", 3600},
                         {"access_token", "eyJ.at"},
                         {"refresh_token", "M.R3_rt"}};
// The capitals check that the address is lower-cased, and the differing second address shows that
// "mail" wins when both are present.
const Json GOOD_PROFILE = {{"mail", "Jan.Nowak@Firma.PL"},
                           {"userPrincipalName", "jnowak@firma.onmicrosoft.com"}};

// The object is taken by value, so the shared constants stay as they are for the next row; with()
// works the same way.
Json without(Json object, const char* key) {
    object.erase(key);
    return object;
}
Json with(Json object, const char* key, Json value) {
    object[key] = std::move(value);
    return object;
}

// Returns a marker text when nothing was thrown, so the comparison in the caller fails and shows
// why. An exception of another type passes through and fails the test.
template <class Action>
QString validation_message(Action action) {
    try {
        action();
    } catch (const ValidationError& e) {
        return e.message;
    }
    return "(no ValidationError)";
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty vault and the
// cancel flag down. Rows inside one test do share both.
class MicrosoftSignIn : public ::testing::Test {
  protected:
    MicrosoftOAuth oauth(const HttpsPeer& peer, ScriptedBrowser& browser) {
        SignInOptions options;
        options.open_browser = browser.opener();
        // Bounds the wait for the redirect, so a sign-in that goes wrong ends the test instead of
        // hanging it.
        options.timeout = 20s;
        // A padded client ID and a trailing slash, as a hand-made build setting might have.
        return MicrosoftOAuth(vault, QString("  ") + CLIENT_ID + " ", peer.url("/common/"),
                              peer.url(), options);
    }
    // The second sign-in, for the reading's grant, against the same peer.
    static ReadingConsentSeams reading_seams(const HttpsPeer& peer, ScriptedBrowser& browser) {
        ReadingConsentSeams seams;
        seams.microsoft_client_id = CLIENT_ID;
        // Given without the trailing slash that oauth() adds; both forms must lead to the same
        // stored authority.
        seams.microsoft_authority = peer.url("/common");
        seams.graph_api = peer.url();
        seams.sign_in.open_browser = browser.opener();
        return seams;
    }

    SyntheticVault vault;
    std::atomic<bool> cancelled{false};
};

TEST_F(MicrosoftSignIn, ReturnsTheMicrosoftDescriptorAndRecord) {
    HttpsPeer peer(script({token_route(GOOD_TOKEN), profile_route(GOOD_PROFILE)}));
    // Browsers ask for an icon on their own. That first request carries no code, so it must be
    // turned away without ending the wait for the real redirect that follows.
    ScriptedBrowser browser({"/favicon.ico", "/?code=M.C5_code&state={state}&session_state=s"});
    const SignInResult result = oauth(peer, browser).login(cancelled);
    browser.finish();

    EXPECT_EQ(
        result.account.to_json().dump(),
        R"({"kind":"microsoft","email":"jan.nowak@firma.pl","vault_key":"microsoft:jan.nowak@firma.pl"})");
    // The client ID has lost its padding and the authority its trailing slash. The access token is
    // not part of the record; only the refresh token is kept.
    EXPECT_EQ(result.credentials.dump(), Json({{"refresh_token", "M.R3_rt"},
                                               {"client_id", CLIENT_ID},
                                               {"scope", SCOPES},
                                               {"authority", peer.url("/common").toStdString()}})
                                             .dump());
    // login hands the credentials back and leaves storing them to the caller.
    EXPECT_FALSE(vault.get("microsoft:jan.nowak@firma.pl"));

    ASSERT_TRUE(browser.url().startsWith(peer.url("/common/oauth2/v2.0/authorize?")));
    std::vector<QString> names;
    for (const auto& [name, value] : browser.query())
        names.push_back(name);
    // The exact list also shows what is absent: a first sign-in sends no login_hint.
    EXPECT_EQ(names, (std::vector<QString>{"client_id", "redirect_uri", "response_type",
                                           "response_mode", "scope", "state", "code_challenge",
                                           "code_challenge_method", "prompt"}));
    EXPECT_EQ(browser.param("client_id"), CLIENT_ID);
    EXPECT_EQ(browser.param("response_type"), "code");
    EXPECT_EQ(browser.param("response_mode"), "query");
    EXPECT_EQ(browser.param("scope"), SCOPES);
    EXPECT_EQ(browser.param("code_challenge_method"), "S256");
    EXPECT_EQ(browser.param("prompt"), "select_account");
    // The port is chosen at run time, so only the form of the address can be checked. The value is
    // kept because the token request must repeat the same redirect address.
    const QString redirect_uri = browser.param("redirect_uri");
    EXPECT_TRUE(QRegularExpression("^http://localhost:[0-9]+/$").match(redirect_uri).hasMatch())
        << redirect_uri.toStdString();

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, TOKEN_PATH);
    const auto form = form_pairs(requests[0].body);
    ASSERT_EQ(form.size(), 6u);
    // The verifier differs from one sign-in to the next, so this row takes the received value and
    // checks only its name and place. The value itself is proved below against the challenge.
    const std::pair<QString, QString> expected[] = {
        {"client_id", CLIENT_ID},          {"code", "M.C5_code"},
        {"code_verifier", form[2].second}, {"grant_type", "authorization_code"},
        {"redirect_uri", redirect_uri},    {"scope", SCOPES}};
    for (std::size_t i = 0; i < form.size(); ++i)
        EXPECT_EQ(form[i], expected[i]);
    // With S256 the challenge is the hash of the verifier. The one shown to the browser must match
    // the verifier sent with the code, or a real token endpoint would refuse the exchange.
    EXPECT_EQ(QString::fromLatin1(pkce_challenge(form[2].second.toLatin1())),
              browser.param("code_challenge"));
    EXPECT_EQ(requests[1].path, "/v1.0/me?$select=mail,userPrincipalName");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer eyJ.at");

    const auto responses = browser.responses();
    // The icon request got a 400 and the redirect with the code got the page that tells the user
    // the authorization has arrived.
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].status, 400);
    EXPECT_TRUE(QString::fromUtf8(responses[1].body).contains("Autoryzacja Microsoft odebrana"));
}

TEST_F(MicrosoftSignIn, AProfileWithoutMailUsesTheUserPrincipalName) {
    // A null and an empty "mail" must both fall back to the principal name, not be taken for an
    // address.
    for (const Json& mail : {Json(nullptr), Json("")}) {
        HttpsPeer peer(
            script({token_route(GOOD_TOKEN), profile_route(with(GOOD_PROFILE, "mail", mail))}));
        ScriptedBrowser browser({"/?code=c&state={state}"});
        EXPECT_EQ(oauth(peer, browser).login(cancelled).account.email,
                  "jnowak@firma.onmicrosoft.com");
    }
}

TEST_F(MicrosoftSignIn, RefusalInTheBrowser) {
    HttpsPeer peer(script({token_route(GOOD_TOKEN), profile_route(GOOD_PROFILE)}));
    ScriptedBrowser browser({"/?error=access_denied&error_description=x&state={state}"});
    EXPECT_EQ(validation_message([&] { oauth(peer, browser).login(cancelled); }),
              MICROSOFT_REFUSED_MESSAGE);
    browser.finish();
    ASSERT_EQ(browser.responses().size(), 1u);
    EXPECT_TRUE(QString::fromUtf8(browser.responses()[0].body)
                    .contains("Logowanie Microsoft nie zostało ukończone"));
    // The peer was ready with good answers, so the empty log shows that login itself stopped
    // before exchanging anything.
    EXPECT_TRUE(peer.requests().empty());
}

// `routes` is the list a peer is started with, and `message` is a UTF-8 literal, which is why it
// is converted explicitly before comparing.
struct ExchangeCase {
    const char* name;
    Json routes;
    const char* message;
};

TEST_F(MicrosoftSignIn, ExchangeAndProfileFailuresHaveTheirSentences) {
    const Json profile = profile_route(GOOD_PROFILE);
    // An answer without "scope" counts as consent not given, and an empty refresh token counts as
    // a missing one. The status decides between two sentences: 400, 401 and 403 mean rejected,
    // while 500 and 503 mean unfinished. The access token with a line break gets its own sentence,
    // since it would end the Authorization header early.
    const ExchangeCase cases[] = {
        {"Mail.Send not granted",
         {token_route(with(GOOD_TOKEN, "scope", "openid profile User.Read")), profile},
         MICROSOFT_NO_CONSENT_MESSAGE},
        {"User.Read not granted",
         {token_route(with(GOOD_TOKEN, "scope", "Mail.Send openid")), profile},
         MICROSOFT_NO_CONSENT_MESSAGE},
        {"no scope",
         {token_route(without(GOOD_TOKEN, "scope")), profile},
         MICROSOFT_NO_CONSENT_MESSAGE},
        {"no refresh token",
         {token_route(without(GOOD_TOKEN, "refresh_token")), profile},
         MICROSOFT_NO_OFFLINE_MESSAGE},
        {"empty refresh token",
         {token_route(with(GOOD_TOKEN, "refresh_token", "")), profile},
         MICROSOFT_NO_OFFLINE_MESSAGE},
        {"code refused",
         {token_route({{"error", "invalid_grant"}}, 400), profile},
         MICROSOFT_REJECTED_MESSAGE},
        {"client refused",
         {token_route({{"error", "invalid_client"}}, 401), profile},
         MICROSOFT_REJECTED_MESSAGE},
        {"token endpoint down", {token_route({}, 500), profile}, MICROSOFT_UNFINISHED_MESSAGE},
        {"token answer not JSON",
         {{{"path", TOKEN_PATH}, {"body", "<html>"}}, profile},
         MICROSOFT_UNFINISHED_MESSAGE},
        {"no access token",
         {token_route(without(GOOD_TOKEN, "access_token")), profile},
         MICROSOFT_UNFINISHED_MESSAGE},
        {"access token that would add a header",
         {token_route(with(GOOD_TOKEN, "access_token", "AT\r\nX-Injected: yes")), profile},
         MICROSOFT_BAD_TOKEN_MESSAGE},
        {"profile forbidden",
         {token_route(GOOD_TOKEN), profile_route({}, 403)},
         MICROSOFT_REJECTED_MESSAGE},
        {"Graph down",
         {token_route(GOOD_TOKEN), profile_route({}, 503)},
         MICROSOFT_UNFINISHED_MESSAGE},
        {"profile dropped",
         {token_route(GOOD_TOKEN), {{"path", "/v1.0/me"}, {"drop", true}}},
         MICROSOFT_UNFINISHED_MESSAGE},
        {"profile without an address",
         {token_route(GOOD_TOKEN),
          profile_route({{"mail", nullptr}, {"userPrincipalName", nullptr}})},
         "Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy) — adres jest pusty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsPeer peer(script(c.routes));
        // The redirect is a good one in every row, so the failure can come only from the peer's
        // answers.
        ScriptedBrowser browser({"/?code=c&state={state}"});
        EXPECT_EQ(validation_message([&] { oauth(peer, browser).login(cancelled); }),
                  QString::fromUtf8(c.message));
    }
}

// Reading is asked for in a sign-in of its own, only when the user turns it on: the first
// sign-in asks nothing of it; the second asks Mail.Read for the connected mailbox and keeps
// its grant beside the sending one, which stays exactly as it was.
TEST_F(MicrosoftSignIn, ReadingIsGrantedInASecondSignInAndKeptApartFromSending) {
    Json first = token_route(GOOD_TOKEN);
    // This route answers once and then steps aside, so the second exchange on the same path gets
    // the reading answer listed after it.
    first["times"] = 1;
    // The refresh token differs from the first one, which lets the checks below tell the two
    // grants apart in the vault.
    const Json reading =
        with(with(GOOD_TOKEN, "scope", "openid profile User.Read Mail.Send Mail.Read"),
             "refresh_token", "M.R3_read");
    HttpsPeer peer(script({first, token_route(reading), profile_route(GOOD_PROFILE)}));
    ScriptedBrowser browser({"/?code=c1&state={state}"});
    const SignInResult connected = oauth(peer, browser).login(cancelled);
    EXPECT_FALSE(browser.param("scope").contains("Mail.Read"));
    // This is the caller's part of connecting an account. The sending record alone must not count
    // as consent to reading, as the next check shows.
    vault.put(to_std(connected.account.vault_key), connected.credentials);
    EXPECT_FALSE(reading_consented(vault, connected.account));

    ScriptedBrowser second({"/?code=c2&state={state}"});
    ReadingConsentSeams seams = reading_seams(peer, second);
    // reading_seams sets no time-out, so this test sets one for the second sign-in.
    seams.sign_in.timeout = 20s;
    consent_to_reading(vault, connected.account, seams, cancelled);
    second.finish();

    EXPECT_EQ(second.param("scope"), MICROSOFT_READING_CONSENT_SCOPES);
    // The hint names the mailbox already connected, so that the user is led to sign in to the same
    // one.
    EXPECT_EQ(second.param("login_hint"), "jan.nowak@firma.pl");
    // The log holds the first sign-in's token and profile requests at 0 and 1, so index 2 is the
    // second sign-in's token exchange.
    EXPECT_EQ(form_value(peer.requests().at(2).body, "scope"), MICROSOFT_READING_CONSENT_SCOPES);
    EXPECT_TRUE(reading_consented(vault, connected.account));
    // The record keeps MICROSOFT_READING_SCOPES, not the consent scopes requested from the user
    // above, and lies under a "microsoft-read:" key beside the sending record.
    EXPECT_EQ(vault.get("microsoft-read:jan.nowak@firma.pl")->dump(),
              Json({{"refresh_token", "M.R3_read"},
                    {"client_id", CLIENT_ID},
                    {"scope", MICROSOFT_READING_SCOPES},
                    {"authority", peer.url("/common").toStdString()}})
                  .dump());
    EXPECT_EQ(vault.get("microsoft:jan.nowak@firma.pl")->dump(), connected.credentials.dump());

    // Disconnecting forgets the reading's grant with the account.
    forget_reading(vault, connected.account);
    EXPECT_FALSE(reading_consented(vault, connected.account));
}

// A second sign-in that does not grant reading, or signs in as another mailbox, keeps nothing.
TEST_F(MicrosoftSignIn, ASecondSignInWithoutReadingOrAsAnotherMailboxKeepsNothing) {
    // Mail.Send is missing here, yet the second row is expected to fail over the mailbox: the
    // reading consent does not depend on that scope.
    const Json reading = with(GOOD_TOKEN, "scope", "openid User.Read Mail.Read");
    const ExchangeCase cases[] = {
        {"Mail.Read not granted",
         {token_route(GOOD_TOKEN), profile_route(GOOD_PROFILE)},
         MICROSOFT_NO_READ_CONSENT_MESSAGE},
        {"another mailbox",
         {token_route(reading), profile_route({{"mail", "ktos@inna.pl"}})},
         "Zalogowano do innego konta Microsoft niż podłączona skrzynka jan.nowak@firma.pl. "
         "Zaloguj się na to konto."},
    };
    // Built by hand, without a first sign-in, because consent_to_reading needs only to know which
    // mailbox is connected.
    Account account;
    account.kind = KIND_MICROSOFT;
    account.email = "jan.nowak@firma.pl";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsPeer peer(script(c.routes));
        ScriptedBrowser browser({"/?code=c&state={state}"});
        const ReadingConsentSeams seams = reading_seams(peer, browser);
        EXPECT_EQ(validation_message([&] { consent_to_reading(vault, account, seams, cancelled); }),
                  QString::fromUtf8(c.message));
        // The vault is shared by the rows, so a grant left behind by the first would show in the
        // second as well.
        EXPECT_FALSE(reading_consented(vault, account));
    }
}

TEST_F(MicrosoftSignIn, ABuildWithoutClientIdRefusesBeforeAnyBrowser) {
    // The constructor itself throws, before there is an object whose login could open a browser.
    // An ID of spaces only is treated like an empty one.
    for (const QString& id : {QString(), QString("   ")})
        EXPECT_EQ(validation_message([&] { MicrosoftOAuth oauth(vault, id); }),
                  MICROSOFT_NOT_CONFIGURED_MESSAGE);
    // The build's own setting: empty is a valid build that says it is not configured.
    if (QString(MICROSOFT_CLIENT_ID).trimmed().isEmpty())
        EXPECT_EQ(validation_message([&] { MicrosoftOAuth oauth(vault); }),
                  MICROSOFT_NOT_CONFIGURED_MESSAGE);
    else
        EXPECT_NO_THROW(MicrosoftOAuth oauth(vault));
}

TEST_F(MicrosoftSignIn, AuthorityLosesTrailingSlashesAndFallsBackToTheBuildSetting) {
    // Slashes are removed before the test for emptiness, so "/" is left with nothing and falls
    // back to the build's setting just as "" does.
    const std::pair<QString, QString> cases[] = {
        {"https://login.example/tenant", "https://login.example/tenant"},
        {"https://login.example/tenant///", "https://login.example/tenant"},
        {"", MICROSOFT_AUTHORITY},
        {"/", MICROSOFT_AUTHORITY},
    };
    for (const auto& [given, expected] : cases) {
        const MicrosoftOAuth oauth(vault, CLIENT_ID, given);
        EXPECT_EQ(oauth.authorize_url(), expected + "/oauth2/v2.0/authorize")
            << given.toStdString();
        EXPECT_EQ(oauth.token_url(), expected + "/oauth2/v2.0/token");
    }
    // The endpoint paths are appended with a leading slash, so a setting that ended in one would
    // give a double slash.
    EXPECT_FALSE(QString(MICROSOFT_AUTHORITY).endsWith('/'));
    EXPECT_TRUE(QString(MICROSOFT_AUTHORITY).endsWith("/common"));
}

TEST_F(MicrosoftSignIn, NothingOpensWhenCancelledWithoutStoreOrBrowser) {
    ScriptedBrowser browser({});
    SignInOptions options;
    options.open_browser = browser.opener();
    cancelled = true;
    // The authority and API address are left at their defaults and no peer runs; this is possible
    // because login must give up before it contacts anyone.
    EXPECT_EQ(validation_message(
                  [&] { MicrosoftOAuth(vault, CLIENT_ID, {}, {}, options).login(cancelled); }),
              SIGN_IN_CANCELLED_MESSAGE);
    cancelled = false;
    // A vault without a working store is refused with RuntimeError, not ValidationError, and
    // before the user is sent through a sign-in whose result could not be kept.
    SyntheticVault no_store(false);
    EXPECT_THROW(MicrosoftOAuth(no_store, CLIENT_ID, {}, {}, options).login(cancelled),
                 RuntimeError);
    // The count covers both attempts above, as they share one browser.
    EXPECT_EQ(browser.opened(), 0);

    // An opener that reports failure must end the sign-in with its own sentence, since no redirect
    // would ever come.
    ScriptedBrowser broken({}, {}, /*opens=*/false);
    options.open_browser = broken.opener();
    EXPECT_EQ(validation_message(
                  [&] { MicrosoftOAuth(vault, CLIENT_ID, {}, {}, options).login(cancelled); }),
              MICROSOFT_BROWSER_MESSAGE);
}

}  // namespace
}  // namespace tellvane

// The tests need a main of their own because Qt's processes and sockets expect an application
// object. It is created before the first test and lives until the last has finished.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
