// Where do the credentials end up? Each of the four kinds of mailbox is connected through the
// account dialog, checked, used for a test message and a one-message campaign, and disconnected
// again, as a user would do it: against real servers on 127.0.0.1, with the real vault on a
// private Secret Service. Afterwards nothing the program keeps or prints may hold the SMTP
// password, a refresh token, an access token or the API key: not a file under the user's
// folders (the database with its -wal and -shm, the consent ledger), not a value in any table,
// not a backup, not the program's standard output or error.

#include "../providers/https_peer.h"
#include "../providers/smtp_peers.h"
#include "../ui/ui_app.h"
#include "captured_output.h"
#include "secret_search.h"

#include "consent/gmail_consent.h"
#include "providers/credentials.h"
#include "providers/gmail_provider.h"
#include "providers/google_oauth.h"
#include "providers/microsoft_oauth.h"
#include "providers/sendgrid_provider.h"
#include "providers/smtp_provider.h"
#include "security/user_folders.h"
#include "security/vault.h"
#include "sending/dispatch.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "ui/dialogs/account_dialog.h"
#include "ui/dialogs/account_seams.h"
#include "ui/dialogs/gmail_consent_dialog.h"
#include "ui/pages/wizard_page.h"
#include "ui/scripted_prompts.h"
#include "ui/theme/color_scheme.h"
#include "ui/window.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <thread>

namespace tellvane {
namespace {

using namespace std::chrono_literals;
using testing::find_secrets;
using testing::HttpsCertificates;
using testing::HttpsPeer;
using testing::SecretForm;
using testing::wait_until;

const QString SMTP_USER = QStringLiteral("nadawca@firma.test");
// Spaces, a Polish letter, "/" and "+": every encoding the password might pass through changes it.
const QString SMTP_PASSWORD = QStringLiteral("Tajne hasło/SMTP+42");
const QString SMTP_MISTYPED = QStringLiteral("Tajne hasło/SMPT+42");
const QString SENDGRID_USER = QStringLiteral("biuro@sklep.test");
const QString SENDGRID_KEY = QStringLiteral("SG.klucz-sendgrid.4f9d2c7b1a8e");
const QString GMAIL_USER = QStringLiteral("jan.kowalski@gmail.test");
const QString GOOGLE_REFRESH = QStringLiteral("1//0gRefreshGoogle-7c1e93ab55");
// The sign-in's own access token, then one for each refresh (check, test, campaign).
const QStringList GOOGLE_ACCESS = {"ya29.a0SignIn-51d2e0c4", "ya29.a0Check-88f0a1b2",
                                   "ya29.a0Test-3c4d5e6f", "ya29.a0Campaign-9a8b7c6d"};
const QString MICROSOFT_USER = QStringLiteral("ala.nowak@firma.test");
const char* const MICROSOFT_CLIENT = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
const char* const MICROSOFT_TOKEN_ROUTE = "/common/oauth2/v2.0/token";
const char* const MICROSOFT_SCOPE = "openid profile email User.Read Mail.Send";
// Microsoft rotates the refresh token on every use; the program keeps each new one.
const QStringList MICROSOFT_REFRESH = {"M.C5_RefreshSignIn-3e8d", "M.C5_RefreshCheck-41aa",
                                       "M.C5_RefreshTest-72bb", "M.C5_RefreshCampaign-93cc"};
const QStringList MICROSOFT_ACCESS = {"EwBIA.SignIn-6f1e", "EwBIA.Check-2d3c", "EwBIA.Test-8b7a",
                                      "EwBIA.Campaign-5e4f"};

std::vector<SecretForm> every_secret() {
    std::vector<SecretForm> forms;
    const auto add = [&forms](const QString& label, const QString& secret) {
        for (SecretForm& form : testing::secret_forms(label, secret))
            forms.push_back(std::move(form));
    };
    add("the SMTP password", SMTP_PASSWORD);
    add("the mistyped SMTP password", SMTP_MISTYPED);
    add("the SendGrid API key", SENDGRID_KEY);
    add("the Google refresh token", GOOGLE_REFRESH);
    for (const QString& token : GOOGLE_ACCESS)
        add("the Google access token " + token, token);
    for (const QString& token : MICROSOFT_REFRESH)
        add("the Microsoft refresh token " + token, token);
    for (const QString& token : MICROSOFT_ACCESS)
        add("the Microsoft access token " + token, token);
    return forms;
}

std::string text(const QString& value) {
    return value.toStdString();
}

Json answer(const char* method, const std::string& path, Json body, int times = 0) {
    Json route = {{"method", method}, {"path", path}, {"json", std::move(body)}};
    if (times > 0)
        route["times"] = times;
    return route;
}

// The provider's consent page, already agreed to: straight back to the loopback listener.
Json redirect_back(const char* path, const char* code) {
    return {
        {"method", "GET"},
        {"path", path},
        {"status", 302},
        {"headers",
         {{"Location", std::string("{query:redirect_uri}?code=") + code + "&state={query:state}"}}},
        {"body", ""}};
}

// Google, Microsoft and SendGrid on one local server, each token handed out once.
Json web_routes() {
    Json routes = Json::array();
    routes.push_back(redirect_back("/authorize", "4%2F0Ab-google-code"));
    for (int i = 0; i < GOOGLE_ACCESS.size(); ++i) {
        Json token = {{"access_token", text(GOOGLE_ACCESS[i])},
                      {"expires_in", 3599},
                      {"scope", GOOGLE_SCOPES},
                      {"token_type", "Bearer"}};
        if (i == 0)
            token["refresh_token"] = text(GOOGLE_REFRESH);
        routes.push_back(answer("POST", "/token", token, 1));
    }
    routes.push_back(answer("GET", "/userinfo",
                            {{"sub", "1"}, {"email", text(GMAIL_USER)}, {"email_verified", true}}));
    routes.push_back(answer("POST", GMAIL_SEND_PATH, {{"id", "18c0ffee"}, {"threadId", "t"}}));

    routes.push_back(redirect_back("/common/oauth2/v2.0/authorize", "M.C5-microsoft-code"));
    for (int i = 0; i < MICROSOFT_ACCESS.size(); ++i)
        routes.push_back(answer("POST", MICROSOFT_TOKEN_ROUTE,
                                {{"token_type", "Bearer"},
                                 {"scope", MICROSOFT_SCOPE},
                                 {"expires_in", 3600},
                                 {"access_token", text(MICROSOFT_ACCESS[i])},
                                 {"refresh_token", text(MICROSOFT_REFRESH[i])}},
                                1));
    routes.push_back(answer("GET", "/v1.0/me", {{"mail", text(MICROSOFT_USER)}}));
    routes.push_back(
        {{"method", "POST"}, {"path", GRAPH_SEND_MAIL_PATH}, {"status", 202}, {"body", ""}});
    routes.push_back({{"method", "POST"},
                      {"path", SENDGRID_MAIL_SEND_PATH},
                      {"status", 202},
                      {"headers", {{"X-Message-Id", "sg-1"}}},
                      {"body", ""}});
    return Json{{"routes", routes}};
}

// aiosmtpd with STARTTLS and AUTH, certified by the same throw-away CA as the HTTPS server, so
// one trusted CA serves the whole process.
class SmtpServer {
  public:
    SmtpServer() {
        const auto [chain, key] =
            HttpsCertificates::get().chain_and_key(HttpsCertificates::Identity::trusted);
        peer_ = std::make_unique<testing::Peer>(
            "smtp_peer.py",
            QStringList{"--security", "starttls", "--cert", chain, "--key", key, "--user",
                        SMTP_USER, "--password", SMTP_PASSWORD, "--spool", spool_.path()});
    }
    int port() const { return peer_->port(); }
    int message_count() const {
        return static_cast<int>(QDir(spool_.path()).entryList({"*.eml"}).size());
    }

  private:
    QTemporaryDir spool_;
    std::unique_ptr<testing::Peer> peer_;
};

// The user's browser, reduced to what a sign-in needs from it: it opens the authorization
// address, follows the provider's redirect back to the program's listener and loads the result
// page, on its own thread while the sign-in waits.
class FollowingBrowser {
  public:
    ~FollowingBrowser() { finish(); }

    BrowserOpener opener() {
        return [this](const QString& url) {
            finish();
            thread_ = std::thread([this, target = url.toStdString()] { visit(target); });
            return true;
        };
    }
    void finish() {
        if (thread_.joinable())
            thread_.join();
    }
    long last_status() const { return status_; }

  private:
    void visit(const std::string& url) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_CAINFO, std::getenv("SSL_CERT_FILE"));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION,
            +[](char*, size_t size, size_t count, void*) { return size * count; });
        status_ = 0;
        if (curl_easy_perform(curl) == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status_);
        curl_easy_cleanup(curl);
    }

    std::thread thread_;
    std::atomic<long> status_{0};
};

// The worker's transmissions through the real dispatch and transports, pointed at the peers.
SendFunction send_to(const ProviderEndpoints& endpoints) {
    return [endpoints](const Json& account, CredentialStore& vault, const Record& record) {
        return send_record(account, vault, record,
                           [endpoints](const Json& descriptor, CredentialStore& store) {
                               return provider(descriptor, store, endpoints);
                           });
    };
}

// One kind of mailbox: how the dialog connects it, what its check says, where its test goes,
// and which secret its vault record holds once it has been used.
struct Mailbox {
    QString kind;
    std::function<void(AccountDialog&)> connect;
    QString check_text;
    QString test_to;
    const char* member;
    QString secret;
};

class SecretsTest : public ::testing::Test {
  protected:
    SecretsTest() { testing::ui_app(); }

    void SetUp() override {
        // The user's keyring is never a fixture.
        ASSERT_TRUE(qEnvironmentVariableIsSet("TELLVANE_PRIVATE_SECRET_SERVICE"))
            << "Run this test through scripts/with-secret-service.sh (CTest does).";
        ASSERT_TRUE(QDir().mkpath(data_folder));
        write(home.file("resources/config/google_client.json"),
              R"({"installed":{"client_id":"42-x.apps.googleusercontent.com",)"
              R"("client_secret":"GOCSPX-client"}})");
        endpoints.google_token = web.url("/token");
        endpoints.gmail_api = web.url();
        endpoints.graph_api = web.url();
        endpoints.sendgrid_api = web.url();
        store.recover();
        vault = std::make_unique<Vault>();
        ASSERT_TRUE(vault->available()) << "no Secret Service answers";
        worker = std::make_unique<Worker>(store, *vault, send_to(endpoints));
        window = std::make_unique<Window>(store, *vault, *worker, home.file("resources"), false,
                                          WindowSeams{&prompts, &scheme});
        window->timer->stop();
        auto seams = std::make_shared<AccountSeams>();
        seams->sign_in.open_browser = browser.opener();
        seams->sign_in.timeout = 30s;
        seams->google = {web.url("/authorize"), web.url("/token"), web.url("/userinfo")};
        seams->microsoft_client_id = MICROSOFT_CLIENT;
        seams->microsoft_authority = web.url("/common");
        seams->endpoints = endpoints;
        window->account_seams = seams;
        window->show();
    }

    void TearDown() override {
        window.reset();
        if (worker)
            worker->exit_event.set();
    }

    static void write(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    WizardPage& wizard() const { return window->wizard(); }

    void settle_jobs() {
        ASSERT_TRUE(wait_until(
            [this] {
                return std::all_of(window->jobs.begin(), window->jobs.end(),
                                   [](const Job& job) { return job.ended(); });
            },
            60s));
        window->tick();
    }

    QString last_shown() const {
        return prompts.shown.empty() ? QString() : prompts.shown.back().line();
    }

    // Opens the dialog with the wizard's own button; `act` fills it in and presses the button,
    // and the dialog stays open until the job it started has been handled.
    void connect_with(const QString& kind, std::function<void(AccountDialog&)> act) {
        prompts.dialogs.push_back([this, act = std::move(act)](QDialog& dialog) {
            act(static_cast<AccountDialog&>(dialog));
            settle_jobs();
            return dialog.result();
        });
        wizard().connect_button->click();
        browser.finish();
        ASSERT_EQ(json_text(window->account.value("kind", Json())), kind) << text(last_shown());
    }

    void check_connection(const QString& expected) {
        wizard().check_button->click();
        settle_jobs();
        EXPECT_EQ(last_shown(), "information|Tellvane|" + expected);
    }

    // A test message to `test_to`, then a campaign of one message sent by the worker.
    void send_test_and_campaign(const QString& kind, const QString& test_to) {
        prompts.questions = {true, true};
        window->new_campaign();
        const QString csv = home.file("kontakty-" + kind + ".csv");
        const QString html = home.file("szablon.html");
        write(csv, "email,subject,name\nodbiorca." + kind.toUtf8() + "@example.com,Oferta,Ala\n");
        write(html, "<p>Dzień dobry, ${name}!</p>");
        prompts.files = {csv, html};
        for (QPushButton* b : window->pages.value("wizard")->findChildren<QPushButton*>())
            if (b->text() == "Wybierz CSV")
                b->click();
        wizard().template_button->click();
        ASSERT_EQ(wizard().records.size(), 1u) << text(last_shown());

        wizard().step(3);
        wizard().hourly->setValue(1000);
        wizard().daily->setValue(10000);
        wizard().start_time->setTime(QTime(0, 0));
        wizard().end_time->setTime(QTime(23, 59));
        for (QCheckBox* day : wizard().day_boxes)
            day->setChecked(true);
        const bool last_minute = QDateTime::currentDateTimeUtc().time() >= QTime(23, 58);
        wizard().zone_field->setCurrentText(last_minute ? "Etc/GMT+2" : "UTC");

        prompts.inputs = {test_to};
        prompts.questions = {true};
        wizard().sending_test_button->click();
        settle_jobs();
        EXPECT_TRUE(last_shown().startsWith("information|Tellvane|Test: Przyjęta przez dostawcę"))
            << text(last_shown());

        wizard().approval->setChecked(true);
        prompts.questions = {true};
        if (kind == KIND_GMAIL)
            prompts.dialogs.push_back([](QDialog& dialog) {
                auto& consent = static_cast<GmailCampaignConsentDialog&>(dialog);
                consent.declaration->setChecked(true);
                consent.accept_button->click();
                return dialog.result();
            });
        wizard().launch_button->click();
        ASSERT_EQ(window->current_page(), "monitor") << text(last_shown());
        const qint64 cid = store.campaigns().front().id;
        const bool completed = wait_until(
            [&] {
                worker->step();
                return store.campaign(cid).state == "completed";
            },
            60s);
        ASSERT_TRUE(completed) << text(worker->note.get());
    }

    // Connects the mailbox, checks it, sends a test and a campaign through it, and
    // disconnects it again, finding its secret in the vault until then and gone after.
    void use_and_disconnect(const Mailbox& mailbox) {
        ASSERT_NO_FATAL_FAILURE(connect_with(mailbox.kind, mailbox.connect));
        const bool oauth = mailbox.kind == KIND_GMAIL || mailbox.kind == KIND_MICROSOFT;
        if (oauth) {
            EXPECT_EQ(browser.last_status(), 200) << "the browser saw the result page";
        }
        ASSERT_NO_FATAL_FAILURE(check_connection(mailbox.check_text));
        ASSERT_NO_FATAL_FAILURE(send_test_and_campaign(mailbox.kind, mailbox.test_to));
        EXPECT_TRUE(vault_holds(mailbox.member, mailbox.secret));
        disconnect();
    }

    void disconnect() {
        const QString key = json_text(window->account.value("vault_key", Json()));
        prompts.questions = {true};
        window->disconnect_account();
        EXPECT_EQ(last_shown(),
                  "information|Tellvane|Konto zostało odłączone. Ponowne użycie "
                  "tej skrzynki wymaga nowego logowania.");
        EXPECT_FALSE(vault_get(*vault, key)) << text(key);
    }

    // Whether the connected account's record in the vault has `member` set to `secret`. Only
    // a yes or no: a failure message must not print the secret into the captured output.
    bool vault_holds(const char* member, const QString& secret) const {
        const std::optional<Json> record =
            vault_get(*vault, json_text(window->account.value("vault_key", Json())));
        return record && record->value(member, "") == text(secret);
    }

    HttpsPeer web{web_routes()};  // first: it makes the CA the whole process trusts
    SmtpServer smtp;
    testing::TempHome home;
    const QString data_folder = QString::fromStdWString(user_folders::data_folder().wstring());
    Store store{QDir(data_folder).filePath("campaigns.sqlite3")};
    ProviderEndpoints endpoints;
    FollowingBrowser browser;
    ScriptedPrompts prompts;
    FixedColorScheme scheme{SystemScheme::light};
    std::unique_ptr<Vault> vault;
    std::unique_ptr<Worker> worker;
    std::unique_ptr<Window> window;
};

TEST_F(SecretsTest, FourMailboxesUsedAndDisconnectedLeaveNoSecretBehind) {
    // An idle reader keeps the -wal and -shm files in place to the end, so what passed through
    // the write-ahead log is still there to be searched.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(store.path.toUtf8().constData(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr),
              SQLITE_OK);
    testing::CapturedOutput output;

    const QString works = QStringLiteral("Połączenie działa. Możesz wysłać wiadomość testową.");
    const Mailbox mailboxes[] = {
        {KIND_SMTP,
         [this](AccountDialog& d) {
             d.smtp_name->setText("Jan Nadawca");
             d.smtp_email->setText(SMTP_USER);
             d.smtp_host->setText("127.0.0.1");
             d.smtp_login->setText(SMTP_USER);
             d.smtp_security->setCurrentText(SMTP_STARTTLS);
             d.smtp_port->setValue(smtp.port());
             // A slip of the finger first: the refused password must vanish as well.
             d.smtp_password->setText(SMTP_MISTYPED);
             d.smtp_button->click();
             settle_jobs();
             EXPECT_EQ(last_shown(), "warning|Sprawdź dane|" + QString(SMTP_LOGIN_REFUSED_MESSAGE) +
                                         " Odpowiedź serwera: „535 5.7.8 Authentication "
                                         "credentials invalid”");
             d.smtp_password->setText(SMTP_PASSWORD);
             d.smtp_button->click();
         },
         works, "ja@example.com", "password", SMTP_PASSWORD},
        {KIND_SENDGRID,
         [](AccountDialog& d) {
             d.sendgrid_email->setText(SENDGRID_USER);
             d.sendgrid_key->setText(SENDGRID_KEY);
             d.sendgrid_button->click();
         },
         "Klucz zapisany. Uprawnienie do wysyłki sprawdzi dopiero wiadomość testowa.",
         "ja@example.com", "api_key", SENDGRID_KEY},
        {KIND_GMAIL, [](AccountDialog& d) { d.google_button->click(); }, works, GMAIL_USER,
         "refresh_token", GOOGLE_REFRESH},
        // Each rotated refresh token is kept, in the vault.
        {KIND_MICROSOFT, [](AccountDialog& d) { d.microsoft_button->click(); }, works,
         "ja@example.com", "refresh_token", MICROSOFT_REFRESH.back()},
    };
    for (const Mailbox& mailbox : mailboxes) {
        SCOPED_TRACE(text(mailbox.kind));
        ASSERT_NO_FATAL_FAILURE(use_and_disconnect(mailbox));
    }
    EXPECT_EQ(smtp.message_count(), 2);

    // The user closes the program: the draft is saved and the worker stops.
    prompts.questions = {true};
    window->close();
    const QString backup = home.file("kopia.sqlite3");
    store.backup(backup);
    const QByteArray printed = output.stop();

    // Every secret really travelled: the API key and each access token meant for a request
    // authorised one (a Google check only proves that the refresh works). Asked only now, so
    // that a failure message cannot print a token into the captured output.
    QStringList authorisations;
    for (const auto& request : web.requests())
        authorisations << request.header("Authorization");
    QStringList used = GOOGLE_ACCESS + MICROSOFT_ACCESS + QStringList{SENDGRID_KEY};
    used.removeOne(GOOGLE_ACCESS[1]);
    for (const QString& token : used)
        EXPECT_TRUE(authorisations.contains("Bearer " + token)) << text(token);

    const std::vector<SecretForm> secrets = every_secret();
    QStringList found;
    QStringList files;
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files << QDir(home.path()).relativeFilePath(path);
        found << find_secrets(testing::file_bytes(path), secrets, files.last());
    }
    sqlite3_close(reader);
    QStringList tables;
    found << testing::find_secrets_in_tables(store.path, secrets, &tables);
    found << testing::find_secrets_in_tables(backup, secrets);
    found << find_secrets(printed, secrets, "the standard output or error");

    const QString data = QDir(home.path()).relativeFilePath(data_folder) + "/";
    for (const QString& name : {QString("campaigns.sqlite3"), QString("campaigns.sqlite3-wal"),
                                QString("gmail_campaign_consent.log")})
        EXPECT_TRUE(files.contains(data + name)) << "searched: " << text(files.join(", "));
    EXPECT_TRUE(QFileInfo(consent_log_path(store)).isFile());
    EXPECT_TRUE(tables.contains("settings") && tables.contains("attempts"))
        << text(tables.join(", "));
    EXPECT_EQ(found, QStringList()) << text(found.join("\n"));
}

// The search itself must see a secret in each shape the program could have written it in.
TEST(SecretSearch, FindsEachFormTheProgramCouldWrite) {
    const QString password = QStringLiteral("Tajne hasło/SMTP+42");
    const QByteArray user = "nadawca@firma.test";
    struct Case {
        const char* name;
        QByteArray written;
    };
    const Case cases[] = {
        {"as typed", "x" + password.toUtf8() + "y"},
        {"in a JSON column",
         QByteArray::fromStdString(Json{{"password", text(password)}}.dump(-1, ' ', true))},
        {"in a form body", "a=1&password=" + QUrl::toPercentEncoding(password) + "&b=2"},
        {"in AUTH PLAIN",
         "AUTH PLAIN " + (QByteArray(1, '\0') + user + '\0' + password.toUtf8()).toBase64()},
        {"in a Basic header", "Basic " + (user + ":" + password.toUtf8()).toBase64()},
        {"in base64url",
         "raw=" + ("To: a\r\n" + password.toUtf8()).toBase64(QByteArray::Base64UrlEncoding)},
    };
    const auto forms = testing::secret_forms("the password", password);
    for (const Case& c : cases)
        EXPECT_FALSE(find_secrets(c.written, forms, "x").isEmpty()) << c.name;
    EXPECT_TRUE(find_secrets("hasło", forms, "x").isEmpty());
}

}  // namespace
}  // namespace tellvane
