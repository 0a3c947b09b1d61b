/*
 * Drives the campaign list page and a campaign's CSV export through the real window. A test calls
 * make(), seeds campaigns through the store or plain SQL, clicks buttons by their caption, and
 * compares table texts, page names and store state. Answers to questions and file dialogs are
 * queued in prompts beforehand, and what was shown comes back as pipe-joined lines in the order it
 * appeared. The exported file is checked twice, by Python's csv module and as raw bytes, so
 * python3 must be installed where these tests run.
 */
#include "ui/pages/campaigns_page.h"
#include "pages_fixture.h"
#include "testsupport/host_process.h"
#include "ui/pages/monitor_page.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>

namespace tellvane {
namespace {

using testing::PagesTest;

class CampaignsTest : public PagesTest {
  protected:
    // Looked up through the window at each call and not kept in a field, since the tests use the
    // window after their own call to make().
    CampaignsPage& page() { return window->campaigns(); }
    QTableWidget* list() { return page().campaigns_table; }
};

TEST_F(CampaignsTest, ListsNewestFirstWithCountsAndShowsTheNoticeOnlyWhenEmpty) {
    make();
    window->show_page("campaigns");
    EXPECT_EQ(list()->rowCount(), 0);
    // isVisibleTo tells whether the notice would show if the window did, so the check holds even
    // when the window is not on the screen.
    EXPECT_TRUE(page().empty_notice->isVisibleTo(window.get()));

    // Created first, so it belongs on the lower row of a newest-first list.
    campaign({"sent", "pending"}, "completed", "Stara");
    // Nine messages in eight statuses, so that the counts can be added up: 2 are sent, and the
    // last four columns, 1 + 1 + 3 + 2, account for the other 7. No message is counted twice or
    // lost.
    campaign({"sent", "sent", "duplicate", "pending", "retry", "inflight", "failed", "uncertain",
              "invalid"},
             "running", "Nowa", testing::smtp_account("inna@example.com"));
    // The 59 seconds show that the column cuts the time to the minute: 08:05:59 is listed as
    // 08:05, not rounded to 08:06. Local time keeps the expected text the same in every time zone.
    const QDateTime created(QDate(2026, 3, 9), QTime(8, 5, 59), Qt::LocalTime);
    // The .5 makes the stored time fractional. Both campaigns get the same value, so the order
    // expected below cannot come from this column and has to survive a tie.
    sql(QString("UPDATE campaigns SET created = %1.5").arg(created.toSecsSinceEpoch()));
    // The page is already open and the rows were changed behind its back, so the table catches up
    // through these ticks, without a real wait.
    window->tick(), window->tick(), window->tick(), window->tick();  // the 2 s refresh

    ASSERT_EQ(list()->rowCount(), 2);
    EXPECT_EQ(row_texts(list(), 0), QStringList({"Nowa", "W toku", "09.03.2026 08:05",
                                                 "inna@example.com", "2 / 9", "1", "1", "3", "2"}));
    EXPECT_EQ(row_texts(list(), 1), QStringList({"Stara", "Zakończona", "09.03.2026 08:05",
                                                 testing::SENDER, "1 / 2", "0", "0", "1", "0"}));
    EXPECT_FALSE(page().empty_notice->isVisibleTo(window.get()));
}

TEST_F(CampaignsTest, WithoutASelectionOpenDoesNothingAndDeleteAsksForOne) {
    make();
    campaign({"pending"});
    window->show_page("campaigns");
    // Open gives no message when nothing is selected, so the test has to look at both the prompts
    // and the current page.
    button_on("campaigns", "Otwórz zaznaczoną")->click();
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(window->current_page(), "campaigns");
    button_on("campaigns", "Usuń zaznaczoną")->click();
    EXPECT_EQ(prompts.lines(), QStringList({"warning|Sprawdź dane|Zaznacz kampanię w tabeli."}));
}

TEST_F(CampaignsTest, TheSelectedRowOpensInTheMonitor) {
    make();
    const qint64 older = campaign({"pending"}, "paused", "Starsza");
    campaign({"pending"}, "paused", "Nowsza");
    window->show_page("campaigns");
    // Row 1 and not row 0: opening the newest campaign regardless of the selection would fail
    // here.
    list()->selectRow(1);
    button_on("campaigns", "Otwórz zaznaczoną")->click();
    EXPECT_EQ(window->current_page(), "monitor");
    EXPECT_EQ(window->monitor().current_campaign, older);
}

TEST_F(CampaignsTest, DeletingTheOpenCampaignReturnsToTheListAndStopsTheMonitor) {
    make();
    const qint64 cid = campaign({"sent", "pending"}, "paused", "Wiosna");
    window->open_campaign(cid);
    // The answers are used up in order: the first click gets No, the second Yes.
    prompts.questions = {false, true};
    button_on("monitor", "Usuń kampanię")->click();
    EXPECT_EQ(window->monitor().current_campaign, cid);  // No keeps everything
    EXPECT_FALSE(worker.reclaim_wanted);
    button_on("monitor", "Usuń kampanię")->click();
    EXPECT_TRUE(worker.reclaim_wanted);  // the freed space goes back to the disk

    const QString question =
        "question|Potwierdź|Usunąć kampanię „Wiosna” z listy?\n\nHistoria wykonanych prób "
        "zostanie zachowana. Wiadomości już wysłane nadal będą chronione przed duplikatem. Nie "
        "można cofnąć usunięcia zapisanej kolejki tej kampanii.";
    // The question appears twice, once for each click, but the closing information once, because
    // the refused deletion ends without a message.
    EXPECT_EQ(prompts.lines(),
              QStringList({question, question,
                           "information|Tellvane|Usunięto kampanię „Wiosna”. Historia wysyłki i "
                           "ochrona przed duplikatami pozostały zachowane."}));
    EXPECT_TRUE(store.campaigns().empty());
    EXPECT_FALSE(window->monitor().current_campaign.has_value());
    EXPECT_EQ(window->current_page(), "campaigns");
    EXPECT_EQ(list()->rowCount(), 0);
    // Cleared so that whatever the ticks raise stands alone. A monitor still asking for the
    // deleted campaign could bring up a message here.
    prompts.shown.clear();
    for (int i = 0; i < 4; ++i)
        window->tick();
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(CampaignsTest, DeleteRefusalsFromTheListAreShown) {
    make();
    // Created before the running campaign, so it is on row 1 and the running one on row 0.
    const qint64 uncertain = campaign({"uncertain"}, "paused", "Niepewna");
    campaign({"pending"}, "running", "Trwa");
    window->show_page("campaigns");
    // One answer is enough for two clicks: the running campaign is refused before any question is
    // asked.
    prompts.questions = {true};
    list()->selectRow(0);  // running
    button_on("campaigns", "Usuń zaznaczoną")->click();
    list()->selectRow(1);  // uncertain: the question comes first, the store refuses after it
    button_on("campaigns", "Usuń zaznaczoną")->click();
    const QStringList lines = prompts.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0],
              "warning|Sprawdź dane|Najpierw kliknij Pauza i poczekaj na zakończenie "
              "rozpoczętej próby.");
    EXPECT_TRUE(lines[1].startsWith("question|Potwierdź|Usunąć kampanię „Niepewna”"));
    EXPECT_EQ(lines[2],
              "warning|Sprawdź dane|Najpierw rozstrzygnij rozpoczęte lub niepewne "
              "wysyłki w Historii.");
    // The refusal came after the user had agreed, so this checks that the campaign was left as it
    // was.
    EXPECT_EQ(store.campaign(uncertain).state, "paused");

    // Deleted elsewhere in the meantime: the list is up to 2 s old.
    sql(QString("DELETE FROM messages WHERE campaign_id = %1").arg(uncertain));
    // The messages are removed before their campaign, so at no moment does a message point to a
    // campaign that is gone.
    sql(QString("DELETE FROM campaigns WHERE id = %1").arg(uncertain));
    prompts.shown.clear();
    // No tick has run since the rows were deleted, so the campaign is still listed and selected.
    // It is found missing before the question, which is why the warning is the single line
    // expected.
    button_on("campaigns", "Usuń zaznaczoną")->click();
    EXPECT_EQ(prompts.lines(), QStringList({"warning|Sprawdź dane|Nie znaleziono kampanii."}));
}

// The export as a spreadsheet user's tool reads it: Python's csv module on the raw bytes.
QJsonArray python_csv_rows(const QString& path) {
    tellvane::testing::HostProcess python;
    // The script checks the bytes with its own asserts, so a mismatch ends Python with a non-zero
    // exit code and a reason on standard error. newline='' turns off the translation of line ends,
    // which matters because some fields contain a bare CR or LF.
    python.start("python3", {"-c", R"py(
import csv, io, json, sys
data = open(sys.argv[1], 'rb').read()
assert data.startswith(b'\xef\xbb\xbf'), 'no byte-order mark'
text = data[3:].decode('utf-8')
rows = list(csv.reader(io.StringIO(text, newline=''), delimiter=';'))
# Written back with minimal quoting and CR LF, the rows must give the very same bytes.
again = io.StringIO(newline='')
csv.writer(again, delimiter=';', lineterminator='\r\n').writerows(rows)
assert again.getvalue() == text, 'quoting or line ends differ from minimal CSV with CR LF'
print(json.dumps(rows))
)py",
                             path});
    // ADD_FAILURE is used because the ASSERT macros cannot return from a function that has a
    // result. The caller gets an empty array and stops at its own check of the row count.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    // json.dumps escapes everything outside ASCII, so Polish letters arrive intact whatever
    // encoding Python picks for its output.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

TEST_F(CampaignsTest, ExportReadsBackWithEveryFieldIntactAndFormulasDefused) {
    make();
    const qint64 cid = campaign({"sent", "failed", "pending", "pending", "pending", "pending",
                                 "pending", "pending", "pending"});
    // One subject for each of the nine messages: a plain one, then the six first characters that
    // get defused (=, +, -, @, tab, CR), then a comma, and last quotes with a line feed.
    const QStringList subjects = {"Zwykły temat", "=SUM(A1)", "+48 123",
                                  "-5 zł",        "@home",    "\ttab",
                                  "\rpowrót",     "Ala, Ola", "Powiedz \"tak\"\nproszę"};
    for (int i = 0; i < subjects.size(); ++i) {
        sqlite::Connection c(store.path);
        c.prepare("UPDATE messages SET subject = ?, reason = ? WHERE campaign_id = ? AND line = ?")
            .bind_all(subjects[i], i == 1 ? QString("-ERR 550") : QString(), cid, i + 2)
            .run();
    }
    sql(QString("UPDATE messages SET provider_message_id = 'prov-1' WHERE line = 2"));
    window->open_campaign(cid);

    const QString path = home.file("wynik.csv");
    prompts.files = {path};
    button_on("monitor", "Eksportuj wynik CSV")->click();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0].line(), "save|Eksport wyniku|wynik_kampanii.csv");
    EXPECT_EQ(prompts.shown[0].informative, "CSV (*.csv)");
    EXPECT_EQ(prompts.shown[1].line(),
              "information|Tellvane|Wynik kampanii zapisany. Eksport "
              "zawiera dane odbiorców — przechowuj go bezpiecznie.");

    const QJsonArray rows = python_csv_rows(path);
    // The header and nine messages.
    ASSERT_EQ(rows.size(), 10);
    EXPECT_EQ(rows[0].toArray().toVariantList(),
              QVariantList({"Wiersz", "E-mail", "Temat", "Stan", "Uwagi", "Message-ID",
                            "Identyfikator u dostawcy", "Odbicie", "Kod odbicia", "Wypisanie",
                            "Skarga", "Odpowiedź"}));
    const std::vector<Record> stored = store.messages(cid);
    // An apostrophe in front makes a spreadsheet take the cell as text instead of a formula. The
    // first subject and the last two start harmlessly and must come back unchanged.
    const QStringList written = {"Zwykły temat", "'=SUM(A1)", "'+48 123",
                                 "'-5 zł",       "'@home",    "'\ttab",
                                 "'\rpowrót",    "Ala, Ola",  "Powiedz \"tak\"\nproszę"};
    for (int i = 0; i < subjects.size(); ++i) {
        const QJsonArray r = rows[i + 1].toArray();
        ASSERT_EQ(r.size(), 12) << i;
        EXPECT_EQ(r[0].toString(), QString::number(i + 2));
        EXPECT_EQ(r[1].toString(), QString("r%1@example.com").arg(i + 1));
        EXPECT_EQ(r[2].toString(), written[i]) << i;
        EXPECT_EQ(r[5].toString(), stored[size_t(i)].rfc_message_id);
        // The comparison above would also hold for two empty values, so the identifier has to be
        // checked for content as well.
        EXPECT_FALSE(r[5].toString().isEmpty());
    }
    EXPECT_EQ(rows[1].toArray()[3].toString(), "Przyjęta przez dostawcę");
    EXPECT_EQ(rows[1].toArray()[6].toString(), "prov-1");
    EXPECT_EQ(rows[2].toArray()[4].toString(), "'-ERR 550");
    // A message without a provider's identifier gives an empty field, not some word for null.
    EXPECT_EQ(rows[3].toArray()[6].toString(), "");

    // Quotes only where a field needs them.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith(
        "\xEF\xBB\xBFWiersz;E-mail;Temat;Stan;Uwagi;Message-ID;Identyfikator u dostawcy;"
        "Odbicie;Kod odbicia;Wypisanie;Skarga;Odpowiedź\r\n"));
    // The two semicolons at the end enclose the empty notes field, which is written without
    // quotes.
    EXPECT_TRUE(bytes.contains(";Zwykły temat;Przyjęta przez dostawcę;;"));
    EXPECT_TRUE(bytes.contains(";'=SUM(A1);Błąd;'-ERR 550;"));
    // A CR inside the field forces quotes. The comma in the next check does not, because the
    // separator here is a semicolon.
    EXPECT_TRUE(bytes.contains(";\"'\rpowrót\";W kolejce;"));
    EXPECT_TRUE(bytes.contains(";Ala, Ola;W kolejce;"));
    // Quotes inside a field are doubled, and its LF stays a bare LF although the rows end with CR
    // LF.
    EXPECT_TRUE(bytes.contains(";\"Powiedz \"\"tak\"\"\nproszę\";W kolejce;"));
}

TEST_F(CampaignsTest, ExportCancelledWritesNothingAndAFileFailureShowsItsMessage) {
    make();
    window->open_campaign(campaign({"sent"}));
    // An empty name stands for a cancelled dialog. The second path lies in folders that were not
    // created, so the file cannot be opened for writing.
    prompts.files = {QString(), home.file("brak/folderu/wynik.csv")};
    window->monitor().export_campaign();
    window->monitor().export_campaign();
    // The cancelled export adds nothing after its save line; the warning belongs to the second
    // call.
    EXPECT_EQ(prompts.lines(),
              QStringList({"save|Eksport wyniku|wynik_kampanii.csv",
                           "save|Eksport wyniku|wynik_kampanii.csv",
                           "warning|Sprawdź dane|Nie można zapisać pliku eksportu. Wybierz inne "
                           "miejsce."}));
}

}  // namespace
}  // namespace tellvane
