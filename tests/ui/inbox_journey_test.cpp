// What comes back after a campaign, lived through the window: the mailbox is connected with its
// incoming server in the account dialog, a campaign goes out through the real Postfix to a dead,
// a full and a live address, Postfix's own delivery reports land in the sender's Dovecot
// mailbox, and the inbox thread reads them over IMAP. The monitor, the history and the
// suppression list show what the reading found, and the mailbox is left as it was.

#include "../inbox/mailbox_server.h"

#include "inbox/classify.h"
#include "inbox/inbox_worker.h"
#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "testsupport/campaigns.h"
#include "testsupport/temp_home.h"
#include "ui/dialogs/account_dialog.h"
#include "ui/dialogs/received_message_dialog.h"
#include "ui/pages/history_page.h"
#include "ui/pages/monitor_page.h"
#include "ui/pages/suppress_page.h"
#include "ui/scripted_prompts.h"
#include "ui/theme/color_scheme.h"
#include "ui/theme/dark.h"
#include "ui/window.h"
#include "ui_app.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace tellvane {
namespace {

using testing::MailboxServer;
using testing::wait_until;

Record to(const QString& email, int line) {
    Record r = testing::record(email, "Zaproszenie");
    r.line = line;
    return r;
}

QByteArray answer(const QString& rfc_message_id, const QString& from, const QString& text,
                  const char* extra = "") {
    return ("From: " + from + "\r\nTo: " + MailboxServer::SENDER +
            "\r\nSubject: Re: Zaproszenie\r\nMessage-ID: <" + QString::number(qHash(text)) + "." +
            from + ">\r\nIn-Reply-To: " + rfc_message_id + "\r\n" + extra + "\r\n" + text + "\r\n")
        .toUtf8();
}

class InboxJourney : public ::testing::Test {
  protected:
    InboxJourney() {
        testing::ui_app();
        testing::TestCertificates::trust();
    }
    ~InboxJourney() override {
        inbox.stop();
        inbox.join(std::chrono::seconds(10));
        window.reset();
    }

    bool jobs_ended() const {
        return std::all_of(window->jobs.begin(), window->jobs.end(),
                           [](const Job& job) { return job.ended(); });
    }
    void finish_jobs() {
        EXPECT_TRUE(wait_until([this] { return jobs_ended(); }, std::chrono::seconds(30)));
        window->tick();
    }
    // Waits for the inbox thread to end a reading after the one it had ended at `after`.
    bool read_after(double after) {
        return wait_until([&] { return inbox.last_checked.load() > after && !inbox.busy; },
                          std::chrono::seconds(60));
    }
    QStringList column(QTableWidget* table, int c) const {
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r)
            if (!table->isRowHidden(r))
                texts << table->item(r, c)->text();
        return texts;
    }

    MailboxServer& server = MailboxServer::get();
    testing::TempHome home;
    Store store{home.file("data/campaigns.sqlite3")};
    SyntheticVault vault;
    // The campaign's messages leave a minute apart, starting an hour ago.
    double clock = system_clock_seconds() - 3600;
    Worker worker{store, vault, {}, [this] { return clock += 60; }};
    InboxWorker inbox{store, vault, classify};
    ScriptedPrompts prompts;
    FixedColorScheme scheme{SystemScheme::light};
    std::unique_ptr<Window> window;
};

TEST_F(InboxJourney, WhatComesBackIsReadAndShownInTheMonitorTheHistoryAndTheSuppressions) {
    window = std::make_unique<Window>(store, vault, worker, home.file("resources"), false,
                                      WindowSeams{&prompts, &scheme});
    window->inbox = &inbox;
    window->timer->stop();
    window->show();

    // The mailbox and its incoming server, proposed from the outgoing one; "Sprawdź" logs in
    // read only before anything is stored.
    QString checked;
    prompts.dialogs.push_back([&](QDialog& shown) {
        auto& d = dynamic_cast<AccountDialog&>(shown);
        d.tabs->setCurrentIndex(2);
        d.smtp_email->setText(MailboxServer::SENDER);
        d.smtp_host->setText("localhost");
        d.smtp_login->setText(MailboxServer::SENDER);
        d.smtp_password->setText(QString::fromUtf8(MailboxServer::PASSWORD));
        d.smtp_security->setCurrentText(SMTP_SSL_TLS);
        d.smtp_port->setValue(server.smtp_port());
        EXPECT_EQ(d.imap_host->text(), "localhost");
        d.imap_port->setValue(server.imap_port());
        d.imap_check_button->click();
        finish_jobs();
        checked = d.imap_status->text();
        d.smtp_button->click();
        finish_jobs();
        return d.result();
    });
    window->account_dialog();
    EXPECT_EQ(checked, "Połączenie działa. Czytane foldery: INBOX, Junk.")
        << prompts.lines().join('\n').toStdString();
    ASSERT_EQ(member_text(window->account, "imap_host"), "localhost");

    // A campaign through Postfix to a dead, a full and a live mailbox.
    const int before = server.count("INBOX");
    const qint64 cid = store.create_campaign(
        "Wiosna", window->account, testing::open_schedule(),
        {to(MailboxServer::UNKNOWN, 2), to(MailboxServer::FULL, 3), to(MailboxServer::OTHER, 4)});
    store.state(cid, "running");
    for (int i = 0; i < 4; ++i)
        worker.step();
    ASSERT_EQ(store.status_counts(cid).value("sent"), 3) << worker.note.get().toStdString();
    ASSERT_TRUE(server.wait_for("INBOX", before + 2)) << "Postfix wrote no bounces";
    const QString live = testing::rfc_id_of(store, cid, MailboxServer::OTHER);
    server.append("INBOX", answer(live, MailboxServer::OTHER, "Dziękuję, będę."));
    server.append("Junk", answer(live, "urlop@firma.test", "Jestem na urlopie.",
                                 "Auto-Submitted: auto-replied\r\n"));

    // The thread reads at its start; the monitor shows what it found.
    inbox.start();
    ASSERT_TRUE(read_after(0)) << inbox.note.get().toStdString();
    window->open_campaign(cid);
    MonitorPage& monitor = window->monitor();
    QStringList counts;
    for (QPushButton* link : {monitor.bounces_link, monitor.unsubscribes_link,
                              monitor.complaints_link, monitor.replies_link})
        counts << link->text();
    EXPECT_EQ(counts, QStringList({"Odbicia 2", "Wypisania 0", "Skargi 0", "Odpowiedzi 1"}))
        << inbox.note.get().toStdString();
    EXPECT_TRUE(monitor.bounce_warning->isVisible());  // one in three is far too many

    // Asked to unsubscribe in a second answer, read at once on "Sprawdź teraz".
    server.append("INBOX", answer(live, MailboxServer::OTHER, "Proszę mnie wypisać z listy."));
    const QJsonObject untouched = server.snapshot();
    const double first = inbox.last_checked.load();
    monitor.check_inbox_button->click();
    EXPECT_FALSE(monitor.check_inbox_button->isEnabled());
    ASSERT_TRUE(read_after(first));
    window->refresh_monitor();
    EXPECT_EQ(monitor.unsubscribes_link->text(), "Wypisania 1");
    EXPECT_TRUE(monitor.check_inbox_button->isEnabled());
    EXPECT_TRUE(monitor.inbox_failure->isHidden());
    window->tick();
    EXPECT_TRUE(window->inbox_status->isHidden());

    // The history of this campaign's bounces, each with the server's words and its message.
    monitor.bounces_link->click();
    HistoryPage& history = window->history();
    ASSERT_EQ(window->current_page(), "history");
    QStringList results = column(history.history_table, 5);
    std::sort(results.begin(), results.end());
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results[0].startsWith("Trwałe 5.1.1")) << results.join(", ").toStdString();
    EXPECT_TRUE(results[1].startsWith("Tymczasowe")) << results.join(", ").toStdString();
    const int dead = static_cast<int>(
        column(history.history_table, 3).indexOf(QString::fromUtf8(MailboxServer::UNKNOWN)));
    ASSERT_GE(dead, 0);
    history.history_table->selectRow(dead);
    QString shown;
    prompts.dialogs.push_back([&](QDialog& dialog) {
        shown = static_cast<ReceivedMessageDialog&>(dialog).text->toPlainText();
        return int(QDialog::Accepted);
    });
    history.show_message();
    EXPECT_TRUE(shown.startsWith("Od: ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(MailboxServer::UNKNOWN)) << shown.toStdString();
    history.filter->setCurrentIndex(AUTO_REPLY_FILTER);
    EXPECT_EQ(column(history.history_table, 5), QStringList{"Odpowiedź automatyczna"});

    // The suppression list: the dead and the unsubscribed addresses, each saying why; the full
    // mailbox is only counted.
    window->show_page("suppress");
    SuppressPage& suppress = window->suppress();
    EXPECT_EQ(column(suppress.patterns, 0),
              QStringList({MailboxServer::OTHER, MailboxServer::UNKNOWN}));
    EXPECT_EQ(column(suppress.patterns, 1), QStringList({"wypisanie", "odbicie"}));
    EXPECT_TRUE(column(suppress.patterns, 3).value(1).startsWith("Odbicie: "));

    // Read twice, and not one byte or flag of the mailbox changed.
    EXPECT_EQ(server.snapshot(), untouched);

    // For a person to look at: what a real reading shows.
    for (const char* theme : {"light", "dark"}) {
        store.set("theme", theme);
        window->apply_theme();
        for (const QSize size : {QSize(1366, 768), QSize(1280, 688)}) {
            window->resize(size);
            const QString suffix =
                QStringLiteral("%1_%2x%3").arg(theme).arg(size.width()).arg(size.height());
            for (const char* page : {"monitor", "history", "suppress"}) {
                window->show_page(page);
                testing::save_grab(*window,
                                   QStringLiteral("inbox_journey_%1_%2").arg(page, suffix));
            }
        }
    }
    set_palette(false);
}

}  // namespace
}  // namespace tellvane
