/*
 * Tests the monitor page, the window's view of one campaign, together with the counting helpers
 * and the schedule editor behind it. The first tests check pure functions on hand-made tallies;
 * the rest put campaigns in a store, build the window with make(), open a campaign and read the
 * widgets. Clicks act on the store and on the shared worker fields (note, next_at, busy, fatal),
 * and tests also write these directly to play the worker's part. Dialog answers must be queued in
 * prompts before the click that raises the question, because a click returns only after its
 * handler has run.
 */
#include "ui/pages/monitor_page.h"
#include "consent/gmail_consent.h"
#include "pages_fixture.h"
#include "providers/account.h"
#include "storage/campaign.h"
#include "ui/dialogs/gmail_consent_dialog.h"
#include "ui/dialogs/schedule_editor_dialog.h"
#include "ui/pages/attachment_box.h"
#include "ui/pages/campaign_counts.h"
#include "ui/pages/campaigns_page.h"
#include "ui/pages/history_page.h"
#include "ui/pages/settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QFile>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <optional>

namespace tellvane {
namespace {

using testing::PagesTest;

// Tallies a plain list of statuses by name, the form count_messages takes. QHash's operator[]
// inserts a missing key with 0, so the first occurrence of a status counts as 1 and the order of
// the list does not matter.
MessageCounts counts_of(const QStringList& statuses) {
    QHash<QString, int> by_status;
    for (const QString& status : statuses)
        ++by_status[status];
    return count_messages(by_status);
}

TEST(CampaignCounts, EveryStatusLandsInItsCount) {
    const MessageCounts c = counts_of({"sent", "sent", "duplicate", "pending", "retry", "inflight",
                                       "invalid", "excluded", "failed", "uncertain"});
    // The six counts split the ten statuses without overlap: 2 + 1 + 3 + 2 + 1 + 1 = 10. Pending,
    // retry and inflight together make the 3 remaining; invalid and excluded make the 2 skipped. A
    // new status that landed in no count would break this sum.
    EXPECT_EQ(c.total, 10);
    EXPECT_EQ(c.sent, 2);
    EXPECT_EQ(c.earlier, 1);
    EXPECT_EQ(c.remaining, 3);
    EXPECT_EQ(c.skipped, 2);
    EXPECT_EQ(c.failed, 1);
    EXPECT_EQ(c.uncertain, 1);
    EXPECT_TRUE(c.uncertain_work());
    // A message in flight counts as uncertain work although none is marked uncertain yet, while
    // pending and failed ones do not. The monitor's resume, schedule, retry and delete buttons
    // depend on this.
    EXPECT_TRUE(counts_of({"inflight"}).uncertain_work());
    EXPECT_FALSE(counts_of({"pending", "failed"}).uncertain_work());
}

TEST(CampaignCounts, ProgressRoundsAnExactHalfToTheEvenNeighbour) {
    struct Case {
        int total, remaining, percent;
    };
    // The percentage is the processed share, (total - remaining) / total. With 8 messages and 7
    // remaining that is 12.5, which goes down to the even 12; with 5 remaining it is 37.5, which
    // goes up to 38. Rounding halves upwards would fail the first of these, cutting off the
    // fraction the second. Note that 199 of 200 already reads 100, so a full bar does not prove
    // that nothing remains, and a total of zero must give 0 instead of dividing.
    const Case cases[] = {
        {0, 0, 0},      // no messages at all
        {8, 7, 12},     // 12.5
        {8, 5, 38},     // 37.5
        {3, 2, 33},     // 33.3…
        {3, 1, 67},     // 66.6…
        {200, 1, 100},  // 99.5
        {200, 3, 98},   // 98.5
        {4, 0, 100},
    };
    for (const Case& c : cases) {
        MessageCounts counts;
        counts.total = c.total;
        counts.remaining = c.remaining;
        EXPECT_EQ(progress_percent(counts), c.percent) << c.total << " " << c.remaining;
    }
}

TEST(CampaignCounts, CompletionTextWithAndWithoutACompletionTime) {
    // A default campaign has no completion time, so the first text ends with the line saying that
    // no date was saved. The second half sets a time and expects the formatted date there instead.
    Campaign campaign;
    const MessageCounts counts = counts_of({"sent", "duplicate", "invalid", "failed", "failed"});
    const QString tail = "Zakończono: brak zapisanej daty";
    InboxCounts inbox;
    // Hard and soft bounces are added into one figure, 2 + 1 = 3, while the replies line stays at
    // 4 whatever the automatic answers number.
    inbox.hard_bounces = 2;
    inbox.soft_bounces = 1;
    inbox.replies = 4;
    inbox.auto_replies = 7;  // answers of no one's, not counted
    EXPECT_EQ(campaign_completion_text(campaign, counts, 5, &inbox),
              "Przetworzono: 5 / 5\nWysłane w tej kampanii: 1\nWysłane wcześniej: 1\n"
              "Pominięte: 1\nBłędy: 2\nNiepewne: 0\nOdbicia: 3\nWypisania: 0\nSkargi: 0\n"
              "Odpowiedzi: 4\n" +
                  tail);
    // Built in local time because the text shows local time, so the expected hour holds in
    // whatever zone the test machine uses.
    const QDateTime at(QDate(2026, 12, 15), QTime(9, 30, 0), Qt::LocalTime);
    // The stored time carries a fraction of a second. The 0.75 must be cut off, not rounded, or
    // the text would read 09:30:01.
    campaign.completed_at = double(at.toSecsSinceEpoch()) + 0.75;
    // The inbox counts are left out here: the argument is optional, and the completion line must
    // still be the last one.
    EXPECT_TRUE(campaign_completion_text(campaign, counts, 5)
                    .endsWith("\nZakończono: 15.12.2026, 09:30:00"));
}

// Adds short ways to reach the monitor page and its note. Both go through the window, so make()
// has to run before either is called.
class MonitorTest : public PagesTest {
  protected:
    MonitorPage& monitor() { return window->monitor(); }
    // The note label holds several lines in one text: the state with its counts, then a note, then
    // possibly the next slot. QStringList::value() gives an empty string for a line that is not
    // there, so a missing line fails a comparison instead of stopping the program.
    QString note_line(int index) { return monitor().note_label->text().split('\n').value(index); }
};

TEST_F(MonitorTest, CountsProgressAndTheRunningNoteWithTheNextSlot) {
    make();
    const qint64 cid = campaign(
        {"sent", "pending", "pending", "duplicate", "excluded", "failed", "uncertain", "sent"},
        "running");
    worker.note.set("Czekam na okno wysyłki.");
    // A local time again, since the note prints the slot as local date and time. next_at holds it
    // as seconds since the epoch, with 0 meaning that no slot is set.
    const QDateTime next(QDate(2026, 12, 15), QTime(9, 30, 0), Qt::LocalTime);
    worker.next_at.store(double(next.toSecsSinceEpoch()));
    window->open_campaign(cid);

    EXPECT_EQ(window->current_page(), "monitor");
    EXPECT_EQ(monitor().name_label->line(), "Kampania • " + testing::SENDER);
    // The number beside the bar counts what the bar shows, and the line below adds up to it.
    EXPECT_EQ(monitor().count_label->text(), "6 / 8 przetworzono");
    // Two of the eight messages are still pending, so 6 / 8 are processed, which is 75 percent.
    // Failed, skipped and uncertain messages count as processed, because the queue has nothing
    // more to do for them.
    EXPECT_EQ(monitor().progress->value(), 75);
    EXPECT_EQ(note_line(0),
              "W toku • Wysłano: 2 • Pozostało: 2 • Wysłane wcześniej: 1 • Pominięte: 1 • "
              "Błędy: 1 • Niepewne: 1");
    EXPECT_EQ(note_line(1), "Czekam na okno wysyłki.");
    EXPECT_EQ(note_line(2), "Następny termin: 15.12.2026 09:30:00");

    // Rows follow the order in which the messages were created, so row 6 is the uncertain one. The
    // first column is the message's line number, which starts at 2 for the first message.
    QTableWidget* t = monitor().messages_table;
    ASSERT_EQ(t->rowCount(), 8);
    EXPECT_EQ(row_texts(t, 0),
              QStringList({"2", "r1@example.com", "Temat 1", "Przyjęta przez dostawcę", ""}));
    EXPECT_EQ(t->item(6, 3)->text(), "Wynik nieznany");

    // Paused, the stored note speaks again and no slot is shown.
    sql(QString("UPDATE messages SET status = 'failed' WHERE status = 'uncertain'"));
    button_on("monitor", "Pauza")->click();
    EXPECT_TRUE(prompts.shown.empty()) << prompts.lines().join('\n').toStdString();
    EXPECT_EQ(state_of(cid), "paused");
    EXPECT_EQ(note_line(1), "Wysyłka wstrzymana przez użytkownika. Postęp i kolejka są zapisane.");
    // One line break means two lines, the state and the stored note; the third line with the slot
    // has gone. Pausing also clears next_at, which the check after this confirms.
    EXPECT_EQ(monitor().note_label->text().count('\n'), 1);
    EXPECT_EQ(worker.next_at.load(), 0);
}

TEST_F(MonitorTest, ACampaignWithoutMessagesShowsZeroOfZero) {
    make();
    // A ready campaign normally allows resuming, as the button table further down shows. Here
    // nothing remains to send, so the button must stay off, and the bar must cope with a total of
    // zero.
    window->open_campaign(campaign({}, "ready"));
    EXPECT_EQ(monitor().count_label->text(), "0 / 0 przetworzono");
    EXPECT_EQ(monitor().progress->value(), 0);
    EXPECT_FALSE(monitor().resume_button->isEnabled());
}

TEST_F(MonitorTest, TheTableStopsAtFiveThousandWhileCountsCoverEveryMessage) {
    make();
    std::vector<Record> records;
    for (int i = 0; i < 5001; ++i)
        records.push_back(testing::message(QString("r%1@example.com").arg(i), "Temat", i + 2));
    const qint64 cid = store.create_campaign("Duża", testing::smtp_account(), Schedule{}, records);
    sql(QString("UPDATE messages SET status = 'sent' WHERE line = 5002"));
    window->open_campaign(cid);
    EXPECT_EQ(monitor().messages_table->rowCount(), 5000);
    EXPECT_EQ(monitor().messages_table->item(4999, 0)->text(), "5001");
    EXPECT_EQ(monitor().count_label->text(), "1 / 5001 przetworzono");
}

TEST_F(MonitorTest, ButtonsFollowTheStateAndUncertainWork) {
    make();
    // The last six fields are the expected enabled state of the buttons, in the order in which the
    // loop checks them.
    struct Case {
        const char* name;
        QStringList statuses;
        const char* state;
        bool resume, pause, stop, schedule, retry, remove;
    };
    // The rows together give the rules. Resume needs remaining messages, a campaign that is not
    // running and no uncertain work; the schedule button follows the same pattern. Pause needs a
    // running campaign, stop a running or paused one. Retry needs failed messages, and both retry
    // and delete are off while the campaign runs or has uncertain work. In "nothing left" resume
    // is off but retry is on, since retrying is what refills the queue.
    const Case cases[] = {
        {"ready", {"pending"}, "ready", true, false, false, true, false, true},
        {"running", {"pending", "failed"}, "running", false, true, true, false, false, false},
        {"paused with failures",
         {"pending", "failed"},
         "paused",
         true,
         false,
         true,
         true,
         true,
         true},
        {"stopped", {"pending"}, "stopped", true, false, false, true, false, true},
        {"uncertain", {"pending", "uncertain"}, "paused", false, false, true, false, false, false},
        {"in flight", {"pending", "inflight"}, "paused", false, false, true, false, false, false},
        {"nothing left", {"sent", "failed"}, "paused", false, false, true, false, true, true},
    };
    // The campaigns of earlier rows stay in the store, the running one included, and yet later
    // rows enable resume. The buttons look at the opened campaign alone; a clash with another
    // running campaign is refused at the click, as ResumeRefusalsAreShownAndChangeNothing checks.
    for (const Case& c : cases) {
        window->open_campaign(campaign(c.statuses, c.state));
        MonitorPage& m = monitor();
        EXPECT_EQ(m.resume_button->isEnabled(), c.resume) << c.name;
        EXPECT_EQ(m.pause_button->isEnabled(), c.pause) << c.name;
        EXPECT_EQ(m.stop_button->isEnabled(), c.stop) << c.name;
        EXPECT_EQ(m.schedule_button->isEnabled(), c.schedule) << c.name;
        EXPECT_EQ(m.retry_button->isEnabled(), c.retry) << c.name;
        EXPECT_EQ(m.delete_button->isEnabled(), c.remove) << c.name;
        EXPECT_TRUE(m.controls->isVisibleTo(window.get())) << c.name;
        EXPECT_FALSE(m.completion_card->isVisibleTo(window.get())) << c.name;
    }
}

// "W toku" only while sending can go on: a mailbox the server holds back, a worker stopped by a
// fault and a campaign that resumes by itself each say so where the state is shown.
TEST_F(MonitorTest, TheStateShownFollowsWhatTheWorkerMeets) {
    make();
    const QDateTime resume(QDate(2026, 6, 13), QTime(10, 15), Qt::LocalTime);
    // mailbox_waits, fatal and worker_note are what the worker reports; resume_at and state are
    // what the store holds. The two expected lines show which of these sources wins.
    struct Case {
        const char* name;
        const char* state;
        bool mailbox_waits, fatal;
        std::optional<double> resume_at;
        QString worker_note;
        QString first_line, second_line;
        bool resume, pause, stop;
    };
    const QString down = "Serwer niedostępny — ponowię o 10:05";
    const Case cases[] = {
        {"server down",
         "running",
         true,
         false,
         {},
         down,
         "Czeka na serwer • Wysłano: 0 • Pozostało: 1",
         down,
         false,
         true,
         true},
        {"worker stopped",
         "running",
         false,
         true,
         {},
         WORKER_QUEUE_FAULT_NOTE,
         "Wysyłka zatrzymana • Wysłano: 0 • Pozostało: 1",
         WORKER_QUEUE_FAULT_NOTE,
         false,
         false,
         false},
        {"quota", "paused", false, false, double(resume.toSecsSinceEpoch()), "",
         "Wstrzymana do 13.06 10:15 • Wysłano: 0 • Pozostało: 1",
         "Skrzynka osiągnęła dzienny limit wysyłki.", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three cases store the same quota note. The running cases must show the worker's note
        // over it, while the paused case, whose worker note is empty, must show the stored one.
        const qint64 cid = campaign({"pending"}, c.state);
        // Format 'f' with no decimals writes the time as plain digits. The default format keeps
        // six significant digits and would turn it into an exponent form, losing the exact time. A
        // case without a time stores NULL, so no resume date is shown.
        sql(QString("UPDATE campaigns SET note = 'Skrzynka osiągnęła dzienny limit wysyłki.', "
                    "resume_at = %1 WHERE id = %2")
                .arg(c.resume_at ? QString::number(*c.resume_at, 'f', 0) : "NULL")
                .arg(cid));
        // The worker's fields are set before the campaign is opened, because the labels and
        // buttons are read straight after opening, with no further refresh.
        worker.mailbox_waits = c.mailbox_waits;
        worker.fatal = c.fatal;
        worker.note.set(c.worker_note);
        window->open_campaign(cid);
        // Compares the start only, so further counts may follow the two named here. The first
        // words carry the test: a campaign stored as running is shown as waiting for the server or
        // as halted.
        EXPECT_TRUE(note_line(0).startsWith(c.first_line)) << note_line(0).toStdString();
        EXPECT_EQ(note_line(1), c.second_line);
        EXPECT_EQ(monitor().resume_button->isEnabled(), c.resume);
        EXPECT_EQ(monitor().pause_button->isEnabled(), c.pause);
        EXPECT_EQ(monitor().stop_button->isEnabled(), c.stop);
        // Leaves no running campaign behind for the next case, so each one is judged with its own
        // campaign as the only candidate to run.
        sql(QString("UPDATE campaigns SET state = 'paused' WHERE id = %1").arg(cid));
    }
}

// For a person to judge: a campaign whose server is down, and the list with a campaign that
// waits out its quota, at a laptop's sizes in both themes.
TEST_F(MonitorTest, GrabsOfAWaitingMailboxAndTheListInBothThemes) {
    const QDateTime resume(QDate(2026, 6, 13), QTime(10, 15), Qt::LocalTime);
    for (const char* theme : {"light", "dark"}) {
        // The theme is stored before make(), so the window is built with it; that is also why
        // make() runs once per theme and not once for the test.
        store.set("theme", theme);
        make();
        const qint64 quota =
            campaign({"sent", "sent", "pending", "pending", "invalid"}, "paused", "Limit dzienny");
        sql(QString("UPDATE campaigns SET resume_at = %1, note = 'Skrzynka osiągnęła dzienny "
                    "limit wysyłki (SMTP 550 5.4.5). Kampania wznowi się sama 13.06 o 10:15.' "
                    "WHERE id = %2")
                .arg(resume.toSecsSinceEpoch())
                .arg(quota));
        const qint64 cid = campaign({"sent", "sent", "sent", "pending", "pending", "pending",
                                     "duplicate", "excluded", "invalid", "failed"},
                                    "running", "Newsletter czerwiec");
        worker.mailbox_waits = true;
        worker.note.set("Serwer niedostępny — ponowię o 10:05");
        // One day and ten minutes before the quota's end: 13 June 10:15 becomes 12 June 10:05,
        // which agrees with the hour named in the worker's note.
        worker.next_at.store(double(resume.addDays(-1).addSecs(-10 * 60).toSecsSinceEpoch()));
        for (const QSize size : {QSize(1366, 768), QSize(1280, 720)}) {
            window->resize(size);
            const QString suffix =
                QStringLiteral("%1_%2x%3").arg(theme).arg(size.width()).arg(size.height());
            window->open_campaign(cid);
            testing::save_grab(*window, "monitor_waiting_" + suffix);
            window->show_page("campaigns");
            testing::save_grab(*window, "campaigns_quota_" + suffix);
            QTableWidget* list = window->campaigns().campaigns_table;
            // The quota campaign was created before the newsletter and sits in the second row, so
            // the list puts the newest first. The cell keeps the short state; the date on which
            // sending resumes is in the tooltip.
            EXPECT_EQ(list->item(1, 1)->text(), "Wstrzymana");
            EXPECT_EQ(list->item(1, 1)->toolTip(), "Wstrzymana do 13.06 10:15");
        }
        // The second pass creates a running campaign of its own, so the one from this pass must
        // not still be running.
        store.pause_all();
    }
}

// The worker finishes what is in flight and starts nothing more until the answer is in.
TEST_F(MonitorTest, NothingLeavesWhileTheStopQuestionIsOpen) {
    make();
    const qint64 cid = campaign({"pending", "pending"}, "running");
    window->open_campaign(cid);
    // A marker the worker would not write itself. A step that looks at the queue replaces the
    // note, so finding "-" afterwards shows that the step stopped before that point.
    worker.note.set("-");
    QString note_while_asked;
    // Runs while the question is on screen, before it is answered, and makes one worker step by
    // hand at exactly that moment. The note is copied out there, because later steps change it.
    prompts.on_show = [&](const Shown&) {
        worker.step();
        note_while_asked = worker.note.get();
    };
    prompts.questions = {false};
    button_on("monitor", "Zatrzymaj")->click();
    EXPECT_EQ(note_while_asked, "-");  // the step did not even look at the queue
    // Checked besides the note: no message went out. The state is still running, so it is the open
    // question and not the state that held the worker back.
    EXPECT_TRUE(store.history().empty());
    EXPECT_EQ(state_of(cid), "running");
    // Removed before the next step so that the hook, which makes a step of its own, cannot take
    // part in what follows.
    prompts.on_show = nullptr;
    worker.step();  // answered No: sending goes on
    EXPECT_NE(worker.note.get(), "-");
}

TEST_F(MonitorTest, AnUnknownOutcomeSaysWhyResumeWaitsAndLeadsToTheHistory) {
    make();
    window->open_campaign(campaign({"pending"}));
    EXPECT_FALSE(monitor().uncertain_notice->isVisibleTo(window.get()));
    // A message in flight blocks resuming too, but it brings up no notice. The notice belongs to
    // messages already marked uncertain, as the third campaign shows.
    window->open_campaign(campaign({"pending", "inflight"}));
    EXPECT_FALSE(monitor().uncertain_notice->isVisibleTo(window.get()));

    window->open_campaign(campaign({"sent", "pending", "uncertain"}));
    EXPECT_FALSE(monitor().resume_button->isEnabled());
    EXPECT_TRUE(monitor().uncertain_notice->isVisibleTo(window.get()));
    window->resize(1260, 860);
    testing::save_grab(*window, "monitor_uncertain_notice");

    // The link has to open the history with the filter already on the uncertain messages, since
    // settling those is what frees the resume button.
    monitor().settle_link->click();
    EXPECT_EQ(window->current_page(), "history");
    EXPECT_EQ(window->history().filter->currentText(), "Niepewne");
}

TEST_F(MonitorTest, CompletionIsAnnouncedOnceOnWhateverPageAndRetryBringsTheControlsBack) {
    make();
    const qint64 cid = campaign({"sent", "failed", "failed", "failed", "duplicate"}, "running");
    // The window has to see the campaign running first. The box answers a change to completed that
    // is noticed later; a campaign already completed when first opened gives none, as the next
    // test checks.
    window->open_campaign(cid);
    window->show_page("history");
    // Written straight to the store, as if the worker had finished. The monitor page is not on
    // show at this point, so the announcement cannot depend on it being visible.
    sql(QString("UPDATE campaigns SET state = 'completed', completed_at = 1 WHERE id = %1")
            .arg(cid));

    for (int i = 0; i < 12; ++i)  // three refreshes of the monitor
        window->tick();
    settle();
    // An ASSERT, because the lines below read the first entry and must not run on an empty list.
    // Exactly one box after several refreshes shows that the completion is remembered as
    // announced.
    ASSERT_EQ(prompts.shown.size(), 1u) << prompts.lines().join('\n').toStdString();
    EXPECT_EQ(prompts.shown[0].kind, "information");
    EXPECT_TRUE(prompts.shown[0].text.startsWith(
        "Kampania zakończona.\n\nPrzetworzono: 5 / 5\nWysłane w tej kampanii: 1\n"));

    window->show_page("monitor");
    MonitorPage& m = monitor();
    EXPECT_TRUE(m.completion_card->isVisibleTo(window.get()));
    EXPECT_FALSE(m.controls->isVisibleTo(window.get()));
    // The title mentions errors because three messages failed, and those same failures put the
    // retry button on the card.
    EXPECT_EQ(m.completion_title->text(), "Kampania zakończona — część wiadomości ma błąd");
    EXPECT_TRUE(m.card_retry_button->isVisibleTo(window.get()));

    // Drops the completion box from the record, so the comparison below sees just the question and
    // the answer that belong to the retry.
    prompts.shown.clear();
    prompts.questions = {true};
    m.card_retry_button->click();
    EXPECT_EQ(prompts.lines(),
              QStringList({"question|Potwierdź|Przywrócić do kolejki tylko wiadomości ze znanym "
                           "błędem? Niepewnych wysyłek nie ponawiamy automatycznie.",
                           "information|Tellvane|Przywrócono do kolejki: 3. Sprawdź harmonogram i "
                           "kliknij „Wznów”."}));
    EXPECT_TRUE(m.controls->isVisibleTo(window.get()));
    EXPECT_FALSE(m.completion_card->isVisibleTo(window.get()));
    // The three failed messages are pending again, hence 3 remaining, and the campaign is left
    // paused. Retrying does not start sending; the user has to resume, as the box says.
    EXPECT_TRUE(m.note_label->text().startsWith("Wstrzymana • Wysłano: 1 • Pozostało: 3"));
}

TEST_F(MonitorTest, ACampaignAlreadyCompletedWhenOpenedGivesNoBox) {
    make();
    const qint64 cid = campaign({"sent"}, "completed");
    window->open_campaign(cid);
    // A second look must not produce the box either: both the opening and the refresh meet a
    // campaign that was completed from the start.
    window->refresh_monitor();
    settle();
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(monitor().completion_title->text(), "Kampania zakończona");
    EXPECT_FALSE(monitor().card_retry_button->isVisibleTo(window.get()));
}

TEST_F(MonitorTest, CompletionMetWhileWatchingAnotherCampaignIsAnnouncedOnReturn) {
    make();
    // The first campaign is opened while it runs and then left for the second. What the window
    // last saw of it has to be kept per campaign, or the change would be missed on return.
    const qint64 first = campaign({"pending"}, "running", "Pierwsza");
    const qint64 second = campaign({"pending"}, "paused", "Druga");
    window->open_campaign(first);
    window->open_campaign(second);
    // Sets the state without a completion time, which is why the box ends with the line about no
    // saved date.
    sql(QString("UPDATE campaigns SET state = 'completed' WHERE id = %1").arg(first));
    sql(QString("UPDATE messages SET status = 'sent' WHERE campaign_id = %1").arg(first));
    settle();
    // The campaign now on screen is the second one, so the completion of the first stays
    // unannounced until that one is opened again.
    EXPECT_TRUE(prompts.shown.empty());
    window->open_campaign(first);
    settle();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.shown[0].text.endsWith("Zakończono: brak zapisanej daty"));
}

TEST_F(MonitorTest, StopAsksFirstPauseNeverAndResumeWritesTheRunningNote) {
    make();
    const qint64 cid = campaign({"pending", "pending"}, "running");
    window->open_campaign(cid);
    const QString stop_question =
        "question|Potwierdź|Zatrzymać kampanię? Zachowamy postęp i pozostałą kolejkę.";

    button_on("monitor", "Pauza")->click();
    EXPECT_EQ(state_of(cid), "paused");
    // Declining must leave the state as it was, which is paused here, not running: stopping is
    // also allowed, and also asked about, for a paused campaign.
    prompts.questions = {false};
    button_on("monitor", "Zatrzymaj")->click();
    EXPECT_EQ(state_of(cid), "paused");
    prompts.questions = {true};
    button_on("monitor", "Zatrzymaj")->click();
    EXPECT_EQ(state_of(cid), "stopped");
    EXPECT_EQ(store.campaign(cid).note,
              "Kampania zatrzymana przez użytkownika. Postęp i kolejka są zapisane.");
    // The whole record holds two questions, one for each click on stop. The pause before them
    // therefore asked nothing.
    EXPECT_EQ(prompts.lines(), QStringList({stop_question, stop_question}));

    // Any nonzero slot will do. Resuming must reset it to 0, or the page would show a slot worked
    // out before the stop.
    worker.next_at.store(12345);
    button_on("monitor", "Wznów")->click();
    EXPECT_EQ(state_of(cid), "running");
    EXPECT_EQ(worker.next_at.load(), 0);
    EXPECT_EQ(worker.note.get(), "Wznowiono tę samą kampanię i zachowaną kolejkę.");
    EXPECT_EQ(note_line(1), "Wznowiono tę samą kampanię i zachowaną kolejkę.");
}

// A note is news for a while; only a running campaign keeps it in the status bar after that.
TEST_F(MonitorTest, TheWorkersOldNoteLeavesTheStatusBarOnceNothingRuns) {
    make();
    // With a lifetime of zero a note is old as soon as it is set, so the test need not wait.
    // Nothing runs yet, and the bar must be empty after the tick.
    window->note_lasts = std::chrono::milliseconds(0);
    worker.note.set("Wiadomość przyjęta przez dostawcę.");
    window->tick();
    EXPECT_EQ(window->statusBar()->currentMessage(), "");
    // This campaign is created but not opened. The bar therefore goes by whether the store holds a
    // running campaign, not by what the monitor shows.
    campaign({"pending"}, "running");
    window->tick();
    EXPECT_EQ(window->statusBar()->currentMessage(), "Wiadomość przyjęta przez dostawcę.");

    // The other side of the rule: within its lifetime a fresh note is shown even though nothing
    // runs, so the user still reads the result of a pause.
    window->note_lasts = std::chrono::seconds(60);
    sql("UPDATE campaigns SET state = 'paused'");
    worker.note.set("Wysyłka wstrzymana przez użytkownika. Postęp i kolejka są zapisane.");
    window->tick();
    EXPECT_EQ(window->statusBar()->currentMessage(),
              "Wysyłka wstrzymana przez użytkownika. Postęp i kolejka są zapisane.");
}

TEST_F(MonitorTest, StatusBarSaysWhatIsTrueAfterPauseStopAndDelete) {
    make();
    const qint64 other = campaign({"pending"}, "paused", "Inna");
    const qint64 cid = campaign({"pending", "pending"}, "running");
    const QString waiting = "Oczekiwanie na harmonogram lub limit wysyłki.";
    // The bar is brought up to date by a tick, so reading it straight after a click could still
    // give the earlier text.
    auto status_after_tick = [&] {
        window->tick();
        return window->statusBar()->currentMessage();
    };
    window->open_campaign(cid);
    worker.note.set(waiting);
    ASSERT_EQ(status_after_tick(), waiting);

    button_on("monitor", "Pauza")->click();
    EXPECT_EQ(status_after_tick(),
              "Wysyłka wstrzymana przez użytkownika. Postęp i kolejka są zapisane.");
    // Puts the old waiting note back on purpose. The stop then has to replace it, and the check
    // cannot pass on what the pause left behind.
    worker.note.set(waiting);
    prompts.questions = {true};
    button_on("monitor", "Zatrzymaj")->click();
    EXPECT_EQ(status_after_tick(),
              "Kampania zatrzymana przez użytkownika. Postęp i kolejka są zapisane.");

    // Deleting while another campaign runs leaves that campaign's note alone.
    sql(QString("UPDATE campaigns SET state = 'running' WHERE id = %1").arg(other));
    worker.note.set(waiting);
    prompts.questions = {true};
    window->monitor().delete_campaign(cid);
    EXPECT_EQ(status_after_tick(), waiting);
    // With the other campaign paused, nothing runs when it is deleted. No campaign is left for the
    // old note to speak of, so the worker's note must go back to the ready text.
    sql(QString("UPDATE campaigns SET state = 'paused' WHERE id = %1").arg(other));
    prompts.questions = {true};
    window->monitor().delete_campaign(other);
    EXPECT_EQ(status_after_tick(), WORKER_READY_NOTE);
}

TEST_F(MonitorTest, ResumeRefusalsAreShownAndChangeNothing) {
    make();
    const qint64 other = campaign({"pending"}, "running", "Inna");
    const qint64 cid = campaign({"pending"}, "paused");
    window->open_campaign(cid);
    // The button is enabled, yet the click is refused: one campaign may run at a time, and another
    // is already running.
    button_on("monitor", "Wznów")->click();
    EXPECT_EQ(prompts.lines(),
              QStringList({"warning|Sprawdź dane|Najpierw wstrzymaj aktualną kampanię."}));
    EXPECT_EQ(state_of(cid), "paused");

    // A worker stopped by a fault of the local queue refuses with its own note.
    sql(QString("UPDATE campaigns SET state = 'paused' WHERE id = %1").arg(other));
    // The other campaign has just been paused, so the first refusal can no longer be the cause.
    // With the record cleared, the warning below can come from the worker's fault alone.
    prompts.shown.clear();
    worker.fatal.store(true);
    worker.note.set(WORKER_QUEUE_FAULT_NOTE);
    // Calls the method directly, so the refusal is tested in the method itself and does not rest
    // on the button being disabled.
    window->monitor().change_state("running");
    EXPECT_EQ(prompts.lines(), QStringList({"warning|Sprawdź dane|" + WORKER_QUEUE_FAULT_NOTE}));
    EXPECT_EQ(state_of(cid), "paused");

    // A mailbox disconnected since: refused at once rather than at its first slot. The
    // campaign's own mailbox counts, not the one connected now.
    worker.fatal.store(false);
    const qint64 orphan =
        campaign({"pending"}, "paused", "Sierota", testing::smtp_account("stara@example.com"));
    sql(QString("UPDATE campaigns SET account = json_set(account, '$.vault_key', 'smtp:stara') "
                "WHERE id = %1")
            .arg(orphan));
    store.set("account", testing::smtp_account());
    window->open_campaign(orphan);
    prompts.shown.clear();
    button_on("monitor", "Wznów")->click();
    EXPECT_EQ(prompts.lines(),
              QStringList({"warning|Sprawdź dane|Skrzynka stara@example.com nie ma zapisanego "
                           "poświadczenia, więc wysyłka by się nie udała. Podłącz tę skrzynkę "
                           "ponownie (Ustawienia → Poczta) i spróbuj jeszcze raz."}));
    EXPECT_EQ(state_of(orphan), "paused");
}

TEST_F(MonitorTest, ResumingAGmailCampaignAsksForTheDeclarationOnlyWhileTheLedgerLacksIt) {
    make();
    const Json gmail = {{"kind", "gmail"}, {"email", "ja@gmail.com"}, {"vault_key", "gmail:ja"}};
    // The credential has to be in the vault, or resuming would be refused for the missing
    // credential before this test could reach the declaration.
    vault.put("gmail:ja", {{"refresh_token", "t"}});
    const qint64 cid = campaign({"pending", "pending"}, "paused", "Newsletter", gmail);
    window->open_campaign(cid);
    const QString dialog = "dialog|Potwierdzenie przed wysyłką Gmail|";

    // The first dialog is turned down: the campaign stays paused and nothing goes into the ledger,
    // so the next attempt has to ask again.
    prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });
    button_on("monitor", "Wznów")->click();
    EXPECT_EQ(state_of(cid), "paused");
    EXPECT_FALSE(has_campaign_consent(store, cid));

    prompts.dialogs.push_back([](QDialog& d) {
        // The cast is to a reference, so a dialog of another type throws std::bad_cast and fails
        // the test instead of being filled in blindly.
        auto& consent = dynamic_cast<GmailCampaignConsentDialog&>(d);
        consent.declaration->setChecked(true);
        consent.accept_button->click();
        return consent.result();
    });
    button_on("monitor", "Wznów")->click();
    EXPECT_EQ(state_of(cid), "running");
    EXPECT_TRUE(has_campaign_consent(store, cid));

    // A second resume after consent was recorded. No dialog is queued for it, and the record must
    // still hold just the two from before, one declined and one accepted.
    button_on("monitor", "Pauza")->click();
    button_on("monitor", "Wznów")->click();
    EXPECT_EQ(state_of(cid), "running");
    EXPECT_EQ(prompts.lines(), QStringList({dialog, dialog}));
}

class ScheduleEditorTest : public MonitorTest {
  protected:
    // Runs the editor with `steps`, each filling the dialog and pressing "Zapisz zmiany";
    // returns the dialog's final result.
    void edit(std::function<void(ScheduleEditorDialog&)> steps) {
        // Queued before the click below, which returns only once the dialog is closed. The steps
        // thus run inside edit(), so lambdas that capture the test's locals by reference stay
        // valid.
        prompts.dialogs.push_back([steps](QDialog& dialog) {
            auto& editor = dynamic_cast<ScheduleEditorDialog&>(dialog);
            steps(editor);
            return editor.result();
        });
        button_on("monitor", "Zmień tempo / harmonogram")->click();
    }
};

TEST_F(ScheduleEditorTest, StartsFromTheCampaignsScheduleAndSavesItKeepingStateAndJitter) {
    make();
    const qint64 cid = campaign({"pending", "sent"}, "paused");
    window->open_campaign(cid);
    worker.next_at.store(999);
    edit([](ScheduleEditorDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Zmień tempo i harmonogram");
        EXPECT_GE(d.minimumWidth(), 560);
        // The values up to the first setValue are the campaign's own schedule. Day boxes count
        // from Monday at index 0, so index 4 is Friday, which is checked, and 5 is Saturday, which
        // is not.
        EXPECT_EQ(d.hourly->value(), 12);
        EXPECT_EQ(d.start->time(), QTime(9, 0));
        EXPECT_TRUE(d.days[4]->isChecked());
        EXPECT_FALSE(d.days[5]->isChecked());
        EXPECT_EQ(d.days[2]->text(), "Śr");
        d.hourly->setValue(30);
        d.daily->setValue(200);
        d.start->setTime(QTime(8, 15));
        d.end->setTime(QTime(17, 45));
        d.days[5]->setChecked(true);
        d.days[0]->setChecked(false);
        // Picked from the system's zones by typing part of the name.
        EXPECT_EQ(d.zone->currentText(), "Europe/Warsaw");
        d.zone->lineEdit()->selectAll();
        QTest::keyClicks(d.zone->lineEdit(), "lond");
        // The typed letters are lower case and stand in the middle of the name, so the completer
        // has to match anywhere in it and ignore case.
        EXPECT_EQ(d.zone->completer()->currentCompletion(), "Europe/London");
        // The surrounding spaces are deliberate: the saved zone below has none, so the editor
        // trims the entry.
        d.zone->setCurrentText("  Europe/London ");
        d.save_button->click();
    });
    const Campaign saved = store.campaign(cid);
    Schedule expected;
    expected.hourly = 30;
    expected.daily = 200;
    expected.start = "08:15";
    expected.end = "17:45";
    // Monday was unchecked and Saturday checked, which turns 0 to 4 into 1 to 5.
    expected.days = {1, 2, 3, 4, 5};
    expected.zone = "Europe/London";
    // No step above touches jitter. The editor has to carry over the value the campaign had, not
    // write a fresh schedule made of its own fields alone.
    expected.jitter = true;
    EXPECT_EQ(saved.schedule, expected);
    EXPECT_EQ(saved.state, "paused");
    // The slot of 999 was set under the old schedule, so saving has to clear it.
    EXPECT_EQ(worker.next_at.load(), 0);
    EXPECT_EQ(window->statusBar()->currentMessage(),
              "Tempo i harmonogram zapisane dla tej samej kampanii.");
    // The dialog is the one entry: success is reported in the status bar and not in a further box.
    EXPECT_EQ(prompts.lines(), QStringList({"dialog|Zmień tempo i harmonogram|"}));
}

TEST_F(ScheduleEditorTest, ARefusedScheduleKeepsTheDialogOpenWithTheEntries) {
    make();
    const qint64 cid = campaign({"pending"}, "paused");
    window->open_campaign(cid);
    const Schedule before = store.campaign(cid).schedule;
    QStringList seen;
    // Three bad entries are tried in turn within one dialog, each with the others valid, so each
    // warning has one possible cause. The dialog must stay open after all of them.
    edit([&](ScheduleEditorDialog& d) {
        for (QCheckBox* day : d.days)
            day->setChecked(false);
        d.save_button->click();
        EXPECT_NE(d.result(), QDialog::Accepted);
        d.days[0]->setChecked(true);
        // Equal times are the edge of the rule: the end must be strictly later than the start. The
        // valid end set afterwards leaves the zone as the next thing to refuse.
        d.end->setTime(d.start->time());
        d.save_button->click();
        EXPECT_NE(d.result(), QDialog::Accepted);
        d.end->setTime(QTime(18, 0));
        d.zone->setCurrentText("Mars/Olympus");
        d.save_button->click();
        // After the refusal the wrong zone and the unchecked days are still as entered, so the
        // user can correct them without starting again.
        EXPECT_EQ(d.zone->currentText(), "Mars/Olympus");
        EXPECT_FALSE(d.days[1]->isChecked());
        d.cancel_button->click();
    });
    EXPECT_EQ(prompts.lines(),
              QStringList({"dialog|Zmień tempo i harmonogram|",
                           "warning|Sprawdź dane|Wybierz co najmniej jeden dzień tygodnia.",
                           "warning|Sprawdź dane|Koniec okna musi być później niż początek (w "
                           "tym samym dniu).",
                           "warning|Sprawdź dane|Nieznana strefa czasowa „Mars/Olympus”."}));
    // Refused saves followed by a cancel must leave the stored schedule as it was, with no part of
    // the entries written.
    EXPECT_EQ(store.campaign(cid).schedule, before);
    EXPECT_NE(window->statusBar()->currentMessage(),
              "Tempo i harmonogram zapisane dla tej samej kampanii.");
}

TEST_F(ScheduleEditorTest, IsRefusedWhileRunningOrWhileTheWorkerSends) {
    make();
    const QString refusal =
        "warning|Sprawdź dane|Najpierw kliknij Pauza i poczekaj na zakończenie rozpoczętej próby.";
    window->open_campaign(campaign({"pending"}, "running"));
    // Called directly because the button is disabled for a running campaign; the method has to
    // refuse by itself.
    window->monitor().edit_campaign_schedule();
    window->open_campaign(campaign({"pending"}, "paused"));
    // A paused campaign may still have an attempt under way, since pausing does not wait for it.
    // The busy flag covers that gap, and the refusal is the same.
    worker.busy.store(true);
    window->monitor().edit_campaign_schedule();
    worker.busy.store(false);
    EXPECT_EQ(prompts.lines(), QStringList({refusal, refusal}));
}

// What came back, counted against the messages sent: each count leads to the history of this
// campaign alone, and hard bounces above one in twenty say what they cost the sender.
TEST_F(MonitorTest, WhatCameBackIsCountedAgainstTheSentAndLeadsToTheHistory) {
    QStringList emails;
    for (int i = 1; i <= 10; ++i)
        emails << QStringLiteral("r%1@klient.pl").arg(i);
    const qint64 cid = sent_campaign(emails, "Wiosna");
    const qint64 other = sent_campaign({"x@klient.pl"}, "Lato", 1767787200 + 7200);
    // A day, 86400 seconds, after the base time. The small steps added below give the arrivals a
    // known order, which the order of the history rows relies on.
    const double t = 1767787200 + 86400;
    came_back(cid, "r1@klient.pl", "hard_bounce", t, {}, "5.1.1");
    came_back(cid, "r2@klient.pl", "soft_bounce", t + 1, {}, "4.2.2");
    came_back(cid, "r3@klient.pl", "unsubscribe", t + 2);
    came_back(cid, "r4@klient.pl", "reply", t + 3);
    came_back(cid, "r5@klient.pl", "reply", t + 4);
    came_back(cid, "r6@klient.pl", "auto_reply", t + 5);
    came_back(other, "x@klient.pl", "hard_bounce", t + 6, {}, "5.1.1");
    make();
    window->open_campaign(cid);

    QStringList counts;
    for (QPushButton* link : {monitor().bounces_link, monitor().unsubscribes_link,
                              monitor().complaints_link, monitor().replies_link})
        counts << link->text();
    // Bounces are one hard and one soft. The automatic reply is left out of the answers, and the
    // bounce of the other campaign does not count here.
    EXPECT_EQ(counts, QStringList({"Odbicia 2", "Wypisania 1", "Skargi 0", "Odpowiedzi 2"}));
    EXPECT_EQ(monitor().inbox_shares->text(),
              "Z 10 wysłanych wiadomości: trwałe odbicia 10\u00A0% · tymczasowe 10\u00A0% · "
              "wypisania 10\u00A0% · skargi 0\u00A0% · odpowiedzi 20\u00A0%");
    EXPECT_EQ(monitor().inbox_note->text(), "Skrzynka odbiorcza nie jest czytana.");
    // isHidden() asks about the widget's own setting, whether or not the parts around it are on
    // show. Ten percent is above the limit of one in twenty.
    EXPECT_FALSE(monitor().bounce_warning->isHidden());
    EXPECT_TRUE(monitor().bounce_warning->text().startsWith(
        "Trwałe odbicia to już 10\u00A0% wysłanych wiadomości."));
    // A finished campaign's card carries them.
    EXPECT_TRUE(monitor().completion_card->isAncestorOf(monitor().bounce_warning));
    // What comes back while the campaign is shown counts at the next refresh, though none of
    // its messages changed.
    came_back(cid, "r7@klient.pl", "complaint", t + 6);
    window->refresh_monitor();
    EXPECT_EQ(monitor().complaints_link->text(), "Skargi 1");

    monitor().bounces_link->click();
    EXPECT_EQ(window->current_page(), "history");
    HistoryPage& history = window->history();
    // The link sets two things at once, the bounce filter and the restriction to this campaign;
    // the text above the table names the campaign.
    EXPECT_EQ(history.filter->currentIndex(), BOUNCE_FILTER);
    EXPECT_EQ(history.campaign_text->text(), "Tylko kampania „Wiosna”");
    QStringList results;
    for (int r = 0; r < history.history_table->rowCount(); ++r)
        results << history.history_table->item(r, 5)->text();
    // Newest first: the soft bounce came one second after the hard one. The other campaign's
    // bounce is later than both and must be absent.
    EXPECT_EQ(results, QStringList({"Tymczasowe 4.2.2", "Trwałe 5.1.1"}));
    // Coming back another way, the history is every campaign's again.
    window->show_page("home");
    window->show_page("history");
    EXPECT_TRUE(history.campaign_bar->isHidden());
    // Leaving and coming back lifts the restriction to one campaign but keeps the bounce filter:
    // the three rows are the two bounces from before and the one of the other campaign.
    EXPECT_EQ(history.history_table->rowCount(), 3);

    // The export gives each message its outcome; the hard bounce wins over a later soft one.
    came_back(cid, "r1@klient.pl", "soft_bounce", t + 7, {}, "4.4.1");
    window->open_campaign(cid);
    prompts.files = {home.file("wynik.csv")};
    button_on("monitor", "Eksportuj wynik CSV")->click();
    QFile exported(home.file("wynik.csv"));
    // Opened without the Text flag, so the line endings reach the split as they were written, \r\n
    // included.
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(exported.readAll()).split("\r\n");
    // Row 0 is the header, so outcome(n) belongs to the n-th message. Fields 7 to 11, counted from
    // 0, are the bounce, its code, the unsubscribe, the complaint and the reply; ";;tak;;" thus
    // means an unsubscribe and nothing else.
    auto outcome = [&](int line) { return rows.value(line).section(';', 7, 11); };
    EXPECT_EQ(rows[0].section(';', 7), "Odbicie;Kod odbicia;Wypisanie;Skarga;Odpowiedź");
    // The first message has a hard bounce and a later soft one with 4.4.1. Type and code must both
    // come from the hard one, not be mixed.
    EXPECT_EQ(outcome(1), "trwałe;5.1.1;;;");
    EXPECT_EQ(outcome(2), "tymczasowe;4.2.2;;;");
    EXPECT_EQ(outcome(3), ";;tak;;");
    EXPECT_EQ(outcome(4), ";;;;tak");
    EXPECT_EQ(outcome(6), ";;;;");  // an automatic reply is no answer

    // One in twenty is not yet too many.
    emails.clear();
    for (int i = 1; i <= 20; ++i)
        emails << QStringLiteral("z%1@klient.pl").arg(i);
    const qint64 twenty = sent_campaign(emails, "Jesień", 1767787200 + 3 * 86400);
    // One hard bounce in 20 is exactly 5 percent. The warning needs more than that, so a
    // comparison that included the limit would fail here, while the bounce itself is still
    // counted.
    came_back(twenty, "z1@klient.pl", "hard_bounce", t + 5 * 86400, {}, "5.1.1");
    window->open_campaign(twenty);
    EXPECT_TRUE(monitor().bounce_warning->isHidden());
    EXPECT_EQ(monitor().bounces_link->text(), "Odbicia 1");
}

// A reading that fails is one line in the monitor and in the status bar, never a box, until a
// reading works; "Sprawdź teraz" asks the inbox thread and waits for its answer.
TEST_F(MonitorTest, AReadingThatFailsIsOneLineAndCheckNowAsksTheInboxThread) {
    // Sets up incoming mail whose vault key holds no password, so the check fails on the missing
    // password and the expected message is the same on each run.
    Account connected = Account::from_json(testing::smtp_account());
    connected.imap_host = "127.0.0.1";
    connected.imap_port = 993;
    connected.imap_security = SMTP_SSL_TLS;
    connected.imap_vault_key = "imap:brak";  // nothing stored there
    store.set("account", connected.to_json());
    const qint64 cid = sent_campaign({"anna@klient.pl"});
    make();
    window->open_campaign(cid);
    EXPECT_TRUE(monitor().check_inbox_button->isEnabled());
    EXPECT_EQ(monitor().inbox_note->text(), "");

    // The click only passes on the request: the button goes off and the note says that a check is
    // under way. Both last until a check has finished and the page is refreshed.
    monitor().check_inbox_button->click();
    EXPECT_FALSE(monitor().check_inbox_button->isEnabled());
    EXPECT_EQ(monitor().inbox_note->text(), "Sprawdzam skrzynkę odbiorczą…");
    inbox.check();  // what the thread does when asked
    // Two separate updates: the refresh renews the monitor page and the tick renews the status
    // bar. Both must then show the same line.
    window->refresh_monitor();
    window->tick();
    const QString line =
        "Nie udało się sprawdzić skrzynki odbiorczej: brak hasła do poczty przychodzącej. "
        "Podłącz pocztę ponownie w Ustawieniach.";
    EXPECT_EQ(monitor().inbox_failure->text(), line);
    EXPECT_FALSE(monitor().inbox_failure->isHidden());
    EXPECT_EQ(window->inbox_status->text(), line);
    EXPECT_FALSE(window->inbox_status->isHidden());
    // A failed check has to give the button back, or the user could not try again.
    EXPECT_TRUE(monitor().check_inbox_button->isEnabled());
    EXPECT_TRUE(prompts.shown.empty()) << prompts.lines().join('\n').toStdString();

    // Reading turned off: the failure is no longer true, and there is nothing to ask for.
    InboxSettings off;
    // Reading is switched per mailbox, keyed by its address, so this turns it off for the sender's
    // mailbox alone.
    off.reading.insert(testing::SENDER, false);
    store.set_inbox_settings(off);
    // The next check sees that reading is off and drops the earlier failure. The page and the bar
    // then hide their lines at their own updates, as before.
    inbox.check();
    window->refresh_monitor();
    window->tick();
    EXPECT_TRUE(monitor().inbox_failure->isHidden());
    EXPECT_TRUE(window->inbox_status->isHidden());
    EXPECT_EQ(monitor().inbox_note->text(), "Skrzynka odbiorcza nie jest czytana.");
    // Hidden, not just disabled: with reading off there is no check to wait for. The link to the
    // settings is the way on from here.
    EXPECT_TRUE(monitor().check_inbox_button->isHidden());
    monitor().settings_link->click();
    EXPECT_EQ(window->current_page(), "settings");
    EXPECT_EQ(window->settings().settings_tabs->currentIndex(), 0);
}

}  // namespace
}  // namespace tellvane
