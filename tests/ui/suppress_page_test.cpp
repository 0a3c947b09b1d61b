/*
 * Parses suppression lists from raw bytes and drives the page that shows, adds, imports, searches
 * and removes entries. The parser tests call parse_suppression_list directly, while the page tests
 * use the widgets and then compare the table, the store and the prompts that were shown. Answers
 * to dialogs are queued in prompts.files and prompts.questions before the action, because the
 * dialogs are answered while it runs. Rows come sorted by pattern, which the row numbers in the
 * tests rely on.
 */
#include "ui/pages/suppress_page.h"
#include "core/errors.h"
#include "pages_fixture.h"
#include "storage/sqlite.h"
#include "ui/pages/suppression_file.h"

#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QTest>

namespace tellvane {
namespace {

using testing::PagesTest;

TEST(SuppressionList, EveryUnicodeLineBoundarySeparatesEntries) {
    const char* const boundaries[] = {"\n",       "\r\n",         "\r",          "\v",
                                      "\f",       "\x1c",         "\x1d",        "\x1e",
                                      "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    for (const char* boundary : boundaries) {
        const QByteArray bytes =
            QByteArray("a@example.com") + boundary + "bad line" + boundary + "b@example.com";
        const SuppressionImport list = parse_suppression_list(bytes);
        EXPECT_EQ(list.patterns, QStringList({"a@example.com", "b@example.com"}))
            << QByteArray(boundary).toHex().toStdString();
        EXPECT_EQ(list.invalid_lines, QList<int>({2}))
            << QByteArray(boundary).toHex().toStdString();
    }
}

TEST(SuppressionList, LinesAreWholePatternsCountedOnceAndNumberedWithSkippedOnes) {
    const SuppressionImport list = parse_suppression_list(
        "  JAN@Firma.pl \n"
        "# komentarz\n"
        "\n"
        "jan@firma.pl\n"
        "a@example.com, b@example.com\n"
        "email;imie\n"
        "@Sklep.PL\n"
        "*@inny.pl\n"
        "@\n");
    EXPECT_EQ(list.patterns, QStringList({"jan@firma.pl", "*@sklep.pl", "*@inny.pl"}));
    EXPECT_EQ(list.invalid_lines, QList<int>({5, 6, 9}));
}

TEST(SuppressionList, TextThatIsNotUtf8IsRefused) {
    // The bytes FF and FE occur nowhere in valid UTF-8. The good first line does not save the
    // list: the parser throws instead of returning a partial result.
    EXPECT_THROW(parse_suppression_list("jan@firma.pl\n\xff\xfe@x.pl\n"), ValidationError);
}

class SuppressTest : public PagesTest {
  protected:
    SuppressPage& page() { return window->suppress(); }
    QStringList listed() {
        QStringList items;
        for (int i = 0; i < page().patterns->rowCount(); ++i)
            items << page().patterns->item(i, 0)->text();
        return items;
    }
    // Each call writes a new numbered file, so one test can import several. The QFile destructor
    // flushes and closes it before the caller gets to use the path.
    QString file(const QByteArray& bytes) {
        const QString path = home.file(QString("lista%1.txt").arg(++files_));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // The search hides rows instead of removing them, so row numbers stay those of the full list.
    QStringList listed_shown() {
        QStringList items;
        for (int i = 0; i < page().patterns->rowCount(); ++i)
            if (!page().patterns->isRowHidden(i))
                items << page().patterns->item(i, 0)->text();
        return items;
    }
    int files_ = 0;
};

TEST_F(SuppressTest, TypedEntriesTakeTheFormsOfTheImportAndEnterAddsThem) {
    make();
    window->show_page("suppress");
    EXPECT_FALSE(page().entry->placeholderText().isEmpty());
    // A domain alone is the whole domain, as the help says.
    for (const char* typed :
         {"JAN@Firma.PL", "jan@firma.pl", " @Sklep.pl ", "*@inny.pl", " Hurtownia.PL "}) {
        // Five inputs give four entries, since the first two differ only in case. A duplicate
        // clears the field without a warning, just like a new entry.
        page().entry->setText(typed);
        button_on("suppress", "Dodaj")->click();
        EXPECT_TRUE(page().entry->text().isEmpty()) << typed;
    }
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(listed(), QStringList({"*@hurtownia.pl", "*@inny.pl", "*@sklep.pl", "jan@firma.pl"}));

    const QString refusal =
        "warning|Sprawdź dane|Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy)";
    for (const char* typed : {"", "@", "Jan <jan@firma.pl>"}) {
        page().entry->setText(typed);
        button_on("suppress", "Dodaj")->click();
        EXPECT_EQ(page().entry->text(), typed);
    }
    EXPECT_EQ(prompts.lines(),
              QStringList({refusal + " — adres jest pusty.", refusal + " — brak domeny po znaku @.",
                           refusal + "."}));

    page().entry->setText("ola@example.com");
    QTest::keyClick(page().entry, Qt::Key_Return);
    EXPECT_TRUE(page().entry->text().isEmpty());
    EXPECT_TRUE(listed().contains("ola@example.com"));
}

TEST_F(SuppressTest, SearchShowsMatchingEntriesAndDropsAHiddenSelection) {
    make();
    for (const char* pattern : {"a@example.com", "B@firma.pl", "*@sklep.pl", "c@sklep.pl"})
        store.suppress(pattern);
    window->show_page("suppress");
    auto visible = [&] {
        QStringList shown;
        for (int i = 0; i < page().patterns->rowCount(); ++i)
            if (!page().patterns->isRowHidden(i))
                shown << page().patterns->item(i, 0)->text();
        return shown;
    };
    page().patterns->selectRow(2);  // b@firma.pl
    // The upper-case search matches lower-case patterns and hides the selected row. Had the
    // selection survived, the removal button would ask about an entry the user cannot see.
    QTest::keyClicks(page().search, "SKLEP");
    EXPECT_EQ(visible(), QStringList({"*@sklep.pl", "c@sklep.pl"}));
    button_on("suppress", "Usuń zaznaczone")->click();
    EXPECT_TRUE(prompts.shown.empty());

    // The list is read again after a change and keeps the search.
    store.suppress("d@sklep.pl");
    window->show_page("suppress");
    EXPECT_EQ(visible(), QStringList({"*@sklep.pl", "c@sklep.pl", "d@sklep.pl"}));
    page().search->clear();
    EXPECT_EQ(visible().size(), 5);
}

TEST_F(SuppressTest, ImportOfAFileWithBomCrLfCommentsAndADomain) {
    make();
    window->show_page("suppress");
    // The byte order mark has to go before the lines are judged, or the first would not start with
    // # and would land among the invalid ones. The comment and the blank line are left out of the
    // count, which leaves 2.
    prompts.files = {file("\xEF\xBB\xBF# moja lista\r\n\r\n@Sklep.pl\r\nOla@Example.com\r\n")};
    prompts.questions = {true};
    button_on("suppress", "Importuj listę")->click();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0].line(), "open|Import wykluczeń|Lista (*.txt *.csv)");
    EXPECT_EQ(prompts.shown[1].line(),
              "question|Potwierdź|Dodać 2 poprawne wykluczenia?\n"
              "Błędne linie pominiemy: brak");
    EXPECT_EQ(listed(), QStringList({"*@sklep.pl", "ola@example.com"}));
}

TEST_F(SuppressTest, ImportListsTheFirstThirtyInvalidLinesAndNoStoresNothing) {
    make();
    window->show_page("suppress");
    // The two good lines are one pattern, so the question counts 1. Bad lines start at 3: i = 0
    // gives 3 and i = 29 gives 32. The other ten are left out of the message.
    QByteArray bytes = "ok@example.com\nok@example.com\n";
    QStringList first_thirty;
    for (int i = 0; i < 40; ++i) {
        bytes += "to nie adres\n";
        if (i < 30)
            first_thirty << QString::number(i + 3);
    }
    prompts.files = {file(bytes)};
    prompts.questions = {false};
    button_on("suppress", "Importuj listę")->click();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text,
              "Dodać 1 poprawne wykluczenie?\nBłędne linie pominiemy: " + first_thirty.join(", "));
    EXPECT_TRUE(store.suppressions().empty());
}

TEST_F(SuppressTest, AFileThatCannotBeReadOrIsNotUtf8StoresNothing) {
    make();
    // The first path was never written. In the second file C3 opens a two-byte sequence that 28
    // cannot continue, so its good first line is not stored either.
    prompts.files = {home.file("nie-ma.txt"), file("a@example.com\n\xC3\x28\n")};
    page().import_suppressions();
    page().import_suppressions();
    const QStringList lines = prompts.lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], "warning|Sprawdź dane|Nie można otworzyć pliku listy.");
    EXPECT_TRUE(lines[3].startsWith("warning|Sprawdź dane|Plik listy nie jest zapisany w UTF-8."));
    EXPECT_TRUE(store.suppressions().empty());
}

TEST_F(SuppressTest, RemovingAsksAboutTheSelectedEntryOnly) {
    make();
    store.suppress("a@example.com");
    store.suppress("*@sklep.pl");
    window->show_page("suppress");
    button_on("suppress", "Usuń zaznaczone")->click();
    EXPECT_TRUE(prompts.shown.empty());

    page().patterns->selectRow(1);
    prompts.questions = {false, true};
    button_on("suppress", "Usuń zaznaczone")->click();
    EXPECT_EQ(store.suppressions().size(), 2);
    page().patterns->selectRow(1);
    button_on("suppress", "Usuń zaznaczone")->click();
    const QString question =
        "question|Potwierdź|Usunąć wykluczenie a@example.com? Oczekujące "
        "wiadomości do tego odbiorcy znów będą dozwolone.";
    EXPECT_EQ(prompts.lines(), QStringList({question, question}));
    EXPECT_EQ(listed(), QStringList({"*@sklep.pl"}));
    // The selection must not slide to the remaining row, or another click would offer to remove an
    // entry nobody chose.
    EXPECT_TRUE(page().patterns->selectionModel()->selectedRows().isEmpty());
}

// Each entry says where it came from and when, and why when the program made it; taking an
// automatic entry off is allowed, asked about in its own words, and the reports received until
// then cannot put it back.
TEST_F(SuppressTest, EntriesSayWhereTheyCameFromAndAnAutomaticRemovalIsRemembered) {
    const qint64 cid = sent_campaign({"anna@klient.pl"});
    came_back(cid, "anna@klient.pl", "hard_bounce", 1767787200 + 3600, {}, "5.1.1",
              "550 5.1.1 User unknown");
    store.suppress("jan@firma.pl");
    store.suppress_all({"*@sklep.pl"});
    make();
    window->show_page("suppress");
    ASSERT_EQ(page().patterns->rowCount(), 3);
    QStringList origins;
    for (int r = 0; r < 3; ++r)
        origins << row_texts(page().patterns, r).mid(0, 2).join(' ');
    EXPECT_EQ(origins,
              QStringList({"*@sklep.pl import", "anna@klient.pl odbicie", "jan@firma.pl ręcznie"}));
    EXPECT_EQ(page().patterns->item(1, 3)->text(), "Odbicie: 550 5.1.1 User unknown");
    EXPECT_EQ(page().patterns->item(1, 2)->text(),
              QDateTime::fromSecsSinceEpoch(qint64(store.suppression_entries()[1].created))
                  .toString("dd.MM.yyyy HH:mm"));
    // No pattern contains this word, so the search has to look at the other columns too.
    QTest::keyClicks(page().search, "odbicie");
    EXPECT_EQ(listed_shown(), QStringList{"anna@klient.pl"});

    page().patterns->selectRow(1);
    prompts.questions = {true};
    button_on("suppress", "Usuń zaznaczone")->click();
    EXPECT_EQ(prompts.lines(),
              QStringList({"question|Potwierdź|Usunąć wykluczenie anna@klient.pl? Oczekujące "
                           "wiadomości do tego odbiorcy znów będą dozwolone.\n\nTo wykluczenie "
                           "dodał program po odczytaniu skrzynki (odbicie). Zapamiętamy "
                           "usunięcie: ta sama wiadomość nie doda go ponownie."}));
    // A complaint received before the removal, read only now, is part of what was answered.
    came_back(cid, "anna@klient.pl", "complaint", 1767787200 + 7200);
    // The complaint is a different message from the bounce and an hour later, yet the address must
    // stay off the list, so the memory of a removal is not tied to one message.
    EXPECT_EQ(store.suppressions(), QStringList({"*@sklep.pl", "jan@firma.pl"}));
}

// An import's entries share their time and sort among the others: each row still shows its own.
TEST_F(SuppressTest, EachEntryShowsWhenItWasAdded) {
    store.suppress_all({"a@firma.pl", "c@firma.pl"});
    store.suppress("b@firma.pl");
    const qint64 imported = 1767787200;
    const qint64 typed = imported + 3 * 86400 + 3600;
    // The times are set directly in the database, before make(), so that the page reads them.
    sqlite::Connection(store.path)
        .exec(QStringLiteral("UPDATE suppressions SET created = CASE pattern WHEN 'b@firma.pl' "
                             "THEN %1 ELSE %2 END")
                  .arg(typed)
                  .arg(imported)
                  .toUtf8()
                  .constData());
    make();
    window->show_page("suppress");
    QStringList shown;
    for (int r = 0; r < page().patterns->rowCount(); ++r)
        shown << page().patterns->item(r, 2)->text();
    auto local = [](qint64 t) {
        return QDateTime::fromSecsSinceEpoch(t).toString("dd.MM.yyyy HH:mm");
    };
    // Times taken in the order of insertion, a, c, b, would put the typed one last.
    EXPECT_EQ(shown, QStringList({local(imported), local(typed), local(imported)}));
}

}  // namespace
}  // namespace tellvane
