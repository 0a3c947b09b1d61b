// One campaign lived through the whole window as a user would: connect an SMTP mailbox against a
// real server, import three contacts, choose a template, send a test, launch, watch the monitor
// complete, and read the outcome in the history.

#include "providers/smtp_peers.h"
#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "testsupport/temp_home.h"
#include "ui/dialogs/account_dialog.h"
#include "ui/pages/history_page.h"
#include "ui/pages/monitor_page.h"
#include "ui/pages/wizard_page.h"
#include "ui/scripted_prompts.h"
#include "ui/theme/color_scheme.h"
#include "ui/window.h"
#include "ui_app.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace tellvane {
namespace {

using testing::SmtpServer;
using testing::wait_until;

// Holds the whole program for one journey: a mail server, a store in a temporary home, a vault,
// the real worker and the window, with scripted answers to the prompts. Members use those declared
// above them, so their order matters.
class CampaignJourney : public ::testing::Test {
  protected:
    CampaignJourney() {
        testing::ui_app();
        testing::TestCertificates::trust();
    }
    ~CampaignJourney() override {
        // The window goes first because it was given the worker, the store and the vault. The
        // worker is then told to stop and waited for, up to 30 seconds, before the members it uses
        // are destroyed.
        window.reset();
        worker.exit_event.set();
        worker.join(std::chrono::seconds(30));
    }

    QPushButton* button_in(QWidget* root, const QString& caption) {
        // Takes the first button with exactly this caption. When there is none, the test is marked
        // as failed and a button connected to nothing is returned, so callers can click without
        // checking for null.
        for (QPushButton* b : root->findChildren<QPushButton*>()) {
            if (b->text() == caption)
                return b;
        }
        ADD_FAILURE() << "no button " << caption.toStdString();
        static QPushButton none;
        return &none;
    }
    bool jobs_ended() const {
        // Also true when there are no jobs at all, so it is meaningful only after the click that
        // starts one.
        return std::all_of(window->jobs.begin(), window->jobs.end(),
                           [](const Job& job) { return job.ended(); });
    }
    // Counts the boxes, so that a completion announced twice is noticed.
    int completion_boxes() const {
        return static_cast<int>(
            std::count_if(prompts.shown.begin(), prompts.shown.end(), [](const Shown& s) {
                return s.kind == "information" && s.text.startsWith("Kampania zakończona.");
            }));
    }

    SmtpServer server{"starttls"};
    testing::TempHome home;
    Store store{home.file("data/campaigns.sqlite3")};
    SyntheticVault vault;
    Worker worker{store, vault};  // the real dispatch, to the account's transport
    ScriptedPrompts prompts;
    FixedColorScheme scheme{SystemScheme::light};
    std::unique_ptr<Window> window;
};

TEST_F(CampaignJourney, FromConnectingTheMailboxToTheHistoryOfThreeSends) {
    window = std::make_unique<Window>(store, vault, worker, home.file("resources"), false,
                                      WindowSeams{&prompts, &scheme});
    // With its timer stopped, the window moves on only when the test calls tick(), so results
    // arrive at known points.
    window->timer->stop();
    window->show();

    // The mailbox, from the home page; the dialog closes once the server accepted the login.
    prompts.dialogs.push_back([this](QDialog& dialog) {
        auto& account = dynamic_cast<AccountDialog&>(dialog);
        for (int i = 0; i < account.tabs->count(); ++i) {
            if (account.tabs->tabText(i) == "SMTP")
                account.tabs->setCurrentIndex(i);
        }
        account.smtp_email->setText(SmtpServer::USER);
        account.smtp_host->setText("127.0.0.1");
        account.smtp_login->setText(SmtpServer::USER);
        account.smtp_password->setText(QString::fromUtf8(SmtpServer::PASSWORD));
        account.smtp_security->setCurrentText("STARTTLS");
        account.smtp_port->setValue(server.port());
        account.smtp_button->click();
        // The login runs in a job. Once it has ended, tick() delivers its outcome, and only then
        // is the dialog's result worth reading.
        EXPECT_TRUE(wait_until([this] { return jobs_ended(); }, std::chrono::seconds(30)));
        window->tick();
        return account.result();
    });
    button_in(window->pages.value("home"), "Podłącz pocztę")->click();
    ASSERT_EQ(json_text(window->account.value("email", Json())), SmtpServer::USER)
        << prompts.lines().join('\n').toStdString();

    // Three contacts and a template.
    button_in(window.get(), "+  Nowa kampania")->click();
    ASSERT_EQ(window->current_page(), "wizard");
    WizardPage& wizard = window->wizard();
    const QString csv = home.file("kontakty.csv");
    const QString html = home.file("szablon.html");
    {
        // Both files are closed, and so fully written, at the end of this block, before the window
        // reads them.
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "email,subject,name\n"
            "ala@example.com,Zaproszenie,Ala\n"
            "bartek@example.com,Zaproszenie,Bartek\n"
            "cezary@example.com,Zaproszenie,Cezary\n");
        QFile t(html);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("<p>Dzień dobry, ${name}!</p>");
    }
    // File choices are handed out in the order they are asked for: the contacts first, then the
    // template.
    prompts.files = {csv, html};
    button_in(window->pages.value("wizard"), "Wybierz CSV")->click();
    wizard.template_button->click();
    ASSERT_EQ(wizard.records.size(), 3u) << prompts.lines().join('\n').toStdString();

    // Sending rules that allow a send right now, at the fastest pace.
    wizard.step(3);
    wizard.hourly->setValue(1000);
    wizard.daily->setValue(10000);
    wizard.start_time->setTime(QTime(0, 0));
    wizard.end_time->setTime(QTime(23, 59));
    for (QCheckBox* day : wizard.day_boxes)
        day->setChecked(true);
    // Sending hours end at 23:59, which leaves a gap before midnight. From 23:58 UTC on, the zone
    // becomes Etc/GMT+2, which despite its sign is two hours behind UTC, so 23:58 counts as 21:58
    // and sending stays allowed.
    const bool last_minute = QDateTime::currentDateTimeUtc().time() >= QTime(23, 58);
    wizard.zone_field->setCurrentText(last_minute ? "Etc/GMT+2" : "UTC");

    // The test message to the user's own address.
    prompts.inputs = {QString("ja@example.com")};
    // The answers are queued before the click, which asks for the address and the confirmations.
    prompts.questions = {true, true};
    wizard.sending_test_button->click();
    ASSERT_TRUE(wait_until([this] { return jobs_ended(); }, std::chrono::seconds(30)));
    window->tick();
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_TRUE(prompts.shown.back().text.startsWith("Test: Przyjęta przez dostawcę\n"))
        << prompts.lines().join('\n').toStdString();

    // Launch, and watch the monitor as the worker sends.
    wizard.approval->setChecked(true);
    wizard.launch_button->click();
    ASSERT_EQ(window->current_page(), "monitor") << prompts.lines().join('\n').toStdString();
    // Started only after the monitor page has been checked, so the sending cannot race with the
    // launch.
    worker.start();
    // Every poll ticks the window as well, since its own timer is stopped and nothing else would
    // bring up the completion box.
    const bool completed = wait_until(
        [this] {
            window->tick();
            return completion_boxes() > 0;
        },
        std::chrono::seconds(90));
    ASSERT_TRUE(completed) << worker.note.get().toStdString();
    for (int i = 0; i < 12; ++i)  // three more refreshes of the monitor
        window->tick();
    // The condition is never met, so this is just a pause of 100 ms in which a second completion
    // box could still turn up before the count.
    testing::wait_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(completion_boxes(), 1);
    EXPECT_EQ(window->monitor().count_label->text(), "3 / 3 przetworzono");
    EXPECT_EQ(window->monitor().completion_title->text(), "Kampania zakończona");

    // The history, as the user reads it.
    button_in(window->pages.value("monitor"), "Historia prób")->click();
    ASSERT_EQ(window->current_page(), "history");
    QTableWidget* rows = window->history().history_table;
    QStringList kinds;
    for (int r = 0; r < rows->rowCount(); ++r) {
        // Column 1 holds the kind of sending, column 3 the recipient and column 5 the outcome.
        EXPECT_EQ(rows->item(r, 5)->text(), "Przyjęta przez dostawcę") << r;
        kinds << rows->item(r, 1)->text() + " " + rows->item(r, 3)->text();
    }
    // Newest first: the contacts appear in the reverse of their order in the CSV, and the test
    // message, sent before the launch, comes last.
    EXPECT_EQ(kinds, QStringList({"Kampania cezary@example.com", "Kampania bartek@example.com",
                                  "Kampania ala@example.com", "Test ja@example.com"}));
    EXPECT_TRUE(server.wait_for_disconnects(5));  // the check, the test and three messages
    // One fewer than the connections, because checking the mailbox logs in without sending a
    // message.
    EXPECT_EQ(server.message_count(), 4);
}

}  // namespace
}  // namespace tellvane
