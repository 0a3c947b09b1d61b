/*
 * Drives the campaign wizard through its buttons to check test messages, launching, new drafts and
 * the Gmail declaration. A test queues the answers to coming boxes in `prompts`, clicks, and then
 * compares `shown()`, which gives each box as a "kind|title|text" line, with what the store, the
 * monitor page and the consent log hold. Answers have to be queued before the click that uses
 * them, and `prompts.shown` is cleared where only the boxes of the next step count. Sending goes
 * on in the background, so its outcome is read after `tick_after_jobs()`. Messages land in `sent`,
 * except in the two tests that set `real_send` and talk to a local SMTP server.
 */
#include "../providers/smtp_peers.h"
#include "wizard_fixture.h"

#include "consent/gmail_consent.h"
#include "inbox/unsubscribe_key.h"
#include "message/unsubscribe_token.h"
#include "providers/account.h"
#include "providers/credentials.h"
#include "ui/dialogs/answer_wait_box.h"
#include "ui/dialogs/gmail_consent_dialog.h"
#include "ui/pages/attachment_box.h"
#include "ui/pages/help_page.h"
#include "ui/pages/monitor_page.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStackedWidget>

namespace tellvane {
namespace {

using testing::SmtpServer;
using testing::TestCertificates;

// The account's kind decides the path: Gmail restricts the test's address and brings the consent
// dialog at launch, SMTP does neither.
const Json GMAIL = {
    {"kind", "gmail"}, {"email", "ja@gmail.com"}, {"vault_key", "gmail:ja@gmail.com"}};
const Json SMTP = {{"kind", "smtp"}, {"email", "nadawca@example.com"}, {"vault_key", "smtp:x"}};
const QString GMAIL_TEST_REFUSAL =
    "warning|Sprawdź dane|Przez Gmail / Google Workspace wiadomość testową bez potwierdzenia "
    "można wysłać wyłącznie na adres aktualnie podłączonego konta Google. Wysyłkę do innych "
    "odbiorców uruchom jako kampanię po wymaganym potwierdzeniu.";
// %1 takes the sending mailbox. The count is 2 although three rows are loaded, because the row
// with the invalid address is not sent.
const QString LAUNCH_QUESTION =
    "question|Potwierdź|Uruchomić kampanię z 2 wiadomościami?\nSkrzynka: %1\n\nWysyłka "
    "rozpocznie się w najbliższym dozwolonym terminie. Nie można cofnąć wysłanego maila.";
const QString CONSENT_TITLE = "Potwierdzenie przed wysyłką Gmail";

// Shared steps of the launch tests: bringing the wizard to the point of launching, planting and
// clearing campaigns, and reading the consent log.
class LaunchTest : public testing::WizardFixture {
  protected:
    // Contacts and template loaded, the account connected and the content approved.
    void ready_to_launch(const Json& account) {
        // A fresh window comes first, since `window` and `wizard()` refer to it; the store is
        // kept, so campaigns from an earlier round of a loop are still there.
        make();
        load_contacts_and_template();
        window->set_account(account);
        wizard().approval->setChecked(true);
    }

    // Stores the wizard's current records straight into the store, past the launch's checks and
    // boxes. The contacts must be loaded already. The campaign belongs to the SMTP account
    // whichever one the wizard uses, and it stays "ready" until a test changes its state.
    qint64 unfinished_campaign(const QString& name = "Jesień") {
        std::vector<Record> records = wizard().records;
        return store.create_campaign(name, SMTP, Schedule{}, records, nullptr, wizard().contents());
    }

    // Builds the answer for a queued consent dialog. The declaration is ticked in both cases, so a
    // refusal shows that Cancel counts even with the box ticked.
    static std::function<int(QDialog&)> consent_answer(bool accept) {
        return [accept](QDialog& dialog) {
            // The cast is not checked at run time, so this answer may be queued only where the
            // next dialog is the Gmail consent one.
            auto& consent = static_cast<GmailCampaignConsentDialog&>(dialog);
            // The accept button is disabled until this is ticked, and a click on a disabled button
            // does nothing.
            consent.declaration->setChecked(true);
            if (accept)
                consent.accept_button->click();
            else
                dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            // The click above has already finished the dialog, so its result is set by now.
            return dialog.result();
        };
    }

    void clear_campaigns() {
        // A running campaign is paused first, so that the delete never meets one that is running.
        for (const Campaign& campaign : store.campaigns()) {
            if (campaign.state == "running")
                store.state(campaign.id, "paused");
            store.delete_campaign(campaign.id);
        }
    }

    // The entries of the consent log, one per line. A file that is missing or cannot be opened
    // reads as no entries, which is what tests of "nothing recorded" rely on.
    QStringList ledger() const {
        QFile file(consent_log_path(store));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Skipping empty parts drops the piece after the last newline: "a\nb\n" gives two entries,
        // not three.
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(LaunchTest, GmailTestGoesOnlyToTheConnectedMailbox) {
    ready_to_launch(GMAIL);
    prompts.shown.clear();
    // An address other than the connected mailbox. No answer to a question is queued, as the
    // refusal must follow the input box directly.
    prompts.inputs.push_back(QString("ktos@example.com"));
    wizard().message_test_button->click();
    EXPECT_EQ(shown(), QStringList({"input|Wyślij jedną wiadomość testową|Twój adres testowy (nie "
                                    "musi występować w CSV):",
                                    GMAIL_TEST_REFUSAL}));
    EXPECT_EQ(prompts.shown[0].informative, "ja@gmail.com");  // prefilled

    prompts.shown.clear();
    prompts.inputs.push_back(QString(" Ja@Gmail.com "));
    prompts.questions.push_back(true);
    // The other test button, which must lead to the same sending as the first.
    wizard().sending_test_button->click();
    tick_after_jobs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record.email, "ja@gmail.com");
    EXPECT_EQ(sent[0].account, GMAIL);
    // A test to one's own mailbox needs no consent, so no dialog may be among the boxes.
    for (const QString& line : shown())
        EXPECT_FALSE(line.startsWith("dialog|")) << line.toStdString();
    EXPECT_EQ(shown().last(),
              "information|Tellvane|Test: Przyjęta przez dostawcę\n" + WORKER_SENT_NOTE);
}

TEST_F(LaunchTest, TestNeedsAnAccountAndAValidPreviewedMessage) {
    make();
    load_contacts_and_template();
    wizard().message_test_button->click();
    EXPECT_EQ(shown().last(), "warning|Sprawdź dane|Najpierw podłącz pocztę.");
    // With an account set, the refusal that follows can only come from the chosen row.
    window->set_account(SMTP);
    wizard().following_button->click();  // the row with the refused address
    prompts.shown.clear();
    wizard().message_test_button->click();
    // The whole list is compared, so this also shows that no address was asked for before the
    // refusal.
    EXPECT_EQ(shown(),
              QStringList({"warning|Sprawdź dane|Wybierz poprawną wiadomość w podglądzie."}));
}

// The test copies the message only: the CSV recipient is neither sent nor marked as sent.
TEST_F(LaunchTest, TestMessageReachesTheServerAndLeavesTheRecipientQueued) {
    TestCertificates::trust();
    SmtpServer server("tls");
    // From here the message travels over a real connection, so the outcome is read from the server
    // and not from `sent`.
    real_send = true;
    // Built after the server starts, because the port is known only then. The vault key must be
    // the one the password is stored under below.
    const Json account = {{"kind", "smtp"},          {"email", SmtpServer::USER},
                          {"vault_key", "smtp:srv"}, {"name", "Jan"},
                          {"host", "127.0.0.1"},     {"login", SmtpServer::USER},
                          {"port", server.port()},   {"security", SMTP_SSL_TLS}};
    vault_put(vault, "smtp:srv", smtp_credentials(SmtpServer::PASSWORD));
    ready_to_launch(account);
    // The test carries the campaign's files, as every message will.
    const QByteArray invoice(70'000, '\x7f');
    prompts.file_lists.push_back({write("Faktura zażółć.pdf", invoice)});
    wizard().attachment_box->add_button->click();
    // Two steps forward take the preview from the first row to the third, which is `records[2]`.
    wizard().following_button->click();
    wizard().following_button->click();  // cezary@example.com
    prompts.shown.clear();
    prompts.inputs.push_back(QString("test@example.com"));
    prompts.questions.push_back(true);
    wizard().message_test_button->click();
    tick_after_jobs();

    EXPECT_EQ(prompts.shown[1].line(),
              "question|Potwierdź|Wysłać jedną prawdziwą wiadomość testową do test@example.com?"
              "\n\nTreść i temat przygotowane dla wiersza 4 (cezary@example.com).\n\nTest nie "
              "oznaczy odbiorcy z CSV jako wysłanego. Obowiązują limity skrzynki.");
    EXPECT_EQ(shown().last(),
              "information|Tellvane|Test: Przyjęta przez dostawcę\n" + WORKER_SENT_NOTE);
    // The session has to be over before the server's record of it is read.
    ASSERT_TRUE(server.wait_for_disconnects(1));
    ASSERT_EQ(server.message_count(), 1);
    const QJsonObject summary = server.summary(1);
    EXPECT_EQ(summary["rcpt_tos"].toArray(), QJsonArray({"test@example.com"}));
    // The tester's own token: unsubscribing from a test must not take Cezary off the list.
    QString list_unsubscribe;
    // Each header is a pair of name and value, so index 0 is compared and index 1 kept. Without
    // the header the string stays empty and the token check below fails.
    for (const QJsonValue header : summary["headers"].toArray())
        if (header[0].toString() == "List-Unsubscribe")
            list_unsubscribe = header[1].toString();
    // The token depends on the store's key and the address, so both candidates can be worked out
    // here and compared with the one sent.
    const QByteArray key = unsubscribe_key(store);
    EXPECT_TRUE(list_unsubscribe.contains(unsubscribe_token(key, "test@example.com")))
        << list_unsubscribe.toStdString();
    EXPECT_FALSE(list_unsubscribe.contains(unsubscribe_token(key, "cezary@example.com")));
    EXPECT_TRUE(summary["tls"].toBool());
    const QJsonArray parts = summary["parts"].toArray();
    // The checks below count from the end: the attachment is the last part and the text with the
    // greeting the one before it.
    ASSERT_GE(parts.size(), 2);
    // The greeting comes from the CSV row although the message went to the tester's address.
    EXPECT_TRUE(
        parts[parts.size() - 2].toObject()["text"].toString().contains("Dzień dobry, Cezary!"));
    const QJsonObject file = parts.last().toObject();
    EXPECT_EQ(file["filename"].toString(), "Faktura zażółć.pdf");
    // Comparing hashes covers all 70,000 bytes, so a file cut short or altered on the way would
    // show.
    EXPECT_EQ(file["sha256"].toString(),
              QCryptographicHash::hash(invoice, QCryptographicHash::Sha256).toHex());

    // The statuses are worked out again, so a mark the test had left on the recipient would appear
    // now.
    wizard().rebuild();
    EXPECT_EQ(wizard().records[2].email, "cezary@example.com");
    EXPECT_EQ(wizard().records[2].status, "pending");
    EXPECT_TRUE(store.campaigns().empty());
}

// A server still judging the content after 5 s: the user is told, and may stop waiting; the
// test's outcome is then unknown, since the server may already have it.
TEST_F(LaunchTest, ATestWhoseServerTakesLongCanStopWaiting) {
    TestCertificates::trust();
    // The server takes the message but holds back its reply to the end of the content, which keeps
    // the sender waiting.
    testing::FaultServer server({{"tls", "implicit"},
                                 {"auth", QJsonArray{"PLAIN"}},
                                 {"replies", QJsonObject{{"END", QJsonArray{"!stall"}}}}});
    real_send = true;
    const Json account = {{"kind", "smtp"},          {"email", "jan@firma.pl"},
                          {"vault_key", "smtp:srv"}, {"host", "127.0.0.1"},
                          {"login", "jan@firma.pl"}, {"port", server.port()},
                          {"security", SMTP_SSL_TLS}};
    vault_put(vault, "smtp:srv", smtp_credentials("hasło"));
    ready_to_launch(account);
    prompts.shown.clear();
    prompts.inputs.push_back(QString("test@example.com"));
    prompts.questions.push_back(true);
    wizard().message_test_button->click();

    AnswerWaitBox* box = nullptr;
    // The box does not exist until the wait has lasted a while, so it is looked up afresh at each
    // try. The 15 s limit leaves room beyond the 5 s after which it appears.
    ASSERT_TRUE(testing::wait_until(
        [&] {
            box = window->findChild<AnswerWaitBox*>();
            return box && box->isVisible();
        },
        std::chrono::seconds(15)));
    // The content has reached the server before the user cancels; this is why the result must be
    // "unknown" and not "failed".
    EXPECT_FALSE(server.log().filter(QRegularExpression("^content ")).isEmpty());
    EXPECT_EQ(box->text->text(), "Czekam na odpowiedź serwera…");
    testing::save_grab(*box, "test_answer_wait");
    box->cancel_button->click();
    tick_after_jobs();
    // The box must be gone from the window, not merely hidden, as a hidden child would still be
    // found.
    EXPECT_EQ(window->findChild<AnswerWaitBox*>(), nullptr);
    EXPECT_EQ(shown().last(),
              "information|Tellvane|Test: Wynik nieznany\n" + WORKER_TEST_CANCELLED_MESSAGE);
    // The history keeps the doubt too, so the entry says neither sent nor failed.
    EXPECT_EQ(store.history().at(0).status, "uncertain");
}

TEST_F(LaunchTest, RecordSentEarlierMayStillBeTested) {
    ready_to_launch(SMTP);
    // An earlier campaign delivered Ala's identical message, from another mailbox so that its
    // pacing does not hold the test back.
    Schedule always;
    // Day numbers 0 to 6 with hours from 00:00 to 23:59, so the reservation below does not hang on
    // the weekday or working hours of the test run.
    always.days = {0, 1, 2, 3, 4, 5, 6};
    always.start = "00:00";
    always.end = "23:59";
    const qint64 earlier = store.create_campaign(
        "Wcześniej", {{"kind", "smtp"}, {"email", "inny@example.com"}, {"vault_key", "s"}}, always,
        {wizard().message(0)});
    // Walks one message through the sender's steps by hand: the campaign runs, an attempt is
    // reserved and finished as sent, and the campaign is paused so that it no longer counts as
    // running.
    store.state(earlier, "running");
    const Reservation reserved = store.reserve(system_clock_seconds(), earlier);
    // Stops here when nothing was reserved, since `attempt_id` is dereferenced next.
    ASSERT_TRUE(reserved);
    store.finish(*reserved.attempt_id, "sent");
    store.state(earlier, "paused");

    // Going to this step brings the records up to date with the history, which turns the first row
    // into a duplicate.
    wizard().step_buttons[2]->click();
    ASSERT_EQ(wizard().records[0].status, "duplicate");
    EXPECT_EQ(wizard().contacts->item(0, 4)->text(),
              "Wysłano wcześniej: Identyczna wiadomość została wysłana.");
    prompts.inputs.push_back(QString("test@example.com"));
    prompts.questions.push_back(true);
    wizard().message_test_button->click();
    tick_after_jobs();
    ASSERT_EQ(sent.size(), 1u) << shown().join("\n").toStdString();
    EXPECT_EQ(sent[0].record.email, "test@example.com");
    EXPECT_EQ(sent[0].record.subject, "Zaproszenie");
}

// Each case starts from a wizard that could launch and breaks one condition, so the single warning
// shown must belong to that condition.
TEST_F(LaunchTest, EachRefusalIsOneBoxBeforeAnyQuestion) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message;
    };
    const Case cases[] = {
        {"worker stopped", [this] { worker->fatal = true; },
         "Wysyłka zatrzymana. Zamknij aplikację, uruchom ponownie i sprawdź historię."},
        {"no account", [this] { window->set_account(Json::object()); }, "Podłącz pocztę."},
        {"not approved", [this] { wizard().approval->setChecked(false); },
         "Potwierdź sprawdzenie treści i odbiorców."},
        {"credential gone", [this] { vault.remove("smtp:x"); },
         "Skrzynka nadawca@example.com nie ma zapisanego poświadczenia, więc wysyłka by się nie "
         "udała. Podłącz tę skrzynkę ponownie (Ustawienia → Poczta) i spróbuj jeszcze raz."},
        {"nothing ready",
         [this] {
             choose_template(write("pusty.html", "  "));
             // Ticked again after the template change, so that the refusal is about the empty
             // message and not about a missing approval.
             wizard().approval->setChecked(true);
         },
         "Brak wiadomości gotowych do wysyłki."},
        {"another campaign runs", [this] { store.state(unfinished_campaign(), "running"); },
         "Najpierw wstrzymaj aktualną kampanię."},
    };
    for (const Case& c : cases) {
        ready_to_launch(SMTP);
        c.arrange();
        // Counted after `arrange()`, because the last case plants a campaign itself: there the
        // count is 1 before and after the click.
        const std::size_t before = store.campaigns().size();
        prompts.shown.clear();
        wizard().launch_button->click();
        EXPECT_EQ(shown(), QStringList({"warning|Sprawdź dane|" + c.message})) << c.name;
        EXPECT_EQ(store.campaigns().size(), before) << c.name;
        // The worker, the vault and the store carry over to the next case, so whatever `arrange()`
        // may have changed is put back.
        worker->fatal = false;
        vault.put("smtp:x", {{"password", "x"}});
        clear_campaigns();
    }
}

TEST_F(LaunchTest, LaunchCreatesTheCampaignRunningAndOpensIt) {
    ready_to_launch(SMTP);
    // The outer spaces must be trimmed: the campaign is stored as "Wiosna".
    wizard().name_field->setText("  Wiosna  ");
    prompts.questions.push_back(true);
    wizard().launch_button->click();
    EXPECT_EQ(shown().last(), LAUNCH_QUESTION.arg("nadawca@example.com"));
    const std::vector<Campaign> campaigns = store.campaigns();
    ASSERT_EQ(campaigns.size(), 1u);
    EXPECT_EQ(campaigns[0].name, "Wiosna");
    EXPECT_EQ(campaigns[0].state, "running");
    EXPECT_EQ(campaigns[0].account, SMTP);
    EXPECT_EQ(store.messages(campaigns[0].id).size(), 3u);  // the invalid row is kept too
    EXPECT_EQ(window->monitor().current_campaign, campaigns[0].id);
    // An SMTP launch asks for no declaration, so nothing is written to the consent log.
    EXPECT_TRUE(ledger().isEmpty());
    // The draft stays as the start of the next campaign.
    EXPECT_EQ(store.get("draft")["rows"].size(), 3u);
}

TEST_F(LaunchTest, UnfinishedCampaignIsOfferedUnlessTheUserAlreadyChoseANewOne) {
    struct Case {
        const char* name;
        int choice;  // in the launch's own box
        std::size_t campaigns_after;
        bool opened;
    };
    // `choice` is the button's index in the order checked below: 0 resumes, 1 creates a new
    // campaign, 2 cancels. Only "new" raises the count from 1 to 2, and only "resume" opens the
    // existing campaign.
    const Case cases[] = {{"cancel", 2, 1, false}, {"resume", 0, 1, true}, {"new", 1, 2, false}};
    for (const Case& c : cases) {
        // Removes what the previous case left, so each case starts with exactly one unfinished
        // campaign.
        clear_campaigns();
        ready_to_launch(SMTP);
        const qint64 existing = unfinished_campaign();
        prompts.shown.clear();
        prompts.choices.push_back(c.choice);
        prompts.questions.push_back(true);
        wizard().launch_button->click();
        ASSERT_FALSE(shown().isEmpty()) << c.name;
        EXPECT_EQ(shown().front(), "choice|Niedokończona kampania|Masz niedokończoną kampanię.");
        EXPECT_EQ(prompts.shown.front().buttons,
                  QStringList({"Wznów istniejącą", "Utwórz nową mimo to", "Anuluj"}));
        // The total counts all 3 stored rows, but only 2 remain to be sent, as the invalid one
        // never will be.
        EXPECT_EQ(prompts.shown.front().informative,
                  "Jesień\nWysłano: 0 / 3\nPozostało: 2\n\nUtworzenie kolejnej kampanii z tą "
                  "samą listą może być mylące.");
        EXPECT_EQ(store.campaigns().size(), c.campaigns_after) << c.name;
        // `current_campaign` may be empty, and an empty optional equals no id, so a cancelled
        // launch compares as not opened.
        EXPECT_EQ(window->monitor().current_campaign == existing, c.opened) << c.name;
        EXPECT_EQ(store.campaign(existing).state, c.opened ? "running" : "ready") << c.name;
    }
}

TEST_F(LaunchTest, ChoosingANewCampaignDespiteAnUnfinishedOneIsNotAskedAgainAtLaunch) {
    make();
    load_contacts_and_template();
    const qint64 existing = unfinished_campaign();
    prompts.choices.push_back(1);       // "Utwórz nową mimo to"
    prompts.questions.push_back(true);  // replace the loaded draft
    button_in(window.get(), "+  Nowa kampania")->click();
    // The choice is remembered in this flag, while the draft is emptied and has to be loaded again
    // before launching.
    EXPECT_TRUE(wizard().unfinished_override);
    EXPECT_TRUE(wizard().rows.empty());

    load_contacts_and_template();
    window->set_account(SMTP);
    wizard().approval->setChecked(true);
    prompts.shown.clear();
    prompts.questions.push_back(true);
    wizard().launch_button->click();
    // The launch question alone: the box about the unfinished campaign does not come a second
    // time.
    EXPECT_EQ(shown(), QStringList({LAUNCH_QUESTION.arg("nadawca@example.com")}));
    EXPECT_EQ(store.campaigns().size(), 2u);
    // The launch uses the choice up, so it does not silence the box for a later campaign.
    EXPECT_FALSE(wizard().unfinished_override);
    EXPECT_EQ(store.campaign(existing).state, "ready");
}

TEST(DefaultCampaignName, TheTimeIsAddedOnlyWhenTheNameIsTaken) {
    // A fixed moment with distinct minutes and seconds, so each longer form of the name can be
    // told apart.
    const QDateTime now(QDate(2026, 3, 9), QTime(8, 5, 7));
    auto named = [](const QStringList& names) {
        std::vector<Campaign> list;
        for (const QString& name : names) {
            Campaign campaign;
            campaign.name = name;
            list.push_back(campaign);
        }
        return list;
    };
    const QString day = "Kampania 09.03.2026";
    struct Case {
        QStringList existing;
        QString expected;
    };
    // The name grows only as far as needed: the date, then hours and minutes, then seconds, then a
    // number starting at 2. In the last case the three plain forms and "(2)" are taken, which
    // leaves "(3)". A campaign named after another day does not count as a clash.
    const Case cases[] = {
        {{}, day},
        {{"Kampania 08.03.2026", "Nowa kampania"}, day},
        {{day}, day + " 08:05"},
        {{day, day + " 08:05"}, day + " 08:05:07"},
        {{day, day + " 08:05", day + " 08:05:07", day + " 08:05:07 (2)"}, day + " 08:05:07 (3)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(default_campaign_name(named(c.existing), now), c.expected)
            << c.existing.join(", ").toStdString();
}

TEST_F(LaunchTest, NewDraftAsksOnlyWhenRowsAreLoaded) {
    struct Case {
        const char* name;
        bool loaded;
        bool answer;
        bool cleared;
    };
    const Case cases[] = {{"empty wizard", false, false, true},
                          {"loaded, kept", true, false, false},
                          {"loaded, replaced", true, true, true}};
    const QString question =
        "question|Potwierdź|Zastąpić bieżącą wersję roboczą nową? Zapisane kampanie pozostaną "
        "bez zmian.";
    for (const Case& c : cases) {
        make();
        if (c.loaded)
            load_contacts_and_template();
        // Leaves traces in the wizard, a later step and another page, so that the resets checked
        // below are real changes.
        wizard().fallback_field->setText("Temat awaryjny");
        wizard().only_errors->setChecked(true);
        wizard().step_buttons[3]->click();
        window->show_page("home");
        prompts.shown.clear();
        // Assigned, not appended: the empty wizard asks nothing, and its unused answer would
        // otherwise be taken by the next case's question.
        prompts.questions = {c.answer};
        window->new_campaign();
        EXPECT_EQ(shown(), c.loaded ? QStringList({question}) : QStringList()) << c.name;
        EXPECT_EQ(wizard().rows.empty(), c.cleared) << c.name;
        // A kept draft has nothing reset, so the remaining checks apply only where it was
        // replaced.
        if (!c.cleared)
            continue;
        EXPECT_TRUE(wizard().template_text.isEmpty()) << c.name;
        EXPECT_EQ(wizard().name_field->text(),
                  "Kampania " + QDate::currentDate().toString("dd.MM.yyyy"));
        EXPECT_EQ(wizard().current_step(), 0);
        EXPECT_EQ(window->current_page(), "wizard");
        // The last list's fallback subject and filter do not carry over to the next.
        EXPECT_EQ(wizard().fallback_field->text(), "") << c.name;
        EXPECT_FALSE(wizard().only_errors->isChecked()) << c.name;
        EXPECT_EQ(wizard().position_label->text(), "0 / 0");
    }
}

// Once launched, the draft is the campaign's list: nothing is offered as unfinished work, and
// replacing it asks nothing, until the user changes what it holds.
TEST_F(LaunchTest, ALaunchedDraftIsNoLongerOfferedAsADraft) {
    ready_to_launch(SMTP);
    QPushButton* carry_on = button_in(window->pages.value("home"), "Kontynuuj wersję roboczą");
    window->show_page("home");
    // `isHidden()` reads the widget's own flag, so it works even if the window itself is not on
    // screen.
    EXPECT_FALSE(carry_on->isHidden());
    prompts.questions.push_back(true);
    wizard().launch_button->click();
    ASSERT_EQ(store.campaigns().size(), 1u);

    window->show_page("home");
    EXPECT_TRUE(carry_on->isHidden());
    window->show_page("help");
    EXPECT_TRUE(window->help().resume_bar->isHidden());
    make();  // and so after a restart
    window->show_page("home");
    // Looked up again because `make()` replaced the window that `carry_on` belonged to.
    EXPECT_TRUE(button_in(window->pages.value("home"), "Kontynuuj wersję roboczą")->isHidden());

    // A different template makes the content differ from what was launched, so it counts as a
    // draft again.
    choose_template(write("inny.html", "<p>Inna treść, ${name}</p>"));
    window->show_page("help");
    EXPECT_FALSE(window->help().resume_bar->isHidden());
}

TEST_F(LaunchTest, GmailLaunchNeedsTheDeclarationAndRecordsItAfterCreating) {
    // The refusal goes first: it must leave no campaign, so the accepted round still finds exactly
    // one.
    for (const bool accept : {false, true}) {
        ready_to_launch(GMAIL);
        wizard().name_field->setText("  Lato  ");
        prompts.shown.clear();
        prompts.questions.push_back(true);
        prompts.dialogs.push_back(consent_answer(accept));
        wizard().launch_button->click();
        EXPECT_EQ(shown().last(), "dialog|" + CONSENT_TITLE + "|");
        if (!accept) {
            EXPECT_TRUE(store.campaigns().empty());
            EXPECT_TRUE(ledger().isEmpty());
            continue;
        }
        const std::vector<Campaign> campaigns = store.campaigns();
        ASSERT_EQ(campaigns.size(), 1u);
        EXPECT_EQ(campaigns[0].name, "Lato");
        EXPECT_EQ(campaigns[0].state, "running");
        EXPECT_EQ(ledger().size(), 1);
        // Consent is looked up by campaign id, which exists only once the campaign has been
        // created.
        EXPECT_TRUE(has_campaign_consent(store, campaigns[0].id));
    }
}

TEST_F(LaunchTest, ConsentButtonFollowsTheCheckBoxAndOnlyItAccepts) {
    make();
    struct Case {
        const char* name;
        QString campaign;
        std::function<void(GmailCampaignConsentDialog&)> act;
        bool accepted;
    };
    // Each case ends with the declaration ticked, so a ticked box alone is shown not to count as
    // consent.
    const Case cases[] = {
        {"accept button", "Lato",
         [](GmailCampaignConsentDialog& d) {
             EXPECT_FALSE(d.accept_button->isEnabled());
             d.declaration->setChecked(true);
             EXPECT_TRUE(d.accept_button->isEnabled());
             d.declaration->setChecked(false);
             EXPECT_FALSE(d.accept_button->isEnabled());
             d.declaration->setChecked(true);
             d.accept_button->click();
         },
         true},
        {"escape while checked", "",
         [](GmailCampaignConsentDialog& d) {
             d.declaration->setChecked(true);
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&d, &escape);
         },
         false},
        {"title bar while checked", "",
         [](GmailCampaignConsentDialog& d) {
             d.declaration->setChecked(true);
             // Shown first so that there is an open window for `close()` to shut, as the title
             // bar's button would.
             d.show();
             d.close();
         },
         false},
    };
    for (const Case& c : cases) {
        GmailCampaignConsentDialog dialog(c.campaign, *window);
        QStringList texts;
        for (QLabel* text : dialog.findChildren<QLabel*>())
            texts << text->text();
        // The line naming the campaign appears only when there is a name; an empty one must not
        // leave a bare "Kampania: " label.
        EXPECT_EQ(texts.filter("Kampania").size(), c.campaign.isEmpty() ? 0 : 1) << c.name;
        EXPECT_EQ(texts.contains("Kampania: " + c.campaign), !c.campaign.isEmpty()) << c.name;
        EXPECT_TRUE(texts.contains(CONSENT_STATEMENT));
        // Run inside `accepted_consent()` below, while `c` is still alive, so capturing it by
        // reference holds.
        prompts.dialogs.push_back([&c](QDialog& d) {
            c.act(static_cast<GmailCampaignConsentDialog&>(d));
            return d.result();
        });
        EXPECT_EQ(dialog.accepted_consent(), c.accepted) << c.name;
    }
}

TEST_F(LaunchTest, ResumingAsksForTheDeclarationOnlyWhenTheLedgerLacksIt) {
    make();
    load_contacts_and_template();
    // Two campaigns with the same records that differ in name and account, so the account alone
    // decides whether the declaration is asked for.
    const qint64 smtp = store.create_campaign("Poczta", SMTP, Schedule{}, wizard().records, nullptr,
                                              wizard().contents());
    const qint64 gmail = store.create_campaign("Gmail", GMAIL, Schedule{}, wizard().records,
                                               nullptr, wizard().contents());
    prompts.shown.clear();
    EXPECT_TRUE(window->ensure_gmail_campaign_consent(smtp));
    EXPECT_TRUE(shown().isEmpty());

    // A refusal returns false and writes nothing, so the next call has to ask again.
    prompts.dialogs.push_back(consent_answer(false));
    EXPECT_FALSE(window->ensure_gmail_campaign_consent(gmail));
    EXPECT_TRUE(ledger().isEmpty());

    prompts.dialogs.push_back(consent_answer(true));
    EXPECT_TRUE(window->ensure_gmail_campaign_consent(gmail));
    EXPECT_EQ(ledger().size(), 1);
    prompts.shown.clear();
    // The entry just written answers for this campaign, so no dialog is queued and none may
    // appear.
    EXPECT_TRUE(window->ensure_gmail_campaign_consent(gmail));
    EXPECT_TRUE(shown().isEmpty());

    // A removed ledger asks again, and accepting appends a new entry.
    QFile::remove(consent_log_path(store));
    prompts.dialogs.push_back(consent_answer(true));
    EXPECT_TRUE(window->ensure_gmail_campaign_consent(gmail));
    EXPECT_EQ(shown().size(), 1);
    // One entry and not two, because the earlier one went with the removed file.
    EXPECT_EQ(ledger().size(), 1);
}

}  // namespace
}  // namespace tellvane
