/*
 * Drives the account dialog, and the window's connect, check and disconnect actions, through the
 * widgets a user would touch. A test queues its steps with in_dialog(), which opens the dialog,
 * clicks, and lets background jobs finish with tick_after_jobs(). It then compares the prompts
 * that were recorded with the account in the store, the secret in the vault and the labels in the
 * window. Some tests fill the store and the vault before make(), so that the window starts with an
 * account already there.
 */
#include "../providers/smtp_peers.h"
#include "wizard_fixture.h"

#include "providers/credentials.h"
#include "providers/smtp_provider.h"
#include "security/legacy_tokens.h"
#include "security/vault.h"
#include "ui/dialogs/account_connection.h"
#include "ui/dialogs/account_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QSysInfo>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace tellvane {
namespace {

using testing::Peer;
using testing::SmtpServer;
using testing::TestCertificates;
using testing::wait_until;

const QString SENDER = SmtpServer::USER;
const QString THREE_SPACES = "   ";
// A recorded prompt is compared as kind, title and text joined by bars, the form in which shown()
// gives it.
const QString WAIT = "warning|Sprawdź dane|Poczekaj na zakończenie bieżącej operacji.";
const QString NO_ACCOUNT_TEXT = "Nie podłączono jeszcze skrzynki.";

// aiosmtpd over implicit TLS whose password is three spaces.
class SpacesServer {
  public:
    // A password made only of spaces catches trimming anywhere between the form and the server:
    // trimmed, it would be empty and the login would fail.
    SpacesServer() {
        const auto& certs = TestCertificates::get();
        peer_ = std::make_unique<Peer>(
            "smtp_peer.py", QStringList{"--security", "tls", "--cert", certs.trusted("server.pem"),
                                        "--key", certs.trusted("server.key"), "--user", SENDER,
                                        "--password", THREE_SPACES, "--spool", spool_.path()});
    }
    int port() const { return peer_->port(); }

  private:
    // Declared before peer_, so the folder exists when the peer starts and is removed only after
    // the peer object is gone.
    QTemporaryDir spool_;
    std::unique_ptr<Peer> peer_;
};

// Adds to the wizard fixture what the account tests share: trust in the test certificates, a way
// into the dialog, and the texts expected while no mailbox is connected. The trust is set up in
// the constructor, before a test body can connect to a TLS peer.
class AccountTest : public testing::WizardFixture {
  protected:
    AccountTest() { TestCertificates::trust(); }

    // Opens the dialog with the wizard's own button; `body` acts while it is open.
    void in_dialog(std::function<void(AccountDialog&)> body) {
        // The queued function stands in for the user's time in the dialog and hands back the
        // dialog's own result. It has to be queued before the click below, which opens the dialog.
        // The cast relies on the connect button opening nothing but an AccountDialog.
        prompts.dialogs.push_back([body = std::move(body)](QDialog& dialog) {
            body(static_cast<AccountDialog&>(dialog));
            return dialog.result();
        });
        wizard().connect_button->click();
    }

    // The name and the address carry stray spaces on purpose: the stored account must hold them
    // trimmed, while the password has to go through exactly as given.
    void fill_smtp(AccountDialog& d, int port, const QString& password) {
        d.smtp_name->setText("  Jan Nadawca ");
        d.smtp_email->setText(" " + SENDER + " ");
        d.smtp_host->setText("127.0.0.1");
        d.smtp_login->setText(SENDER);
        d.smtp_password->setText(password);
        d.smtp_security->setCurrentText(SMTP_SSL_TLS);
        // Set last, so that a port the form might propose for the chosen security cannot replace
        // it.
        d.smtp_port->setValue(port);
    }

    void expect_disconnected_texts() const {
        EXPECT_EQ(window->account_badge->text(), "Poczta niepołączona");
        EXPECT_EQ(window->account_badge->toolTip(), "");
        EXPECT_EQ(wizard().account_label->text(), NO_ACCOUNT_TEXT);
        // The settings label can be null, so it is compared only when there is one.
        if (window->settings_account) {
            EXPECT_EQ(window->settings_account->text(), NO_ACCOUNT_TEXT);
        }
    }
};

// The cases cross two reasons to be busy, a send and a job, with two actions, connecting and
// disconnecting. Each must end in the one WAIT box, and the stored account must be unchanged after
// all of them.
TEST_F(AccountTest, NothingOpensWhileASendOrAJobRuns) {
    const Json account = {{"kind", "smtp"}, {"email", "a@example.com"}, {"vault_key", "smtp:a"}};
    store.set("account", account);
    struct Case {
        const char* name;
        bool busy;  // otherwise a job runs
        bool disconnect;
    };
    const Case cases[] = {{"dialog, sending", true, false},
                          {"dialog, job", false, false},
                          {"disconnect, sending", true, true},
                          {"disconnect, job", false, true}};
    for (const Case& c : cases) {
        make();
        // The job reads this flag by reference, so every round sets it and waits for the job to
        // end before the flag goes out of scope.
        std::atomic<bool> release{false};
        worker->busy = c.busy;
        if (!c.busy)
            window->run_job("…", [&release] {
                while (!release)
                    QThread::msleep(2);
            });
        // Clears what building the window may have shown, so the exact comparison below sees only
        // the answer to the click.
        prompts.shown.clear();
        if (c.disconnect)
            window->disconnect_account();
        else
            wizard().connect_button->click();
        EXPECT_EQ(shown(), QStringList({WAIT})) << c.name;
        release = true;
        worker->busy = false;
        tick_after_jobs();
    }
    EXPECT_EQ(store.get("account"), account);
}

TEST_F(AccountTest, SmtpFormChecksTheAddressFirstThenTheRest) {
    struct Case {
        const char* email;
        const char* host;
        const char* login;
        const char* password;
        QString message;
    };
    // The first row leaves everything empty, and only the address is complained about. The others
    // have a valid address and lack the server, the login or the password in turn; a login of one
    // space counts as missing.
    const Case cases[] = {
        {"", "", "", "",
         "Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy) — adres jest pusty."},
        {"a@example.com", "", "a", "x", "Uzupełnij serwer, login i hasło."},
        {"a@example.com", "smtp.example.com", " ", "x", "Uzupełnij serwer, login i hasło."},
        {"a@example.com", "smtp.example.com", "a", "", "Uzupełnij serwer, login i hasło."},
    };
    make();
    in_dialog([&](AccountDialog& d) {
        for (const Case& c : cases) {
            prompts.shown.clear();
            d.smtp_email->setText(c.email);
            d.smtp_host->setText(c.host);
            d.smtp_login->setText(c.login);
            d.smtp_password->setText(c.password);
            d.smtp_button->click();
            EXPECT_EQ(shown(), QStringList({"warning|Sprawdź dane|" + c.message})) << c.email;
            // A refused form starts no job and leaves the button usable, which is why all the
            // cases can run in one open dialog.
            EXPECT_TRUE(d.smtp_button->isEnabled());
            EXPECT_TRUE(window->jobs.empty());
        }
    });
}

// Before any network activity, and naming what this system lacks.
TEST_F(AccountTest, WithoutACredentialStoreTheSmtpFormSaysWhatIsMissing) {
    without_credential_store = true;
    make();
    in_dialog([&](AccountDialog& d) {
        // Nothing needs to listen on port 1: the empty job list shows that no connection was
        // tried.
        fill_smtp(d, 1, "hasło");
        d.smtp_button->click();
        EXPECT_TRUE(window->jobs.empty());
        EXPECT_TRUE(d.smtp_button->isEnabled());
    });
    // Opening the dialog records a prompt of its own as entry 0, so the refusal is entry 1. Other
    // tests here skip that first entry with value(1) or mid(1).
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text, QString::fromUtf8(VAULT_UNAVAILABLE_MESSAGE));
    // Linux names the Secret Service and how to get one; Windows never sends anyone to it.
    const bool windows = QSysInfo::productType() == "windows";
    EXPECT_EQ(prompts.shown[1].text.startsWith("Usługa kluczy systemu (Secret Service) nie "
                                               "odpowiada"),
              !windows);
    EXPECT_EQ(prompts.shown[1].text.contains("gnome-keyring"), !windows);
    EXPECT_EQ(prompts.shown[1].text.contains("Windows"), windows);
    EXPECT_TRUE(store.get("account", Json::object()).empty());
}

// Follows one mailbox all the way: the form, the login on a real server, the vault, the database
// and the labels, then the form opened again and a later check of the connection.
TEST_F(AccountTest, SmtpAccountIsTestedStoredShownAgainAndChecked) {
    SpacesServer server;
    make();
    in_dialog([&](AccountDialog& d) {
        fill_smtp(d, server.port(), THREE_SPACES);
        d.smtp_button->click();
        // The login is tried in a job, and the button stays disabled meanwhile. The dialog is
        // accepted only once the job has ended and its result has been delivered, so its result is
        // read after the ticks.
        EXPECT_FALSE(d.smtp_button->isEnabled());
        tick_after_jobs();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    const QString key = "smtp:" + SENDER;
    // The vault entry is named by kind and address, and must return the three spaces untouched.
    // The account in the database carries only that name, as vault_key.
    EXPECT_EQ(vault_get(vault, key), smtp_credentials(THREE_SPACES));
    const Json stored = store.get("account");
    EXPECT_EQ(stored, window->account);
    EXPECT_EQ(stored["kind"], "smtp");
    EXPECT_EQ(stored["name"], "Jan Nadawca");
    EXPECT_EQ(stored["vault_key"], key.toStdString());
    EXPECT_EQ(stored["port"], server.port());
    EXPECT_EQ(stored["security"], "SSL/TLS");
    EXPECT_EQ(window->account_badge->text(), "Poczta połączona");
    EXPECT_EQ(wizard().account_label->text(),
              "Konto zapisane: " + SENDER + "\nPrzed wysyłką możesz sprawdzić połączenie.");
    EXPECT_TRUE(wizard().summary_notice->text().contains(SENDER + " • 12/h"));

    // Opened again, the form is filled from the saved account, except for the password, which is
    // left empty.
    in_dialog([&](AccountDialog& d) {
        EXPECT_EQ(d.smtp_name->text(), "Jan Nadawca");
        EXPECT_EQ(d.smtp_email->text(), SENDER);
        EXPECT_EQ(d.smtp_host->text(), "127.0.0.1");
        EXPECT_EQ(d.smtp_login->text(), SENDER);
        EXPECT_EQ(d.smtp_security->currentText(), "SSL/TLS");
        EXPECT_EQ(d.smtp_port->value(), server.port());
        EXPECT_EQ(d.smtp_password->text(), "");
    });

    prompts.shown.clear();
    wizard().check_button->click();
    tick_after_jobs();
    EXPECT_EQ(shown(),
              QStringList({"information|Tellvane|Połączenie działa. Możesz wysłać wiadomość "
                           "testową."}));
}

// The incoming server is proposed from the outgoing one until the user writes their own; a
// password of its own goes to the credential store, never the database, and stays until another
// is typed; whether the mailbox is read is the user's choice, kept per address.
TEST_F(AccountTest, TheIncomingServerIsProposedAndItsOwnPasswordKeptInTheVault) {
    SpacesServer server;
    make();
    in_dialog([&](AccountDialog& d) {
        // A leading "smtp." becomes "imap." whatever its letter case, and the rest is kept as
        // typed: SMTP.Firma.pl gives imap.Firma.pl. A host without that prefix, such as
        // poczta.firma.pl, is proposed unchanged.
        const struct {
            QString smtp, imap;
        } proposals[] = {{"smtp.firma.pl", "imap.firma.pl"},
                         {"poczta.firma.pl", "poczta.firma.pl"},
                         {"SMTP.Firma.pl", "imap.Firma.pl"}};
        for (const auto& p : proposals) {
            d.smtp_host->setText(p.smtp);
            EXPECT_EQ(d.imap_host->text(), p.imap) << p.smtp.toStdString();
        }
        // From here on the incoming host is the user's own, so a new outgoing host must no longer
        // replace it.
        d.imap_host->setText("imap.inna.pl");
        d.smtp_host->setText("smtp.zmiana.pl");
        EXPECT_EQ(d.imap_host->text(), "imap.inna.pl");
        EXPECT_EQ(d.imap_port->value(), 993);
        // The port follows the security while it is still the default, from 993 to 143. Once 1143
        // has been typed, switching the security back must leave it alone.
        d.imap_security->setCurrentText(SMTP_STARTTLS);
        EXPECT_EQ(d.imap_port->value(), 143);
        d.imap_port->setValue(1143);
        d.imap_security->setCurrentText(SMTP_SSL_TLS);
        EXPECT_EQ(d.imap_port->value(), 1143);

        fill_smtp(d, server.port(), THREE_SPACES);
        // With reading switched on, an empty incoming host is refused, and the dialog stays open
        // for the second attempt below.
        d.imap_host->clear();
        d.smtp_button->click();
        EXPECT_EQ(shown().value(1),
                  "warning|Sprawdź dane|Podaj serwer poczty przychodzącej albo "
                  "wyłącz czytanie odbić i odpowiedzi.");
        // The spaces around the host must be trimmed. No IMAP server is started in this test and
        // the account is still accepted, so saving must not depend on an incoming login.
        d.imap_host->setText(" 127.0.0.1 ");
        d.imap_login->setText("skrzynka");
        d.imap_password->setText("hasło-imap");
        d.smtp_button->click();
        tick_after_jobs();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    const Account stored = Account::from_json(store.get("account"));
    EXPECT_EQ(stored.imap_host, "127.0.0.1");
    EXPECT_EQ(stored.imap_port, 1143);
    EXPECT_EQ(stored.imap_security, SMTP_SSL_TLS);
    EXPECT_EQ(stored.imap_login, "skrzynka");
    EXPECT_EQ(stored.imap_vault_key, "imap:" + SENDER);
    EXPECT_EQ(vault_get(vault, stored.imap_vault_key), smtp_credentials("hasło-imap"));
    EXPECT_TRUE(store.inbox_settings().reading.value(SENDER));
    // SQLite's write-ahead log can hold recent changes that are not in the main file yet, so both
    // are searched. The log may not exist, so a file that cannot be opened is skipped.
    for (const QString& file : {store.path, store.path + "-wal"}) {
        QFile bytes(file);
        if (bytes.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(bytes.readAll().contains("hasło-imap")) << file.toStdString();
        }
    }

    // Shown again without its password; saved again without one, the kept password stays, and
    // reading turned off is remembered.
    in_dialog([&](AccountDialog& d) {
        EXPECT_EQ(d.imap_host->text(), "127.0.0.1");
        EXPECT_EQ(d.imap_port->value(), 1143);
        EXPECT_EQ(d.imap_login->text(), "skrzynka");
        EXPECT_EQ(d.imap_password->text(), "");
        EXPECT_TRUE(d.reading->isChecked());
        // The outgoing password is typed again because the form shows it empty. The incoming one
        // is left empty, which has to mean keeping the stored entry, not erasing it.
        d.smtp_password->setText(THREE_SPACES);
        d.reading->setChecked(false);
        EXPECT_FALSE(d.imap_host->isEnabled());
        d.smtp_button->click();
        tick_after_jobs();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    EXPECT_EQ(Account::from_json(store.get("account")).imap_vault_key, "imap:" + SENDER);
    EXPECT_EQ(vault_get(vault, "imap:" + SENDER), smtp_credentials("hasło-imap"));
    EXPECT_FALSE(store.inbox_settings().reads(SENDER, true));
}

TEST_F(AccountTest, FailedSmtpTestStoresNothingAndEnablesTheButtonAgain) {
    SpacesServer server;
    make();
    in_dialog([&](AccountDialog& d) {
        fill_smtp(d, server.port(), "  ");  // two spaces: not the password
        d.smtp_button->click();
        // Cleared after the click and before the ticks, so only the outcome of the login job is
        // compared.
        prompts.shown.clear();
        tick_after_jobs();
        // The box joins the program's own explanation with the server's literal reply, so a user
        // can pass the exact words on.
        EXPECT_EQ(shown(),
                  QStringList({"warning|Sprawdź dane|" + QString(SMTP_LOGIN_REFUSED_MESSAGE) +
                               " Odpowiedź serwera: „535 5.7.8 Authentication "
                               "credentials invalid”"}));
        EXPECT_TRUE(d.smtp_button->isEnabled());
        // A QDialog that has not been accepted reports Rejected, so this shows that the failed
        // login did not accept the form.
        EXPECT_EQ(d.result(), QDialog::Rejected);
    });
    EXPECT_FALSE(vault_get(vault, "smtp:" + SENDER));
    // The default comes back only if the key was never written; an empty account stored by mistake
    // would show up as a difference.
    EXPECT_EQ(store.get("account", "absent"), "absent");
    expect_disconnected_texts();
}

TEST_F(AccountTest, SendGridKeyIsTrimmedAndStoredWithoutAnyRequest) {
    make();
    in_dialog([&](AccountDialog& d) {
        d.sendgrid_email->setText("Nadawca@Example.com");
        d.sendgrid_key->setText("   ");
        d.sendgrid_button->click();
        EXPECT_EQ(shown().last(), "warning|Sprawdź dane|Wpisz klucz API.");
        d.sendgrid_key->setText("  SG.klucz-123 \t");
        d.sendgrid_button->click();
        // No job is started, so the dialog is already accepted when the click returns and no tick
        // is needed.
        EXPECT_TRUE(window->jobs.empty());
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    EXPECT_EQ(shown().last(),
              "information|Tellvane|Klucz zapisany. Przed kampanią wyślij test, "
              "aby sprawdzić uprawnienia.");
    EXPECT_EQ(vault_get(vault, "sendgrid:nadawca@example.com"),
              sendgrid_credentials("SG.klucz-123"));
    EXPECT_EQ(store.get("account"), Json({{"kind", "sendgrid"},
                                          {"email", "nadawca@example.com"},
                                          {"vault_key", "sendgrid:nadawca@example.com"}}));

    // For this kind of account the check does not claim that the connection works; it points to
    // the test message instead.
    wizard().check_button->click();
    tick_after_jobs();
    EXPECT_EQ(shown().last(),
              "information|Tellvane|Klucz zapisany. Uprawnienie do wysyłki "
              "sprawdzi dopiero wiadomość testowa.");
}

TEST_F(AccountTest, CheckWithoutAnAccountAsksToConnectFirst) {
    make();
    wizard().check_button->click();
    EXPECT_EQ(shown(), QStringList({"warning|Sprawdź dane|Najpierw podłącz pocztę."}));
    EXPECT_TRUE(window->jobs.empty());
}

// However the dialog is left, a sign-in waiting in the browser gives up and stores nothing.
TEST_F(AccountTest, LeavingTheDialogDuringABrowserSignInCancelsIt) {
    // This client file is what lets the Google button start a sign-in; without one the click ends
    // in a warning, as in UnconfiguredSignInsSayWhyWithoutStarting.
    write("resources/config/google_client.json",
          R"({"installed": {"client_id": "123.apps.googleusercontent.com",
                            "client_secret": "s"}})");
    for (const bool title_bar : {true, false}) {
        make();
        // Shared with the callback, so it stays valid for as long as the sign-in holds on to it,
        // and atomic because the callback sets it while the test polls it.
        auto opened = std::make_shared<std::atomic<bool>>(false);
        auto seams = std::make_shared<AccountSeams>();
        // Reports that a browser was opened although none is. Nobody completes the sign-in, so it
        // can end only by being cancelled.
        seams->sign_in.open_browser = [opened](const QString&) {
            *opened = true;
            return true;
        };
        window->account_seams = seams;
        in_dialog([&](AccountDialog& d) {
            d.google_button->click();
            EXPECT_FALSE(d.google_button->isEnabled());
            EXPECT_EQ(d.google_status->text(),
                      "Dokończ logowanie w przeglądarce. Możesz anulować "
                      "przyciskiem poniżej.");
            // Waits until the sign-in has reached the browser step, so that leaving the dialog
            // interrupts a sign-in that is really under way.
            ASSERT_TRUE(wait_until([&] { return opened->load(); }));
            if (title_bar) {
                // QDialog turns a close into a rejection only while it is visible, so the dialog
                // is shown first to take the same path as the title bar's button.
                d.show();
                d.close();
            } else {
                d.close_button->click();
            }
        });
        prompts.shown.clear();
        // The listener looks at the flag at least every half second.
        tick_after_jobs();
        EXPECT_EQ(shown(), QStringList({"warning|Sprawdź dane|Logowanie anulowane."}));
        EXPECT_EQ(store.get("account", "absent"), "absent");
        expect_disconnected_texts();
    }
}

TEST_F(AccountTest, UnconfiguredSignInsSayWhyWithoutStarting) {
    make();
    // An empty client id counts as not configured, and no Google client file is written in this
    // test. Both buttons must answer at once and stay enabled.
    auto seams = std::make_shared<AccountSeams>();
    seams->microsoft_client_id = "";
    window->account_seams = seams;
    in_dialog([&](AccountDialog& d) {
        d.google_button->click();
        d.microsoft_button->click();
        EXPECT_TRUE(d.google_button->isEnabled());
        EXPECT_TRUE(d.microsoft_button->isEnabled());
    });
    EXPECT_EQ(shown().mid(1), QStringList({"warning|Sprawdź dane|Logowanie Google jest obecnie "
                                           "niedostępne. Możesz skorzystać z SMTP albo otworzyć "
                                           "Centrum pomocy.",
                                           "warning|Sprawdź dane|Producent nie skonfigurował "
                                           "Microsoft OAuth."}));
    EXPECT_TRUE(window->jobs.empty());
}

// Each round connects an account with a running campaign and tries to disconnect it. A confirmed
// round must pause the campaign and remove account and secret; the declined one must change
// nothing.
TEST_F(AccountTest, DisconnectPausesCampaignsDeletesTheCredentialAndForgetsTheAccount) {
    const QString oauth_hint = " Zgodę OAuth możesz dodatkowo cofnąć w ustawieniach swojego konta.";
    const QString question =
        "question|Potwierdź|Odłączyć konto i usunąć zapisane poświadczenie? Kampanie zostaną "
        "wstrzymane.";
    struct Case {
        const char* kind;
        bool answer;
        QString asked;
    };
    // Google and Microsoft accounts add the hint about withdrawing OAuth consent to the question;
    // SMTP has no such consent, so its question stands alone.
    const Case cases[] = {{"gmail", true, question + oauth_hint},
                          {"smtp", true, question},
                          {"microsoft", false, question + oauth_hint}};
    for (const Case& c : cases) {
        const QString key = QString(c.kind) + ":nadawca@example.com";
        const Json account = {
            {"kind", c.kind}, {"email", "nadawca@example.com"}, {"vault_key", key.toStdString()}};
        store.set("account", account);
        vault_put(vault, key, Json{{"secret", "x"}});
        // Written again in every round, because the confirmed Google round deletes these files and
        // the later rounds must find them to prove that they are left alone.
        const auto tokens = legacy_google_token_paths();
        for (const auto& path : tokens) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << "{}";
        }
        Record record;
        record.line = 2;
        record.email = "odbiorca@example.com";
        record.subject = "Temat";
        record.html = "<p>x</p>";
        record.fingerprint = "f";
        record.status = "pending";
        const qint64 cid = store.create_campaign("Wiosna", account, Schedule{}, {record});
        store.state(cid, "running");

        make();
        prompts.shown.clear();
        prompts.questions.push_back(c.answer);
        window->disconnect_account();
        ASSERT_FALSE(shown().isEmpty()) << c.kind;
        EXPECT_EQ(shown().front(), c.asked) << c.kind;
        EXPECT_EQ(store.campaign(cid).state, c.answer ? "paused" : "running") << c.kind;
        EXPECT_EQ(vault_get(vault, key).has_value(), !c.answer) << c.kind;
        // The old token files go only with a Google account: a confirmed SMTP disconnect must
        // leave them in place.
        const bool purged = c.answer && QString(c.kind) == "gmail";
        for (const auto& path : tokens)
            EXPECT_EQ(std::filesystem::exists(path), !purged) << c.kind << " " << path;
        if (!c.answer) {
            EXPECT_EQ(store.get("account"), account);
            EXPECT_EQ(window->account_badge->text(), "Poczta połączona");
            continue;
        }
        EXPECT_EQ(store.campaign(cid).note, "Odłączono konto pocztowe.");
        EXPECT_EQ(store.get("account"), Json::object());
        EXPECT_EQ(shown().last(),
                  "information|Tellvane|Konto zostało odłączone. Ponowne użycie "
                  "tej skrzynki wymaga nowego logowania.");
        expect_disconnected_texts();
        // The store carries over to the next round, so this round's campaign is ended and not left
        // paused.
        store.state(cid, "stopped");
    }
}

}  // namespace
}  // namespace tellvane
