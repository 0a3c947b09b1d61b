/*
 * Checks the history page: what its rows show, how the filter and the selection behave, how an
 * uncertain attempt is settled by hand, when a reset is refused, and how mail that came back is
 * listed and displayed. Many attempts are inserted straight into the database, so a test shows the
 * page or refreshes the history before it reads the table. Filter entries are picked by index,
 * which ties the tests to the order of the entries. Decisions go through queued answers in
 * prompts, and their effect is then read from the store.
 */
#include "ui/pages/history_page.h"
#include "pages_fixture.h"
#include "ui/dialogs/received_message_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QPlainTextEdit>

#include <atomic>

namespace tellvane {
namespace {

using testing::PagesTest;

class HistoryTest : public PagesTest {
  protected:
    HistoryPage& page() { return window->history(); }
    QTableWidget* list() { return page().history_table; }

    // An attempt as the store leaves it; `message` links it to a campaign's message.
    qint64 attempt(const QString& status, const QString& kind = "campaign", double started = 0,
                   std::optional<qint64> message = std::nullopt,
                   const QString& recipient = "r1@example.com") {
        sqlite::Connection c(store.path);
        // A started of 0 selects the fixed default time, so attempts made without a time are all
        // equally old. The reason is built from the status, for example "powód sent", which lets a
        // row be recognised by its last column.
        c.prepare(
             "INSERT INTO attempts(message_id, kind, account, recipient, subject, "
             "fingerprint, status, started, reason) VALUES(?, ?, ?, ?, 'Temat', 'f', ?, ?, "
             "?)")
            .bind_all(message, kind, testing::SENDER, recipient, status,
                      started ? started : 1767787200.0, QString("powód %1").arg(status))
            .run();
        // Ids grow with each insert, so the highest one belongs to the row just added.
        return c.scalar_integer("SELECT MAX(id) FROM attempts");
    }
    // selectRow ignores a row that does not exist, so the check catches a wrong index here instead
    // of in a later, puzzling comparison. As an ASSERT in a helper it does not end the calling
    // test.
    void select_only(int row) {
        list()->selectRow(row);
        ASSERT_EQ(list()->currentRow(), row);
    }
};

TEST_F(HistoryTest, RowsShowLocalDayAndMonthAndTheFilterKeepsItsKinds) {
    make();
    // Single-digit values for day, month and time check the leading zeros, and the different year
    // shows that the column leaves the year out.
    const QDateTime other_year(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::LocalTime);
    // The extra 0.9 s must be cut off: the row shows 07:08:09, not 07:08:10.
    attempt("sent", "campaign", double(other_year.toSecsSinceEpoch()) + 0.9);
    attempt("sent", "test");
    attempt("uncertain");
    attempt("failed");
    attempt("auth");
    attempt("retry", "test");
    attempt("inflight");
    window->show_page("history");

    // The attempt from 2024 is the oldest and goes to row 6. The other six share one start time,
    // and among those the one inserted last comes first, so "inflight" is on row 0 and the sent
    // test on row 5.
    ASSERT_EQ(list()->rowCount(), 7);
    EXPECT_EQ(row_texts(list(), 6),
              QStringList({"05.03 07:08:09", "Kampania", "", "r1@example.com", "Temat",
                           "Przyjęta przez dostawcę", "powód sent"}));
    EXPECT_EQ(list()->item(5, 1)->text(), "Test");
    EXPECT_EQ(list()->item(0, 5)->text(), "Przekazywanie");

    struct Case {
        int entry;
        QStringList results;
    };
    // Entry 1 keeps tests and entry 2 unknown results. Entry 3 gathers retry, auth and failed,
    // whether from a test or a campaign. Entry 0 comes last, so going back from a narrow filter to
    // the full list is checked as well.
    const Case cases[] = {
        {1, {"Ponowienie", "Przyjęta przez dostawcę"}},
        {2, {"Wynik nieznany"}},
        {3, {"Ponowienie", "Połącz ponownie", "Błąd"}},
        {0,
         {"Przekazywanie", "Ponowienie", "Połącz ponownie", "Błąd", "Wynik nieznany",
          "Przyjęta przez dostawcę", "Przyjęta przez dostawcę"}},
    };
    for (const Case& c : cases) {
        page().filter->setCurrentIndex(c.entry);
        QStringList results;
        for (int r = 0; r < list()->rowCount(); ++r)
            results << list()->item(r, 5)->text();
        EXPECT_EQ(results, c.results) << page().filter->currentText().toStdString();
        // history_list holds just the filtered attempts, one for each table row, so a row number
        // can be used as an index into it.
        EXPECT_EQ(page().history_list.size(), size_t(c.results.size()));
    }
}

// The campaign's name comes from the store's own reservation, and stays after a deletion.
TEST_F(HistoryTest, EachAttemptNamesItsCampaignAndTheSelectionFollowsTheAttempt) {
    make();
    store.set("account", testing::smtp_account());
    const qint64 cid = campaign({"pending"}, "ready", "Jesienna oferta");
    // Every day from 00:00 to 23:59 in UTC, so neither the machine's time zone nor the day of the
    // week can keep the reservation below from being made.
    Schedule always;
    always.start = "00:00";
    always.end = "23:59";
    always.days = {0, 1, 2, 3, 4, 5, 6};
    always.zone = "UTC";
    store.update_schedule(cid, always);
    store.state(cid, "running");
    const Reservation reserved = store.reserve(1767787200.0, cid);
    ASSERT_TRUE(reserved);
    store.finish(*reserved.attempt_id, "failed", "odrzucona");
    // Paused before the deletion further down, since a running campaign has to be stopped first.
    store.state(cid, "paused");
    const qint64 uncertain = attempt("uncertain");
    attempt("sent", "test");
    window->show_page("history");
    ASSERT_EQ(list()->rowCount(), 3);
    EXPECT_EQ(row_texts(list(), 2).mid(1, 3),
              QStringList({"Kampania", "Jesienna oferta", "r1@example.com"}));
    // A test belongs to no campaign, so its campaign cell stays empty.
    EXPECT_EQ(list()->item(0, 2)->text(), "");
    // The campaign is gone after this, yet its name must still be shown once the history is read
    // again.
    store.delete_campaign(cid);
    window->refresh_history();
    EXPECT_EQ(list()->item(2, 2)->text(), "Jesienna oferta");
    window->resize(1260, 860);
    testing::save_grab(*window, "history_campaign_column");

    // Row 1 is the uncertain attempt; it is row 0 under "Niepewne", and a newer attempt
    // arriving at the top moves it down again.
    select_only(1);
    page().filter->setCurrentIndex(2);
    ASSERT_EQ(page().history_list.size(), 1u);
    // Qt keeps the current cell apart from the highlighted rows, so both are checked after a
    // change of the list.
    EXPECT_TRUE(list()->selectionModel()->isRowSelected(0, QModelIndex()));
    page().filter->setCurrentIndex(0);
    attempt("failed");
    window->refresh_history();
    // The new attempt took row 0 and pushed the uncertain one from row 1 to row 2. A selection
    // kept by row number would now be on a different attempt.
    ASSERT_EQ(list()->currentRow(), 2);
    EXPECT_TRUE(list()->selectionModel()->isRowSelected(2, QModelIndex()));
    EXPECT_EQ(page().history_list[2].attempt->id, uncertain);

    // An attempt the filter leaves out is not selected in its place.
    page().filter->setCurrentIndex(1);
    EXPECT_TRUE(list()->selectionModel()->selectedRows().isEmpty());
    // With nothing selected the button must ask for a selection and not act on the attempt that
    // was selected before.
    button_on("history", "Sprawdziłem: wysłano")->click();
    EXPECT_EQ(prompts.lines(), QStringList({"warning|Sprawdź dane|Zaznacz próbę w tabeli."}));
}

TEST_F(HistoryTest, OnlyTheNewest5000AreReadAndFiltered) {
    make();
    {
        // The block closes this connection before the page reads the table.
        sqlite::Connection c(store.path);
        // One transaction for all the inserts; otherwise SQLite would commit each of the 5003 rows
        // separately, which is slow.
        c.exec("BEGIN");
        auto insert = c.prepare(
            "INSERT INTO attempts(kind, account, recipient, subject, fingerprint, status, "
            "started) VALUES('campaign', 'a', 'r', 's', 'f', ?, ?)");
        // The start times rise with i, so the three uncertain attempts are the oldest. The newest
        // 5000 are i = 3 to 5002, and all of those are sent.
        for (int i = 0; i < 5003; ++i) {
            insert.bind_all(QString(i < 3 ? "uncertain" : "sent"), 1767787200.0 + i).run();
            // An SQLite statement has to be reset before it can be bound and run again.
            insert.reset();
        }
        c.exec("COMMIT");
    }
    window->show_page("history");
    EXPECT_EQ(list()->rowCount(), 5000);
    page().filter->setCurrentIndex(2);
    // The limit is applied before the filter. A filter over the whole table would find the three
    // old uncertain attempts here.
    EXPECT_EQ(list()->rowCount(), 0);
}

TEST_F(HistoryTest, ResolvingNeedsASelectedUncertainAttempt) {
    make();
    attempt("failed");
    window->show_page("history");
    page().filter->setCurrentIndex(2);  // "Niepewne": nothing to pick
    button_on("history", "Sprawdziłem: wysłano")->click();
    button_on("history", "Sprawdziłem: nie wysłano")->click();
    page().filter->setCurrentIndex(0);
    // Now a row is selected, but its attempt failed, so a different warning is expected: the
    // result is already known.
    select_only(0);
    button_on("history", "Sprawdziłem: wysłano")->click();
    EXPECT_EQ(prompts.lines(),
              QStringList({"warning|Sprawdź dane|Zaznacz próbę w tabeli.",
                           "warning|Sprawdź dane|Zaznacz próbę w tabeli.",
                           "warning|Sprawdź dane|Ręcznie rozstrzygamy tylko próby z nieznanym "
                           "wynikiem."}));
}

TEST_F(HistoryTest, NotSentPutsTheMessageBackAndTheCampaignStaysPaused) {
    make();
    const qint64 cid = campaign({"uncertain", "sent"}, "paused");
    // Just one message of the campaign is uncertain, so the query has a single answer.
    const qint64 mid = sqlite::Connection(store.path)
                           .scalar_integer("SELECT id FROM messages WHERE status = 'uncertain'");
    // The link to the message is what lets the decision reach the campaign's queue and not merely
    // the history.
    const qint64 aid = attempt("uncertain", "campaign", 0, mid);
    window->show_page("history");
    select_only(0);

    // No for the first click and Yes for the second, each answering the same question.
    prompts.questions = {false, true};
    button_on("history", "Sprawdziłem: nie wysłano")->click();
    EXPECT_EQ(store.messages(cid)[0].status, "uncertain");  // No changes nothing
    button_on("history", "Sprawdziłem: nie wysłano")->click();
    const QString question =
        "question|Potwierdź|Potwierdzasz sprawdzenie wiadomości do "
        "r1@example.com?\nWłaściwa wiadomość wróci do kolejki. Błędna "
        "decyzja może spowodować duplikat.";
    EXPECT_EQ(prompts.lines(), QStringList({question, question}));
    EXPECT_EQ(store.messages(cid)[0].status, "pending");
    // Settling the attempt must not start the sending again; that stays a separate step for the
    // user.
    EXPECT_EQ(store.campaign(cid).state, "paused");
    const Attempt settled = store.history().front();
    EXPECT_EQ(settled.id, aid);
    // The attempt is closed as failed while its message goes back to pending, so the history keeps
    // the try and the queue gets a new one. The reason records that a person decided it.
    EXPECT_EQ(settled.status, "failed");
    EXPECT_EQ(settled.reason, "Użytkownik sprawdził folder Wysłane: nie wysłano");
    // No refresh is called here, so the page has to update its table after the decision by itself.
    EXPECT_EQ(list()->item(0, 5)->text(), "Błąd");

    // The campaign can now be resumed from its monitor.
    window->open_campaign(cid);
    button_on("monitor", "Wznów")->click();
    EXPECT_EQ(store.campaign(cid).state, "running");
}

TEST_F(HistoryTest, AnUncertainTestIsSettledAndAStaleRowGetsTheStoresRefusal) {
    make();
    attempt("uncertain", "test", 0, std::nullopt, "ja@example.com");
    window->show_page("history");
    select_only(0);
    // Two answers, one for this decision and one for the stale row further down, where the
    // question still comes first.
    prompts.questions = {true, true};
    button_on("history", "Sprawdziłem: wysłano")->click();
    // value(0) gives an empty text when nothing was shown, so a missing question fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(prompts.lines().value(0),
              "question|Potwierdź|Potwierdzasz sprawdzenie wiadomości do ja@example.com?\n"
              "Oznaczymy ją jako wysłaną.");
    EXPECT_EQ(store.history().front().status, "sent");

    // Settled elsewhere while the table still showed it as unknown.
    const qint64 other = attempt("uncertain");
    window->refresh_history();
    select_only(0);
    // Changed in the database without a refresh, so the page still takes the attempt for uncertain
    // and asks. The store checks the status again and has the last word.
    sql(QString("UPDATE attempts SET status = 'sent' WHERE id = %1").arg(other));
    prompts.shown.clear();
    button_on("history", "Sprawdziłem: wysłano")->click();
    // The question, then the refusal.
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].line(),
              "warning|Sprawdź dane|Tylko niepewna próba wymaga "
              "ręcznego rozstrzygnięcia.");
}

TEST_F(HistoryTest, ResetAsksTwiceAndAcceptsTheWordInAnyCase) {
    make();
    attempt("sent");
    attempt("failed");
    window->show_page("history");
    const QString first =
        "question|Potwierdź|UWAGA: reset historii usuwa ochronę przed duplikatami wynikającą z "
        "wcześniejszych wysyłek. Po resecie ta sama wiadomość może zostać wysłana ponownie. "
        "Kampanie z listy nie zostaną usunięte.\n\nCzy chcesz przejść do ostatniego "
        "potwierdzenia?";
    const QString second =
        "input|Potwierdź reset historii|Wpisz RESETUJ, aby usunąć historię "
        "wysyłki:";
    const QString kept = "information|Tellvane|Historia nie została zresetowana.";

    // Four clicks use four questions but three inputs, because the first No ends the reset before
    // the word is asked for.
    prompts.questions = {false, true, true, true};
    // A wrong word and a cancelled input both leave the history alone. The last one passes despite
    // its lower case and the spaces around it.
    prompts.inputs = {QString("RESET"), std::nullopt, QString("  resetuj ")};
    for (int i = 0; i < 4; ++i)
        button_on("history", "Resetuj historię wysyłki…")->click();
    // The repeated lines follow the four clicks: a No, a wrong word, a cancelled input and the
    // reset itself, whose message counts the two attempts made above.
    EXPECT_EQ(prompts.lines(),
              QStringList({first, first, second, kept, first, second, kept, first, second,
                           "information|Tellvane|Historia wysyłki została zresetowana (2 próby). "
                           "Ochrona przed duplikatami zaczyna się od nowa."}));
    EXPECT_TRUE(store.history().empty());
    EXPECT_EQ(list()->rowCount(), 0);
}

TEST_F(HistoryTest, ResetIsRefusedWhileAnythingRuns) {
    make();
    attempt("sent");
    // The first of three causes, each tried without the others: a running campaign, a busy worker,
    // and a job.
    const qint64 running = campaign({"pending"}, "running");
    const QString refusal =
        "warning|Sprawdź dane|Najpierw wstrzymaj kampanię i poczekaj na "
        "zakończenie bieżącej operacji.";
    page().reset_send_history();
    // Paused in the database so that the campaign no longer explains the next refusal.
    sql(QString("UPDATE campaigns SET state = 'paused' WHERE id = %1").arg(running));

    worker.busy.store(true);
    page().reset_send_history();
    worker.busy.store(false);

    // A test send running as a job is enough, though no campaign runs.
    std::atomic<bool> release{false};
    // The job spins until release is set, which keeps it running for as long as the reset is being
    // tried. release is atomic because the job reads it while the test writes it.
    window->run_job("Wysyłam test…", [&release] {
        while (!release.load())
            QThread::msleep(5);
    });
    page().reset_send_history();
    release.store(true);
    // The job holds a reference to the local release, so it has to end before the test does; the
    // last reset also needs nothing to be running.
    ASSERT_TRUE(testing::wait_until([&] { return window->jobs.front().ended(); }));

    // The store's own refusal for unresolved work once nothing runs.
    campaign({"uncertain"});
    prompts.questions = {true};
    prompts.inputs = {QString("RESETUJ")};
    page().reset_send_history();
    const QStringList lines = prompts.lines();
    // Three refusals without a question, then the question, the input and the store's refusal.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.mid(0, 3), QStringList({refusal, refusal, refusal}));
    EXPECT_EQ(lines[5],
              "warning|Sprawdź dane|Najpierw rozstrzygnij rozpoczęte lub niepewne "
              "wysyłki w Historii.");
    // The attempt made at the start is still there, so none of the four calls removed anything.
    EXPECT_EQ(store.history().size(), 1u);
}

// A delivery report as a mail server writes one: a part for people, the fields, the headers of
// the message it returns. Its author may put anything in its text.
QByteArray bounce_report(const QString& original_id) {
    // The identifier goes into the returned headers, naming the message that bounced. The text
    // part has HTML tags and an address wrapped in U+202E and U+202C, which reverse the direction
    // in which it is displayed, so the test can see what becomes of both.
    return QStringLiteral(
               "From: Mail Delivery System <MAILER-DAEMON@mx.klient.pl>\r\n"
               "To: nadawca@example.com\r\n"
               "Date: Tue, 6 Jan 2026 12:00:00 +0100\r\n"
               "Subject: Undelivered Mail Returned to Sender\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\r\n"
               "\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
               "Nie doręczono wiadomości do <b>anna@klient.pl</b>.\r\n"
               "Adres \u202Elp.tneilk\u202C nie istnieje.\r\n"
               "--b\r\nContent-Type: message/delivery-status\r\n\r\n"
               "Reporting-MTA: dns; mx.klient.pl\r\n\r\n"
               "Final-Recipient: rfc822; anna@klient.pl\r\nAction: failed\r\nStatus: 5.1.1\r\n"
               "--b\r\nContent-Type: text/rfc822-headers\r\n\r\n"
               "Message-ID: <%1>\r\nSubject: Oferta\r\n"
               "--b--\r\n")
        .arg(original_id)
        .toUtf8();
}

// What came back is listed among the attempts by when it arrived, each kind under its own
// filter entry; its message is shown as plain text and only for such a row.
TEST_F(HistoryTest, WhatCameBackIsListedByKindAndItsMessageShownAsPlainText) {
    make();
    const qint64 cid = sent_campaign({"anna@klient.pl", "jan@klient.pl", "ewa@klient.pl"});
    // An hour after the base time, which puts everything that came back above the three sent
    // messages.
    const double t = 1767787200 + 3600;
    came_back(cid, "anna@klient.pl", "hard_bounce", t + 100,
              bounce_report(id_of(cid, "anna@klient.pl")), "5.1.1",
              "550 5.1.1 <anna@klient.pl>: User unknown");
    came_back(cid, "jan@klient.pl", "reply", t + 200, "Subject: Re: Oferta\r\n\r\nDziękuję.\r\n");
    came_back(cid, "ewa@klient.pl", "auto_reply", t + 300);
    // Placed between the reply at +200 and the automatic reply at +300, to show that attempts and
    // received messages are merged by time and not listed in two blocks.
    attempt("sent", "test", t + 250);
    window->show_page("history");

    // Entries 0 to 3 filter the attempts, and five more cover the kinds of mail that can come
    // back.
    EXPECT_EQ(page().filter->count(), 9);
    ASSERT_EQ(list()->rowCount(), 7);
    QStringList kinds;
    for (int r = 0; r < list()->rowCount(); ++r)
        kinds << list()->item(r, 1)->text();
    EXPECT_EQ(kinds, QStringList({"Autoodpowiedź", "Test", "Odpowiedź", "Odbicie", "Kampania",
                                  "Kampania", "Kampania"}));
    // The result joins the kind of bounce with its status code, and the server's words are shown
    // as they came, angle brackets included.
    EXPECT_EQ(row_texts(list(), 3).mid(2),
              QStringList({"Wiosna", "anna@klient.pl", "Oferta", "Trwałe 5.1.1",
                           "550 5.1.1 <anna@klient.pl>: User unknown"}));
    // An empty name means that no row may be left: nothing of that kind came back in this test.
    const struct {
        int entry;
        QString only;
    } cases[] = {{BOUNCE_FILTER, "Odbicie"},
                 {REPLY_FILTER, "Odpowiedź"},
                 {AUTO_REPLY_FILTER, "Autoodpowiedź"},
                 {UNSUBSCRIBE_FILTER, {}},
                 {COMPLAINT_FILTER, {}}};
    for (const auto& c : cases) {
        page().filter->setCurrentIndex(c.entry);
        QStringList shown;
        for (int r = 0; r < list()->rowCount(); ++r)
            shown << list()->item(r, 1)->text();
        EXPECT_EQ(shown, c.only.isEmpty() ? QStringList() : QStringList{c.only}) << c.entry;
    }

    // An attempt has no received message, and a received message is settled by nobody.
    page().filter->setCurrentIndex(0);
    // Row 1 is the test attempt and row 3 the bounce, so each button is tried on the kind of row
    // it does not accept.
    select_only(1);
    button_on("history", "Pokaż wiadomość")->click();
    select_only(3);
    button_on("history", "Sprawdziłem: wysłano")->click();
    QString shown;
    // Called with the dialog that opens on the click below. The text is copied out here, while the
    // dialog still exists, and the return value closes it as accepted. The cast relies on that
    // dialog being a ReceivedMessageDialog.
    prompts.dialogs.push_back([&](QDialog& dialog) {
        shown = static_cast<ReceivedMessageDialog&>(dialog).text->toPlainText();
        return int(QDialog::Accepted);
    });
    button_on("history", "Pokaż wiadomość")->click();
    EXPECT_EQ(prompts.lines(),
              QStringList({"warning|Sprawdź dane|Zaznacz w tabeli odbicie, wypisanie, skargę "
                           "albo odpowiedź.",
                           "warning|Sprawdź dane|Zaznacz próbę w tabeli.",
                           "dialog|Odebrana wiadomość|"}));
    // The headers, then the part for people as it was written, its tags as text and its
    // reversing marks taken out; the returned message's headers are ours, not shown.
    EXPECT_EQ(shown,
              "Od: Mail Delivery System <MAILER-DAEMON@mx.klient.pl>\n"
              "Do: nadawca@example.com\nData: Tue, 6 Jan 2026 12:00:00 +0100\n"
              "Temat: Undelivered Mail Returned to Sender\n\n"
              "Nie doręczono wiadomości do <b>anna@klient.pl</b>.\n"
              "Adres \uFFFDlp.tneilk\uFFFD nie istnieje.");
}

// Needs no window or store: the text is made from the raw message and its event alone.
TEST(ReceivedMessageText, ShowsWhatThereIsToShow) {
    // One event serves all the cases. Its diagnostic may appear just when there is no raw message;
    // the other two cases show that a message which did arrive is used instead.
    InboxEvent refused;
    refused.kind = "hard_bounce";
    refused.status = "5.1.1";
    refused.diagnostic = "550 5.1.1 No such user";
    const struct {
        QByteArray raw;
        QString text;
    } cases[] = {
        // Refused while sending: no message came, the server's words did.
        {{},
         "Serwer odrzucił ten adres już podczas wysyłki, więc osobna wiadomość nie przyszła. "
         "Odpowiedź serwera:\n550 5.1.1 No such user"},
        // A reply written in HTML alone is read as text.
        {"Subject: Re: Oferta\r\nContent-Type: text/html\r\n\r\n<p>Dzi&#281;kuj&#281;"
         "<img src=\"https://x.test/p.png\"></p>",
         "Temat: Re: Oferta\n\nDziękuję"},
        {"Subject: Pusta\r\n\r\n", "Temat: Pusta\n\nWiadomość nie zawiera tekstu do pokazania."},
    };
    // In the HTML case &#281; becomes ę and the image leaves no trace in the text. The message
    // with a subject but no body gets a sentence saying so instead of a blank space.
    for (const auto& c : cases)
        EXPECT_EQ(received_message_text(c.raw, refused), c.text) << c.raw.toStdString();
}
}  // namespace
}  // namespace tellvane
