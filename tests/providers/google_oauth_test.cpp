/*
 * Runs the Google sign-in with its real loopback listener, a scripted browser in place of the
 * user's and a local HTTPS peer in place of Google. A login reads the client file, opens the
 * authorization address, waits for the browser to bring back a code with the right state,
 * exchanges it for tokens and asks who the user is; the caller gets the account and its
 * credentials and stores them itself. Tests break this chain at each step and check the sentence
 * shown and how far it went. The cancel flag is shared between threads. The second sign-in, for
 * reading, goes through the same chain.
 */
#include "providers/google_oauth.h"

#include "providers/reading_consent.h"

#include "core/errors.h"
#include "https_peer.h"
#include "oauth_test_support.h"
#include "security/synthetic_vault.h"
#include "security/vault.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <future>

namespace tellvane {
namespace {

using testing::form_pairs;
using testing::HttpsPeer;
using testing::ScriptedBrowser;
using namespace std::chrono_literals;

// The ending is what makes the client file acceptable; the foreign file cases below change or
// strip the rest around it.
const char* const CLIENT_ID = "1234-abcd.apps.googleusercontent.com";
// Scopes come as one text divided by spaces. The sending scope is the one the sign-in insists on.
const char* const SCOPE_GRANTED =
    "https://www.googleapis.com/auth/gmail.send openid "
    "https://www.googleapis.com/auth/userinfo.email";

// Wraps the answers as the peer expects them; an empty list stands for a peer that should not be
// asked.
Json script(Json routes) {
    return Json{{"routes", std::move(routes)}};
}
// The answer to the code exchange, which is a POST.
Json token_route(Json answer, int status = 200) {
    return {
        {"method", "POST"}, {"path", "/token"}, {"status", status}, {"json", std::move(answer)}};
}
// The answer to the question who signed in, asked with the access token after the exchange.
Json userinfo_route(Json answer, int status = 200) {
    return {
        {"method", "GET"}, {"path", "/userinfo"}, {"status", status}, {"json", std::move(answer)}};
}
// A complete answer; the failure cases take this one and remove or replace a single field, so each
// failure has one cause.
const Json GOOD_TOKEN = {{"access_token", "ya29.at"},
                         {"expires_in", 3599},
                         {"refresh_token", "1//rt"},
                         {"scope", SCOPE_GRANTED},
                         {"token_type", "Bearer"}};
const Json GOOD_USER = {
    {"sub", "1"}, {"email", " Jan.Kowalski@Example.COM"}, {"email_verified", true}};

// Turns the expected exception into its text so that it can be compared in one line. Without an
// exception it gives a text that is no real message, which one test also uses as the sign of
// success. Other exception types pass through and fail the test.
template <class Action>
QString validation_message(Action action) {
    try {
        action();
    } catch (const ValidationError& e) {
        return e.message;
    }
    return "(no ValidationError)";
}

// The client file lives in a temporary directory and the vault in memory, so a test leaves nothing
// behind for the next one.
class GoogleSignIn : public ::testing::Test {
  protected:
    // The usual client file. Tests that need another one write over it before signing in.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write_client(Json{{"installed",
                           {{"client_id", CLIENT_ID},
                            {"project_id", "tellvane"},
                            {"client_secret", "GOCSPX-secret"},
                            {"redirect_uris", {"http://localhost"}}}}}
                         .dump());
    }

    // Truncating matters because SetUp has already written a longer text. The file is closed when
    // the function ends, so the sign-in that follows reads it whole.
    void write_client(const std::string& text) {
        QFile file(client_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(text));
    }

    // Joins the three substitutes: the scripted browser, the peer's addresses and a deadline. The
    // 20 seconds are only a ceiling for tests that finish by themselves; the deadline test passes
    // its own short one.
    GoogleOAuth oauth(const HttpsPeer& peer, ScriptedBrowser& browser,
                      std::chrono::milliseconds timeout = 20s) {
        SignInOptions options;
        options.open_browser = browser.opener();
        options.timeout = timeout;
        return GoogleOAuth(client_path, vault,
                           {peer.url("/authorize"), peer.url("/token"), peer.url("/userinfo")},
                           options);
    }

    // Has to be declared before client_path, whose initial value is built from it.
    QTemporaryDir dir;
    QString client_path = dir.filePath("google_client.json");
    SyntheticVault vault;
    // Atomic because it is set while a login is reading it on another thread, or from the
    // browser's callback.
    std::atomic<bool> cancelled{false};
};

// The whole good path, followed from the address the browser opens, through the two requests to
// Google, to the pages the browser is shown.
TEST_F(GoogleSignIn, ReturnsTheGmailDescriptorAndRecordAfterTheBrowserBringsACode) {
    HttpsPeer peer(script({token_route(GOOD_TOKEN), userinfo_route(GOOD_USER)}));
    // The first visit is the kind of stray request browsers make; it must be answered without
    // ending the wait. In the second, {state} stands for the state from the opened address, and
    // 4%2F0AbCd must reach the exchange decoded, as 4/0AbCd.
    ScriptedBrowser browser({"/favicon.ico", "/?state={state}&code=4%2F0AbCd&scope=x"});
    const SignInResult result = oauth(peer, browser).login(cancelled);
    browser.finish();

    // Compared as text, so the order of the fields is fixed along with their values.
    EXPECT_EQ(
        result.account.to_json().dump(),
        R"({"kind":"gmail","email":"jan.kowalski@example.com","vault_key":"gmail:jan.kowalski@example.com"})");
    EXPECT_EQ(result.credentials.dump(), R"({"refresh_token":"1//rt","client_id":")" +
                                             std::string(CLIENT_ID) +
                                             R"(","client_secret":"GOCSPX-secret"})");
    EXPECT_FALSE(vault.get("gmail:jan.kowalski@example.com")) << "login stores nothing";

    // The authorization address: Google's parameters in their order, PKCE S256.
    ASSERT_TRUE(browser.url().startsWith(peer.url("/authorize") + "?"));
    // Only the names are gathered here, to compare their order; the values are checked one by one
    // after it.
    std::vector<QString> names;
    for (const auto& [name, value] : browser.query())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<QString>{"client_id", "redirect_uri", "response_type", "scope",
                                           "access_type", "prompt", "state", "code_challenge",
                                           "code_challenge_method"}));
    EXPECT_EQ(browser.param("client_id"), CLIENT_ID);
    EXPECT_EQ(browser.param("response_type"), "code");
    EXPECT_EQ(browser.param("scope"), GOOGLE_SCOPES);
    EXPECT_EQ(browser.param("access_type"), "offline");
    EXPECT_EQ(browser.param("prompt"), "consent");
    EXPECT_EQ(browser.param("code_challenge_method"), "S256");
    EXPECT_EQ(browser.param("state").size(), 43);
    // The port differs from run to run, so the address is matched by a pattern and then kept,
    // because the exchange has to repeat exactly the same one.
    const QString redirect_uri = browser.param("redirect_uri");
    EXPECT_TRUE(
        QRegularExpression("^http://127\\.0\\.0\\.1:[0-9]+/$").match(redirect_uri).hasMatch())
        << redirect_uri.toStdString();

    // The code exchange proves the verifier behind the challenge the browser carried.
    const auto requests = peer.requests();
    // Both sizes are ASSERTs, since an index past the end would follow otherwise.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/token");
    const auto form = form_pairs(requests[0].body);
    ASSERT_EQ(form.size(), 6u);
    // The verifier is random, so its row takes the value from the form itself: the loop then
    // proves only its name and place. The two checks after the loop prove the value.
    const std::pair<QString, QString> expected[] = {{"client_id", CLIENT_ID},
                                                    {"client_secret", "GOCSPX-secret"},
                                                    {"code", "4/0AbCd"},
                                                    {"code_verifier", form[3].second},
                                                    {"grant_type", "authorization_code"},
                                                    {"redirect_uri", redirect_uri}};
    for (std::size_t i = 0; i < form.size(); ++i)
        EXPECT_EQ(form[i], expected[i]);
    // Within the 43 to 128 characters that PKCE allows for a verifier.
    EXPECT_EQ(form[3].second.size(), 86);
    // The verifier is secret until now; the browser carried only its hash. Working the hash out
    // again ties the exchange to the same sign-in.
    EXPECT_EQ(QString::fromLatin1(pkce_challenge(form[3].second.toLatin1())),
              browser.param("code_challenge"));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/userinfo");
    // The access token goes in the header here, not in the address.
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer ya29.at");

    const auto responses = browser.responses();
    // One answer for each visit, in their order: the stray one is refused with 400, the one with
    // the code gets the page saying that the authorization arrived.
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].status, 400);
    EXPECT_EQ(responses[1].status, 200);
    EXPECT_TRUE(QString::fromUtf8(responses[1].body).contains("Autoryzacja Google odebrana"));
}

// The secret is optional in the client file, but the record always has the field.
TEST_F(GoogleSignIn, AClientWithoutSecretSendsAndKeepsAnEmptyOne) {
    write_client(Json{{"installed", {{"client_id", CLIENT_ID}}}}.dump());
    HttpsPeer peer(script({token_route(GOOD_TOKEN), userinfo_route(GOOD_USER)}));
    ScriptedBrowser browser({"/?code=c&state={state}"});
    const SignInResult result = oauth(peer, browser).login(cancelled);
    // The fallback "?" tells a missing field from an empty one: if the record lacked
    // client_secret, this would give "?" and fail.
    EXPECT_EQ(result.credentials.value("client_secret", "?"), "");
    EXPECT_EQ(testing::form_value(peer.requests()[0].body, "client_secret"), "");
}

// Both visits carry the right state, so they count as Google's answer and end the wait, unlike a
// stranger's. Neither an error nor two codes gives one code to exchange, so the token endpoint
// must stay untouched although the peer would answer it well.
TEST_F(GoogleSignIn, BrowserComingBackWithoutOneCodeIsARefusal) {
    for (const QByteArray& target : {QByteArray("/?error=access_denied&state={state}"),
                                     QByteArray("/?code=a&code=b&state={state}")}) {
        SCOPED_TRACE(target.toStdString());
        HttpsPeer peer(script({token_route(GOOD_TOKEN), userinfo_route(GOOD_USER)}));
        ScriptedBrowser browser({target});
        // Refused at once with its own sentence, and not only when the time runs out.
        EXPECT_EQ(validation_message([&] { oauth(peer, browser).login(cancelled); }),
                  GOOGLE_REFUSED_MESSAGE);
        browser.finish();
        const auto responses = browser.responses();
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_TRUE(QString::fromUtf8(responses[0].body)
                        .contains("Logowanie Google nie zostało ukończone"));
        EXPECT_TRUE(peer.requests().empty());
    }
}

// The browser's part is the same in all rows; only what the peer answers, and the sentence
// expected for it, change.
struct ExchangeCase {
    const char* name;
    Json routes;
    const char* message;
};

// Takes a copy, so the shared good answers are not changed for later cases.
Json without(Json object, const char* key) {
    object.erase(key);
    return object;
}
// Adds the field or replaces it, on a copy as well.
Json with(Json object, const char* key, Json value) {
    object[key] = std::move(value);
    return object;
}

// The rows fall into groups by what the user can do: consent again with the sending scope, verify
// the address, or try again when Google's answer was broken or missing. A missing scope field is
// treated like a refused scope. The text "true" is not accepted for email_verified: only the JSON
// value true is.
TEST_F(GoogleSignIn, ExchangeAndIdentityFailuresHaveTheirSentences) {
    const Json user = userinfo_route(GOOD_USER);
    const ExchangeCase cases[] = {
        {"send scope not granted",
         {token_route(
              with(GOOD_TOKEN, "scope", "openid https://www.googleapis.com/auth/userinfo.email")),
          user},
         GOOGLE_NO_SEND_SCOPE_MESSAGE},
        {"no scope at all",
         {token_route(without(GOOD_TOKEN, "scope")), user},
         GOOGLE_NO_SEND_SCOPE_MESSAGE},
        {"no refresh token",
         {token_route(without(GOOD_TOKEN, "refresh_token")), user},
         GOOGLE_UNVERIFIED_MESSAGE},
        {"address not verified",
         {token_route(GOOD_TOKEN), userinfo_route(with(GOOD_USER, "email_verified", false))},
         GOOGLE_UNVERIFIED_MESSAGE},
        {"verification as text",
         {token_route(GOOD_TOKEN), userinfo_route(with(GOOD_USER, "email_verified", "true"))},
         GOOGLE_UNVERIFIED_MESSAGE},
        {"code refused",
         {token_route({{"error", "invalid_grant"}}, 400), user},
         GOOGLE_UNFINISHED_MESSAGE},
        {"token endpoint down", {token_route({}, 503), user}, GOOGLE_UNFINISHED_MESSAGE},
        {"token answer not JSON",
         {{{"method", "POST"}, {"path", "/token"}, {"body", "<html>"}}, user},
         GOOGLE_UNFINISHED_MESSAGE},
        {"connection dropped",
         {{{"path", "/token"}, {"drop", true}}, user},
         GOOGLE_UNFINISHED_MESSAGE},
        {"no access token",
         {token_route(without(GOOD_TOKEN, "access_token")), user},
         GOOGLE_UNFINISHED_MESSAGE},
        {"access token that would add a header",
         {token_route(with(GOOD_TOKEN, "access_token", "AT\r\nX-Injected: yes")), user},
         GOOGLE_BAD_TOKEN_MESSAGE},
        {"user info refused",
         {token_route(GOOD_TOKEN), userinfo_route({}, 401)},
         GOOGLE_UNFINISHED_MESSAGE},
        {"no address",
         {token_route(GOOD_TOKEN), userinfo_route(without(GOOD_USER, "email"))},
         GOOGLE_UNFINISHED_MESSAGE},
        {"address that is none",
         {token_route(GOOD_TOKEN),
          userinfo_route(with(GOOD_USER, "email", "Jan <jan@example.com>"))},
         "Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy)."},
    };
    // Each case signs in from the beginning with its own peer and browser, and the code always
    // arrives, so the failure can only come after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsPeer peer(script(c.routes));
        ScriptedBrowser browser({"/?code=c&state={state}"});
        EXPECT_EQ(validation_message([&] { oauth(peer, browser).login(cancelled); }),
                  QString::fromUtf8(c.message));
    }
}

// Reading is asked for only in a second sign-in for the connected account, added to what the
// first granted; its grant is kept apart from the sending one. One that does not grant reading
// or comes back as another account keeps nothing.
TEST_F(GoogleSignIn, ReadingIsGrantedInASecondSignInForTheSameAccount) {
    // The reading scope is added to those already granted, and the refresh token differs from the
    // sending one, so the checks at the end can tell which grant ended up where.
    const Json reading = {
        {"access_token", "ya29.read"},
        {"refresh_token", "1//read"},
        {"scope", std::string(SCOPE_GRANTED) + " https://www.googleapis.com/auth/gmail.readonly"}};
    Account account;
    account.kind = KIND_GMAIL;
    account.email = "jan.kowalski@example.com";
    account.vault_key = "gmail:jan.kowalski@example.com";
    // The mailbox is already connected for sending. This record has to come out of the test
    // exactly as it went in.
    vault.put("gmail:jan.kowalski@example.com", Json{{"refresh_token", "1//send"}});
    // Runs one consent against the given peer and returns its sentence. Unlike login,
    // consent_to_reading stores the grant itself, which is why the checks below look into the
    // vault.
    const auto consent = [&](const HttpsPeer& peer, ScriptedBrowser& browser) {
        ReadingConsentSeams seams;
        seams.google_client_path = client_path;
        seams.google = {peer.url("/authorize"), peer.url("/token"), peer.url("/userinfo")};
        seams.sign_in.open_browser = browser.opener();
        seams.sign_in.timeout = 20s;
        return validation_message([&] { consent_to_reading(vault, account, seams, cancelled); });
    };
    // Each refusal has one cause: in the first the account is right but reading was not granted,
    // in the second reading was granted but by another account.
    const std::pair<Json, const char*> refusals[] = {
        {script({token_route(GOOD_TOKEN), userinfo_route(GOOD_USER)}),
         GOOGLE_NO_READ_CONSENT_MESSAGE},
        {script({token_route(reading),
                 userinfo_route({{"email", "inny@example.com"}, {"email_verified", true}})}),
         "Zalogowano na inne konto Google niż podłączona skrzynka jan.kowalski@example.com. "
         "Zaloguj się na to konto."},
    };
    for (const auto& [routes, message] : refusals) {
        HttpsPeer peer(routes);
        ScriptedBrowser browser({"/?state={state}&code=c"});
        EXPECT_EQ(consent(peer, browser), QString::fromUtf8(message));
        // Checked after each refusal, so a grant stored too early, before the account was
        // compared, would be found here.
        EXPECT_FALSE(reading_consented(vault, account));
    }

    HttpsPeer peer(script({token_route(reading), userinfo_route(GOOD_USER)}));
    ScriptedBrowser browser({"/?state={state}&code=c"});
    // This text means that no exception came, so the consent went through.
    EXPECT_EQ(consent(peer, browser), "(no ValidationError)");
    browser.finish();
    // The hint names the connected mailbox, which helps the user choose it; the comparison of
    // accounts above is still what decides.
    EXPECT_EQ(browser.param("scope"), GOOGLE_READING_SCOPES);
    EXPECT_EQ(browser.param("include_granted_scopes"), "true");
    EXPECT_EQ(browser.param("login_hint"), "jan.kowalski@example.com");
    EXPECT_TRUE(reading_consented(vault, account));
    // The reading grant has its own key, with the prefix gmail-read:, and is a full record with
    // the client's id and secret, so it can be refreshed without the sending one.
    EXPECT_EQ(vault.get("gmail-read:jan.kowalski@example.com")->dump(),
              R"({"refresh_token":"1//read","client_id":")" + std::string(CLIENT_ID) +
                  R"(","client_secret":"GOCSPX-secret"})");
    // The sending grant is untouched, down to its single field.
    EXPECT_EQ(vault.get("gmail:jan.kowalski@example.com")->dump(),
              R"({"refresh_token":"1//send"})");
}

// A file that cannot be used must be found out before a browser opens, so the user is not sent to
// a page that could not finish.
TEST_F(GoogleSignIn, AMissingOrForeignClientFileStopsBeforeTheBrowser) {
    // From broken text to wrong content: each row passes the checks before it and fails at one
    // more. The suffix alone is refused too, since nothing stands before it to name a client.
    const std::pair<const char*, std::string> files[] = {
        {"not JSON", "{\"installed\":"},
        {"not UTF-8", "{\"installed\":{\"client_id\":\"\xff.apps.googleusercontent.com\"}}"},
        {"no installed object", Json{{"web", {{"client_id", CLIENT_ID}}}}.dump()},
        {"installed not an object", Json{{"installed", CLIENT_ID}}.dump()},
        {"no client id", Json{{"installed", {{"client_secret", "s"}}}}.dump()},
        {"client id not text", Json{{"installed", {{"client_id", 12}}}}.dump()},
        {"foreign client id", Json{{"installed", {{"client_id", "1234-abcd.example.com"}}}}.dump()},
        {"only the suffix",
         Json{{"installed", {{"client_id", ".apps.googleusercontent.com"}}}}.dump()},
        {"top level is a list", "[]"},
    };
    // One browser for all rows, so the count at the end covers every attempt.
    ScriptedBrowser browser({});
    SignInOptions options;
    options.open_browser = browser.opener();
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        write_client(text);
        // The endpoints are left empty because no request should get that far.
        GoogleOAuth oauth(client_path, vault, {}, options);
        // client() and login() are both tried: the first alone tells whether the program is
        // configured, and the second must not go on without it.
        EXPECT_EQ(validation_message([&] { oauth.client(); }), GOOGLE_NOT_CONFIGURED_MESSAGE);
        EXPECT_EQ(validation_message([&] { oauth.login(cancelled); }),
                  GOOGLE_NOT_CONFIGURED_MESSAGE);
    }
    // A file that is not there gives the same sentence as one with wrong content.
    GoogleOAuth missing(dir.filePath("absent.json"), vault, {}, options);
    EXPECT_EQ(validation_message([&] { missing.login(cancelled); }), GOOGLE_NOT_CONFIGURED_MESSAGE);
    EXPECT_EQ(browser.opened(), 0);
}

// The inner object is returned, so callers read client_id directly without going through
// "installed".
TEST_F(GoogleSignIn, ClientReturnsTheInstalledObject) {
    GoogleOAuth oauth(client_path, vault);
    const Json installed = oauth.client();
    EXPECT_EQ(installed.value("client_id", ""), CLIENT_ID);
    EXPECT_EQ(installed.value("client_secret", ""), "GOCSPX-secret");
}

// Two reasons to stop before the browser: the flag was set before the start, or there is nowhere
// to keep the credentials.
TEST_F(GoogleSignIn, NothingHappensWhenCancelledOrWithoutACredentialStore) {
    ScriptedBrowser browser({});
    SignInOptions options;
    options.open_browser = browser.opener();

    cancelled = true;
    EXPECT_EQ(
        validation_message([&] { GoogleOAuth(client_path, vault, {}, options).login(cancelled); }),
        SIGN_IN_CANCELLED_MESSAGE);
    // Cleared again so that the next attempt ends at the missing store and not at the
    // cancellation.
    cancelled = false;

    SyntheticVault no_store(false);
    GoogleOAuth without_store(client_path, no_store, {}, options);
    // Caught by hand because this is a RuntimeError, which validation_message would let through.
    try {
        without_store.login(cancelled);
        ADD_FAILURE() << "no failure";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message, VAULT_UNAVAILABLE_MESSAGE);
    }
    EXPECT_EQ(browser.opened(), 0);
}

// The opener is called once and reports failure. The sign-in has to end there with its own
// sentence rather than wait for a visit that cannot come.
TEST_F(GoogleSignIn, ABrowserThatDoesNotOpenIsReported) {
    ScriptedBrowser browser({}, {}, /*opens=*/false);
    SignInOptions options;
    options.open_browser = browser.opener();
    EXPECT_EQ(
        validation_message([&] { GoogleOAuth(client_path, vault, {}, options).login(cancelled); }),
        GOOGLE_BROWSER_MESSAGE);
    EXPECT_EQ(browser.opened(), 1);

    // The production opener needs a GUI application; without one it says so, not crashes.
    EXPECT_EQ(validation_message([&] { GoogleOAuth(client_path, vault).login(cancelled); }),
              GOOGLE_BROWSER_MESSAGE);
}

// A visit with a code but the wrong state is no answer: accepting it would let any page that finds
// the port finish the sign-in with its own code. Such visits are refused, and they neither end the
// wait nor extend it past the deadline.
TEST_F(GoogleSignIn, GivesUpAtTheDeadlineWhenOnlyStrangersCome) {
    // No routes at all, since without a valid code there is nothing to ask Google.
    HttpsPeer peer(script(Json::array()));
    ScriptedBrowser browser({"/?code=c&state=guess", "/favicon.ico"});
    EXPECT_EQ(validation_message([&] { oauth(peer, browser, 700ms).login(cancelled); }),
              SIGN_IN_TIMEOUT_MESSAGE);
    browser.finish();
    // Holds for both visits, the one with the guessed state and the one without any.
    for (const auto& response : browser.responses())
        EXPECT_EQ(response.status, 400);
}

// The login blocks its thread, so it runs on another one while this thread plays the closing
// dialog.
TEST_F(GoogleSignIn, ClosingTheDialogWhileWaitingEndsTheSignInWithinHalfASecond) {
    HttpsPeer peer(script(Json::array()));
    ScriptedBrowser browser({});
    // Declared before the job, and so destroyed after it: the future of std::async waits for its
    // thread when destroyed, which keeps the references in the lambda valid even if a check fails.
    GoogleOAuth signin = oauth(peer, browser);
    auto job = std::async(std::launch::async,
                          [&] { return validation_message([&] { signin.login(cancelled); }); });
    // Without waiting for the browser the flag could be set before the start, and the test would
    // then repeat the early cancellation instead of interrupting the wait.
    while (browser.opened() == 0)
        std::this_thread::sleep_for(10ms);
    // Time for the login to go from opening the browser to waiting for the visit.
    std::this_thread::sleep_for(200ms);
    cancelled = true;
    // Measured from the setting of the flag, so the time spent starting up does not count towards
    // the half second.
    const auto set_at = std::chrono::steady_clock::now();
    EXPECT_EQ(job.get(), SIGN_IN_CANCELLED_MESSAGE);
    EXPECT_LT(std::chrono::steady_clock::now() - set_at, 500ms);
}

// Once the code is out, closing the dialog gets another sentence than while waiting: the user may
// already have consented at Google, but the program has kept nothing.
TEST_F(GoogleSignIn, ClosingTheDialogDuringTheExchangeStoresNothing) {
    Json slow_token = token_route(GOOD_TOKEN);
    // Must outlast the 300 ms below, so that the flag is raised while the token answer is still
    // pending. Both answers are good ones, so only the flag can make this login fail.
    slow_token["delay"] = 1.0;
    HttpsPeer peer(script({slow_token, userinfo_route(GOOD_USER)}));
    ScriptedBrowser browser({"/?code=c&state={state}"}, [&] {
        std::this_thread::sleep_for(300ms);  // the listener has handed the code on by now
        cancelled = true;
    });
    EXPECT_EQ(validation_message([&] { oauth(peer, browser).login(cancelled); }),
              SIGN_IN_NOT_SAVED_MESSAGE);
}

}  // namespace
}  // namespace tellvane

// The tests need an application object for Qt, and it has to be one without a GUI: the check of
// the production opener relies on that.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result becomes the exit code, while app is still alive for all the tests.
    return RUN_ALL_TESTS();
}
