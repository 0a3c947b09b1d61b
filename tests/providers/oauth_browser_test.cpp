// End-to-end sign-ins with a real browser: headless Chromium plays the user's browser. The
// program opens it at the authorization address of the local HTTPS peer, the peer sends it
// back (302) to the loopback listener with a code or a refusal, the listener answers with the
// result page, and the sign-in finishes against the peer's token and identity endpoints.
// Each run leaves a screenshot of the page the user saw in test-output/oauth-browser/.

#include "core/errors.h"
#include "https_peer.h"
#include "oauth_test_support.h"
#include "providers/google_oauth.h"
#include "providers/microsoft_oauth.h"
#include "security/synthetic_vault.h"
#include "testsupport/temp_home.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <iostream>

namespace tellvane {
namespace {

using testing::HttpsPeer;
using namespace std::chrono_literals;

// A fixed path, which the fixture's SetUp() checks before a test body runs.
const char* const CHROMIUM = "/usr/bin/chromium";

// Throws when the program cannot be started, takes longer than 30 seconds or exits with an error.
// Its output channels are merged so that the exception's text includes what it printed to standard
// error.
void run(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(30'000) || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() +
                                 " failed: " + process.readAll().toStdString());
}

// The browser trusts the peer the same way our own code does: through the throw-away CA,
// here added to the NSS database of the private home, with certificate checks left on.
void trust_test_ca(const QString& home) {
    // Read at the time of the call, so the variable must already name the peer's CA file. That is
    // why the tests construct the peer before calling trust_peer().
    const QString ca = QString::fromLocal8Bit(qgetenv("SSL_CERT_FILE"));
    const QString db = home + "/.pki/nssdb";
    QDir().mkpath(db);
    // Creates the database first, with an empty password so that certutil does not stop to ask for
    // one.
    run("certutil", {"-d", "sql:" + db, "-N", "--empty-password"});
    // The trust flags "C,," accept the CA for TLS servers only; the places for mail and code
    // signing stay empty.
    run("certutil", {"-d", "sql:" + db, "-A", "-t", "C,,", "-n", "Tellvane Test CA", "-i", ca});
}

QString output_dir() {
    const QString dir =
        QString::fromLocal8Bit(qgetenv("TELLVANE_BINARY_DIR")) + "/test-output/oauth-browser";
    QDir().mkpath(dir);
    return dir;
}

// One browser run. There is a single process and a single screenshot file, so an object serves one
// sign-in, and it must outlive that sign-in because the opener keeps a pointer to it.
class HeadlessChromium {
  public:
    HeadlessChromium(const QString& home, const QString& screenshot, bool dark)
        : screenshot_(screenshot), dark_(dark), profile_(home + "/chromium-profile") {
        // Removes the picture of an earlier run. Otherwise finish() could find that file and miss
        // that this browser took none.
        QFile::remove(screenshot_);
        process_.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~HeadlessChromium() {
        // Reached with the browser still running when a test ends before finish(), for instance
        // because login() threw. Killing and waiting avoids destroying a QProcess whose child is
        // alive.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }

    BrowserOpener opener() {
        // Returns once the process has started, not when it ends: login() must go on to serve the
        // callback that this browser is about to request.
        return [this](const QString& url) {
            // The proxy is switched off so that the browser connects directly to the local peer
            // and listener, whatever the environment sets. The profile lies in the test's private
            // home, and with --screenshot the browser quits by itself after the picture is taken.
            QStringList args = {"--headless",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--no-proxy-server",
                                "--user-data-dir=" + profile_,
                                "--window-size=900,700",
                                "--hide-scrollbars",
                                "--screenshot=" + screenshot_};
            if (::geteuid() == 0)
                args << "--no-sandbox";  // Chromium refuses to run as root otherwise
            if (dark_)
                args << "--force-dark-mode";
            args << url;
            process_.start(CHROMIUM, args);
            return process_.waitForStarted(10'000);
        };
    }

    // Waits for the browser to take its screenshot and quit; its output on failure.
    void finish() {
        // To be called after login(), since the result page may still be loading when the sign-in
        // is already complete. Both failures here are non-fatal, so the browser's output is still
        // printed if the picture is missing.
        if (!process_.waitForFinished(60'000))
            ADD_FAILURE() << "Chromium did not finish";
        if (!QFileInfo(screenshot_).isFile())
            ADD_FAILURE() << "no screenshot; Chromium said:\n" << process_.readAll().toStdString();
        std::cout << "screenshot: " << screenshot_.toStdString() << "\n";
        ::testing::Test::RecordProperty(QFileInfo(screenshot_).baseName().toStdString(),
                                        screenshot_.toStdString());
    }

  private:
    QString screenshot_;
    bool dark_;
    QString profile_;
    QProcess process_;
};

void expect_colour(const QImage& image, int x, int y, const char* expected) {
    const QColor seen = image.pixelColor(x, y);
    const QColor wanted(expected);
    // Adds up the differences of the three channels and allows 6 in total for rendering. Seeing
    // #1a1c21 where #181b20 is wanted gives 2 + 1 + 1 = 4 and passes, while the light page and the
    // white card are 11 + 9 + 5 = 25 apart and cannot be confused.
    const int off = std::abs(seen.red() - wanted.red()) + std::abs(seen.green() - wanted.green()) +
                    std::abs(seen.blue() - wanted.blue());
    EXPECT_LE(off, 6) << "at " << x << "," << y << ": " << seen.name().toStdString() << ", not "
                      << expected;
}

// The page's background and the card, in the scheme the browser was asked for.
void expect_scheme(const QString& screenshot, bool dark) {
    QImage image(screenshot);
    // A fatal assertion leaves only this helper; it keeps the pixel checks from reading an image
    // that failed to load.
    ASSERT_FALSE(image.isNull());
    // The corner lies outside the card and shows the page's background. The second point is 300
    // pixels left of the centre, x = 150 in a picture 900 wide, where the card has no text to
    // disturb the colour.
    expect_colour(image, 3, 3, dark ? "#181b20" : "#f4f6fa");
    expect_colour(image, image.width() / 2 - 300, image.height() / 2, dark ? "#22262d" : "#ffffff");
}

// Plays the consent page. The peer fills in the redirect address and the state from the query it
// received, so the browser returns to the listener of this very sign-in. The answer goes into the
// address as it stands and must already be percent-encoded.
Json redirect_back(const char* path, const char* answer) {
    return {
        {"method", "GET"},
        {"path", path},
        {"status", 302},
        {"headers",
         {{"Location", std::string("{query:redirect_uri}?") + answer + "&state={query:state}"}}},
        {"body", ""}};
}

class BrowserSignIn : public ::testing::Test {
  protected:
    void SetUp() override {
        // A missing browser is a failure and not a skip, so the tests cannot seem to pass without
        // having run. A fatal failure in SetUp() also keeps the test body from starting.
        if (!QFileInfo(CHROMIUM).isExecutable())
            FAIL() << "this test needs Debian's chromium at " << CHROMIUM
                   << " (scripts/install-deps.sh)";
    }

    // The peer must exist first: it makes the CA that the browser is then told to trust.
    void trust_peer() { trust_test_ca(home.path()); }

    // Holds the certificate database, the browser profile and the Google client file, so the
    // user's own home is not touched.
    testing::TempHome home;
    SyntheticVault vault;
    std::atomic<bool> cancelled{false};
};

// Grants the full list of requested scopes and a refresh token, so the exchange has what it needs
// to finish.
const Json GOOGLE_TOKEN = {{"access_token", "ya29.at"},
                           {"refresh_token", "1//rt"},
                           {"scope", GOOGLE_SCOPES},
                           {"token_type", "Bearer"}};
const Json GOOGLE_USER = {{"email", "jan@example.com"}, {"email_verified", true}};

Json script(Json routes) {
    return Json{{"routes", std::move(routes)}};
}
Json json_route(const char* method, const char* path, Json answer) {
    return {{"method", method}, {"path", path}, {"json", std::move(answer)}};
}

const char* const MICROSOFT_CLIENT = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
const Json MICROSOFT_TOKEN = {{"access_token", "eyJ.at"},
                              {"refresh_token", "M.R3_rt"},
                              {"scope", "openid profile User.Read Mail.Send"}};
// The capitals in mail must be gone from the vault key that the accepted sign-in returns.
const Json MICROSOFT_PROFILE = {{"mail", "Ala@Firma.PL"}, {"userPrincipalName", "ala@firma.pl"}};

// Gives the sentence of the refusal, or a marker if login() unexpectedly returns, so the
// comparison fails with a readable value.
template <class Login>
QString refusal(Login login) {
    try {
        login();
    } catch (const ValidationError& e) {
        return e.message;
    }
    return "(signed in)";
}

class GoogleInBrowser : public BrowserSignIn {
  protected:
    // Writes a client file in the "installed" form used for desktop programs and closes it before
    // GoogleOAuth is given its path. The three addresses are authorization, token and user info,
    // in that order. The timeout is 60 seconds because a real browser has to start first.
    GoogleOAuth oauth(const HttpsPeer& peer, HeadlessChromium& chromium) {
        const QString client = home.file("google_client.json");
        QFile file(client);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            R"({"installed":{"client_id":"42-x.apps.googleusercontent.com","client_secret":"s"}})");
        file.close();
        SignInOptions options;
        options.open_browser = chromium.opener();
        options.timeout = 60s;
        return GoogleOAuth(client, vault,
                           {peer.url("/authorize"), peer.url("/token"), peer.url("/userinfo")},
                           options);
    }
};

TEST_F(GoogleInBrowser, AcceptedSignInShowsTheLightPageAndFinishesTheExchange) {
    // The code is given encoded as "4%2F0Ab-browser" and must reach the token endpoint as
    // "4/0Ab-browser", which shows that the listener decodes it once.
    HttpsPeer peer(script({redirect_back("/authorize", "code=4%2F0Ab-browser&scope=x"),
                           json_route("POST", "/token", GOOGLE_TOKEN),
                           json_route("GET", "/userinfo", GOOGLE_USER)}));
    trust_peer();
    const QString shot = output_dir() + "/google_accepted_light.png";
    HeadlessChromium chromium(home.path(), shot, false);
    const SignInResult result = oauth(peer, chromium).login(cancelled);
    chromium.finish();

    EXPECT_EQ(result.account.vault_key, "gmail:jan@example.com");
    EXPECT_EQ(result.credentials.value("refresh_token", ""), "1//rt");
    const auto requests = peer.requests();
    // At least three, not exactly three, since a real browser may send requests of its own. The
    // ones checked by index must still come first and in this order.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_TRUE(
        requests[0].path.startsWith("/authorize?client_id=42-x.apps.googleusercontent.com&"));
    EXPECT_EQ(requests[1].path, "/token");
    EXPECT_EQ(testing::form_value(requests[1].body, "code"), "4/0Ab-browser");
    EXPECT_EQ(requests[2].path, "/userinfo");
    expect_scheme(shot, false);
}

TEST_F(GoogleInBrowser, RefusedConsentShowsTheDarkUnfinishedPage) {
    // A working token route is offered, so its absence from the recorded requests shows that the
    // program chose not to call it.
    HttpsPeer peer(script({redirect_back("/authorize", "error=access_denied"),
                           json_route("POST", "/token", GOOGLE_TOKEN)}));
    trust_peer();
    const QString shot = output_dir() + "/google_refused_dark.png";
    HeadlessChromium chromium(home.path(), shot, true);
    GoogleOAuth signin = oauth(peer, chromium);
    EXPECT_EQ(refusal([&] { signin.login(cancelled); }), GOOGLE_REFUSED_MESSAGE);
    chromium.finish();
    for (const auto& request : peer.requests())
        EXPECT_NE(request.path, "/token") << "nothing is exchanged after a refusal";
    expect_scheme(shot, true);
}

class MicrosoftInBrowser : public BrowserSignIn {
  protected:
    MicrosoftOAuth oauth(const HttpsPeer& peer, HeadlessChromium& chromium) {
        SignInOptions options;
        options.open_browser = chromium.opener();
        options.timeout = 60s;
        // The authority and the Graph base are both the peer, which therefore serves the
        // authorization page, the token endpoint and the profile.
        return MicrosoftOAuth(vault, MICROSOFT_CLIENT, peer.url("/common"), peer.url(), options);
    }
};

TEST_F(MicrosoftInBrowser, AcceptedSignInThroughLocalhostShowsTheDarkPage) {
    HttpsPeer peer(script({redirect_back("/common/oauth2/v2.0/authorize", "code=M.C5_browser"),
                           json_route("POST", "/common/oauth2/v2.0/token", MICROSOFT_TOKEN),
                           json_route("GET", "/v1.0/me", MICROSOFT_PROFILE)}));
    trust_peer();
    const QString shot = output_dir() + "/microsoft_accepted_dark.png";
    HeadlessChromium chromium(home.path(), shot, true);
    const SignInResult result = oauth(peer, chromium).login(cancelled);
    chromium.finish();

    EXPECT_EQ(result.account.vault_key, "microsoft:ala@firma.pl");
    const auto requests = peer.requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_TRUE(requests[0].path.contains("redirect_uri=http%3A%2F%2Flocalhost%3A"));
    EXPECT_EQ(testing::form_value(requests[1].body, "code"), "M.C5_browser");
    expect_scheme(shot, true);
}

TEST_F(MicrosoftInBrowser, RefusalShowsTheLightUnfinishedPage) {
    // Only the authorization route exists: a refused sign-in has to end without needing the token
    // endpoint or the profile.
    HttpsPeer peer(script({redirect_back("/common/oauth2/v2.0/authorize",
                                         "error=access_denied&error_description=declined")}));
    trust_peer();
    const QString shot = output_dir() + "/microsoft_refused_light.png";
    HeadlessChromium chromium(home.path(), shot, false);
    MicrosoftOAuth signin = oauth(peer, chromium);
    // The extra error_description in the callback does not change the sentence the user gets.
    EXPECT_EQ(refusal([&] { signin.login(cancelled); }), MICROSOFT_REFUSED_MESSAGE);
    chromium.finish();
    expect_scheme(shot, false);
}

}  // namespace
}  // namespace tellvane

int main(int argc, char** argv) {
    // QProcess and the sign-in's networking rely on this object, so it exists before the tests
    // start.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
