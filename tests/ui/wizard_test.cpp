/*
 * Drives the campaign wizard through its widgets and checks what a user would see, along with the
 * rows and records behind it. An imported list fills `rows`; the template, subject and sending
 * fields turn these into `records`, which feed the table, the summary notice and the preview.
 * Calling make() again within a test stands for a restart that restores the draft from the store,
 * so the theme, the account or a damaged draft is stored before make(). Answers to dialogs are
 * queued in `prompts` ahead of the click that opens them, and `prompts.shown` logs what was asked.
 */
#include "wizard_fixture.h"

#include "inbox/unsubscribe_key.h"
#include "message/unsubscribe_token.h"
#include "storage/sqlite.h"
#include "testsupport/workbooks.h"
#include "ui/pages/attachment_box.h"
#include "ui/pages/drop_zone.h"
#include "ui/pages/safe_preview.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDragEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTest>
#include <QTextLayout>
#include <QTimeEdit>
#include <QTimeZone>
#include <QUrl>

namespace tellvane {
namespace {

using testing::CONTACTS_CSV;
using testing::wait_until;

// GoogleTest constructs a new fixture object for each TEST_F, so a test sets up its own list,
// template and queued answers and does not rely on the order in which tests run.
class WizardTest : public testing::WizardFixture {};

// Two kinds of problem are kept apart here. Without a template all three records are invalid for
// the same reason, yet the table still reports the state of the import, so rows 2 and 4 read
// "Gotowy" and only the bad address is flagged.
TEST_F(WizardTest, WithoutATemplateTheTableShowsOnlyTheImportErrors) {
    make();
    import_csv(write("kontakty.csv", CONTACTS_CSV));
    // An ASSERT, because records[0] and rows[1] are indexed below and would be out of range on a
    // shorter list.
    ASSERT_EQ(wizard().records.size(), 3u);
    for (const Record& record : wizard().records)
        EXPECT_EQ(record.status, "invalid");
    EXPECT_EQ(wizard().records[0].reason, "Wybierz szablon HTML.");
    EXPECT_EQ(table_lines(wizard().contacts),
              QStringList({"2 | ala@example.com | Zaproszenie | Gotowy",
                           "3 | zly-adres | Zaproszenie | Do poprawy: " + wizard().rows[1].error,
                           "4 | cezary@example.com | Oferta | Gotowy"}));
    // The table comparison above takes the error text from the row itself and would also pass with
    // an empty text; this line rules that out.
    EXPECT_FALSE(wizard().rows[1].error.isEmpty());
    EXPECT_EQ(wizard().contacts_summary->text(), "kontakty.csv • 3 kontakty • 1 błąd adresu / CSV");
    // U+2060 is the word joiner, an invisible character that forbids a line break. It is removed
    // so that the label can be compared with the text a reader sees.
    EXPECT_EQ(wizard().variables_label->text().remove(QChar(0x2060)),
              "Zmienne: ${email}, ${subject}, ${name} • link do wypisania: ${wypisz}");
}

// However narrow the column beside the preview, a line breaks between placeholders, never
// inside one, whatever a column's name holds.
TEST_F(WizardTest, APlaceholderInTheListOfVariablesIsNeverBrokenAcrossLines) {
    make();
    // The column names hold the characters at which a text layout may break a line: an underscore,
    // a hyphen and a space.
    import_csv(write("kontakty.csv",
                     "email,subject,imie_nazwisko,nazwa-firmy,kod pocztowy\n"
                     "ala@example.com,Oferta,Ala Nowak,Firma,00-001\n"));
    const QString shown = wizard().variables_label->text();
    // Each pair holds character positions in the label's text, the same units that
    // QTextLine::textStart() returns, so the two can be compared directly.
    QList<std::pair<qsizetype, qsizetype>> placeholders;  // from its `$` to its `}`
    for (qsizetype at = shown.indexOf(u'$'); at >= 0; at = shown.indexOf(u'$', at + 1))
        placeholders.append({at, shown.indexOf(u'}', at)});
    // Five columns and the unsubscribe link `${wypisz}` make six. Without this check the loops
    // below would pass with nothing to examine.
    ASSERT_EQ(placeholders.size(), 6) << shown.toStdString();
    // Lays the text out afresh at 41 widths, from 40 to 400 pixels in steps of 9, so that the
    // breaks fall at many different places.
    for (int width = 40; width <= 400; width += 9) {
        QTextLayout layout(shown, wizard().variables_label->font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // A line that starts exactly at the `$` is fine, since the break came before the
            // placeholder. A start after the `$` and up to and including the `}` means that the
            // placeholder was cut in two.
            for (const auto& [from, to] : placeholders)
                EXPECT_FALSE(line.textStart() > from && line.textStart() <= to)
                    << width << ": " << shown.mid(line.textStart()).toStdString();
        }
        layout.endLayout();
    }
}

// The drop zone is measured empty and again after an import. Its compact form has to give the
// freed height to the table, not merely shrink.
TEST_F(WizardTest, DropZoneGivesItsHeightToTheTableOnceContactsAreLoaded) {
    make();
    window->resize(1024, 720);
    window->show_page("wizard");
    wizard().step(1);
    // Qt delivers layout requests as posted events. Heights read before these are processed could
    // still be those from before the resize or the step change, which is why the same call follows
    // the import below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(wizard().drop_zone->compact());
    EXPECT_GE(wizard().drop_zone->height(), 165);
    const int empty_table = wizard().contacts->height();
    import_csv(write("kontakty.csv", CONTACTS_CSV));
    QCoreApplication::processEvents();
    EXPECT_TRUE(wizard().drop_zone->compact());
    // At least two more lines of contacts at the smallest window.
    EXPECT_GE(wizard().contacts->height(), empty_table + 2 * 38);
}

// Once a template is chosen, the good rows change from "Gotowy" to "W kolejce", while the bad
// address keeps its import error. The preview starts at the first record.
TEST_F(WizardTest, TemplateRendersEveryRowAndOnlyErrorsFiltersTheTable) {
    make();
    load_contacts_and_template();
    EXPECT_EQ(table_lines(wizard().contacts),
              QStringList({"2 | ala@example.com | Zaproszenie | W kolejce",
                           "3 | zly-adres | Zaproszenie | Do poprawy: " + wizard().rows[1].error,
                           "4 | cezary@example.com | Oferta | W kolejce"}));
    EXPECT_EQ(wizard().preview_heading->text(), "Do: ala@example.com\nTemat: Zaproszenie");
    EXPECT_EQ(wizard().position_label->text(), "1 / 3");
    EXPECT_TRUE(wizard().preview->toPlainText().contains("Dzień dobry, Ala!"));

    // The filter stays switched on through the second import below, so the new list is filtered
    // from the start.
    wizard().only_errors->setChecked(true);
    EXPECT_EQ(wizard().contacts->rowCount(), 1);

    // Without a single problem the filtered table is empty, the summary still counts all.
    import_csv(write("dobre.csv", "email,subject,name\na@example.com,A,Ala\nb@example.com,B,Bo\n"));
    EXPECT_EQ(wizard().contacts->rowCount(), 0);
    EXPECT_EQ(wizard().contacts_summary->text(), "dobre.csv • 2 kontakty • 0 błędów adresu / CSV");
}

// The limit applies to the lines drawn, not to the data. With 5001 rows numbered from r0, the last
// visible line, at index 4999, is r4999, and r5000 appears only in the count of the summary.
TEST_F(WizardTest, TableStopsAtFiveThousandLinesWhileTheSummaryCountsEveryRow) {
    make();
    QByteArray csv = "email,subject\n";
    for (int i = 0; i < 5001; ++i)
        csv += "r" + QByteArray::number(i) + "@example.com,Temat\n";
    import_csv(write("duzo.csv", csv));
    EXPECT_EQ(wizard().contacts->rowCount(), 5000);
    EXPECT_EQ(wizard().contacts->item(4999, 1)->text(), "r4999@example.com");
    EXPECT_EQ(wizard().contacts_summary->text(),
              "duzo.csv • 5001 kontaktów • 0 błędów adresu / CSV");
}

// An import with unreadable dates is all or nothing. Unless the user picks the campaign's
// schedule, the earlier list stays with its path, rows and columns, and closing the box counts as
// a refusal.
TEST_F(WizardTest, UnreadableSendDatesAskBeforeAnythingChanges) {
    const QByteArray dates =
        "email,subject,send_date\n"
        "a@example.com,A,jutro\n"
        "b@example.com,B,2031-02-30\n"
        "c@example.com,C,\n"
        "d@example.com,D,32.01.2031\n"
        "e@example.com,E,nigdy\n";
    struct Case {
        const char* name;
        // The index of the button in the order the box lists them: 0 is "Użyj harmonogramu
        // kampanii" and 1 is "Popraw CSV".
        int answer;  // -1: the box was closed
        bool replaced;
    };
    // The accepting case has to come last, because the checks after the loop use the list it
    // leaves loaded.
    const Case cases[] = {
        {"fix the CSV", 1, false}, {"closed", -1, false}, {"use the schedule", 0, true}};
    for (const Case& c : cases) {
        make();
        // A known good list is loaded first, so that a refused import has three rows and a path to
        // fall back on.
        import_csv(write("kontakty.csv", CONTACTS_CSV));
        const QString dates_path = write("daty.csv", dates);
        // Drops the log of the first import, so that the indexes below count the prompts of the
        // second one alone.
        prompts.shown.clear();
        prompts.choices.push_back(c.answer);
        import_csv(dates_path);

        ASSERT_EQ(prompts.shown.size(), 2u) << c.name;  // the file dialog, then the box
        const Shown& box = prompts.shown[1];
        EXPECT_EQ(box.line(),
                  "choice|Daty w CSV wymagają decyzji|W pliku znaleziono 4 niepoprawne "
                  "wartości send_date.");
        EXPECT_TRUE(box.informative.endsWith(
            "\n\nwiersz 2: jutro, wiersz 3: 2031-02-30, wiersz 5: 32.01.2031"))
            << box.informative.toStdString();
        EXPECT_EQ(box.buttons, QStringList({"Użyj harmonogramu kampanii", "Popraw CSV"}));

        EXPECT_EQ(wizard().csv_path, c.replaced ? dates_path : home.file("kontakty.csv")) << c.name;
        EXPECT_EQ(wizard().rows.size(), c.replaced ? 5u : 3u) << c.name;
        EXPECT_EQ(wizard().columns.contains("send_date"), c.replaced) << c.name;
        EXPECT_EQ(wizard().ignore_invalid_send_date, c.replaced) << c.name;
        EXPECT_EQ(!wizard().send_date_warning->isHidden(), c.replaced) << c.name;
    }
    EXPECT_TRUE(wizard().send_date_warning->text().startsWith(
        "Uwaga: 4 wartości send_date mają niepoprawny format."));
    // Once the user chose the schedule, those rows are ready to go.
    choose_template(write("szablon.html", "<p>${email}</p>"));
    EXPECT_EQ(std::count_if(wizard().records.begin(), wizard().records.end(),
                            [](const Record& r) { return r.status == "pending"; }),
              5);
}

// Follows one notice through edits of several fields. Changes to the hourly limit and the end time
// are expected in it at once, while an edited time zone is waited for.
TEST_F(WizardTest, TheSummaryFollowsTheSendingFieldsAsTheyAreEdited) {
    make();
    load_contacts_and_template();
    wizard().step_buttons[3]->click();
    EXPECT_TRUE(wizard().summary_notice->text().contains(" • 12/h • 50/dzień • 09:00–16:00 • "));
    // One address of the three is bad, hence two ready and one skipped. The second line asks for a
    // mailbox because no account has been stored in this test.
    EXPECT_TRUE(wizard().summary_notice->text().startsWith(
        "2 gotowe • 0 wysłanych wcześniej • 1 pominięta • 0 do sprawdzenia\n"
        "Podłącz pocztę • "));

    wizard().hourly->setValue(30);
    wizard().end_time->setTime(QTime(17, 30));
    EXPECT_TRUE(wizard().summary_notice->text().contains(" • 30/h • 50/dzień • 09:00–17:30 • "));
    // Steps are counted from 0, so button 3 opens the last of the four, where there is nothing to
    // go on to.
    EXPECT_TRUE(wizard().next_button->isHidden());

    // An unknown zone empties the records, once the typing pauses: the notice shows only the
    // schedule's message.
    wizard().zone_field->setCurrentText("Mars/Olympus");
    // Polls instead of checking at once, because the records are rebuilt only after a pause in
    // typing.
    EXPECT_TRUE(wait_until([this] { return wizard().records.empty(); }));
    EXPECT_EQ(wizard().summary_notice->text(), "Nieznana strefa czasowa „Mars/Olympus”.");
    wizard().back_button->click();
    EXPECT_EQ(wizard().current_step(), 2);
    EXPECT_EQ(wizard().summary_notice->text(), "Nieznana strefa czasowa „Mars/Olympus”.");
    // With no records the position reads "0 / 0", and the heading returns to its opening hint
    // instead of keeping the last message.
    EXPECT_EQ(wizard().position_label->text(), "0 / 0");
    EXPECT_EQ(wizard().preview_heading->text(), "Wczytaj CSV i szablon, aby zobaczyć wiadomość.");
    // The table falls back to the import errors.
    EXPECT_EQ(wizard().contacts->item(0, 4)->text(), "Gotowy");

    // Nor can an import or a draft save go ahead with it.
    const QString before = wizard().csv_path;
    prompts.shown.clear();
    import_csv(write("inne.csv", "email,subject\nx@example.com,X\n"));
    // The new file is valid in itself; it is the unknown zone that stops the import, so the
    // earlier path has to remain.
    EXPECT_EQ(wizard().csv_path, before);
    EXPECT_EQ(shown().last(), "warning|Sprawdź dane|Nieznana strefa czasowa „Mars/Olympus”.");
}

// A single wrong field makes the whole campaign unsendable, so the same refusal has to appear
// beside the field and, with the prefix "Reply-To: ", in the table row of a contact whose address
// is fine.
TEST_F(WizardTest, AReplyToWithANameIsCalledOutAtTheFieldAndInEveryReason) {
    make();
    load_contacts_and_template();
    window->show_page("wizard");
    wizard().step_buttons[3]->click();
    EXPECT_TRUE(wizard().reply_to_message->isHidden());

    const QString refusal = "Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy).";
    // Typed key by key, so the field passes through many partial values and has to show the
    // message for the final one.
    QTest::keyClicks(wizard().reply_to_field, "Biuro <odpowiedzi@firma.test>");
    EXPECT_FALSE(wizard().reply_to_message->isHidden());
    EXPECT_EQ(wizard().reply_to_message->text(), refusal);
    window->resize(1260, 860);
    testing::save_grab(*window, "wizard_reply_to_refused");

    wizard().step_buttons[1]->click();
    const QStringList lines = table_lines(wizard().contacts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "2 | ala@example.com | Zaproszenie | Do poprawy: Reply-To: " + refusal);
    EXPECT_TRUE(wizard().summary_notice->text().startsWith("0 gotowych"));

    // Spaces around a plain address are tolerated. The cleared field below is accepted as well,
    // since a reply address is optional.
    wizard().reply_to_field->setText("  odpowiedzi@firma.test ");
    EXPECT_TRUE(wizard().reply_to_message->isHidden());
    wizard().reply_to_field->clear();
    EXPECT_TRUE(wizard().reply_to_message->isHidden());
}

// The zone field is an editable combo box: it offers the system's zones, completes on a part of a
// name and still accepts free text, which is validated elsewhere.
TEST_F(WizardTest, TheTimeZoneIsOneOfTheSystemsZonesFoundByAnyPartOfItsName) {
    make();
    window->show_page("wizard");
    QComboBox* zone = wizard().zone_field;
    EXPECT_TRUE(zone->isEditable());
    // Windows knows Buenos Aires only by its older name.
    const QString buenos_aires = QTimeZone::isTimeZoneIdAvailable("America/Argentina/Buenos_Aires")
                                     ? QStringLiteral("America/Argentina/Buenos_Aires")
                                     : QStringLiteral("America/Buenos_Aires");
    for (const QString& known :
         {QStringLiteral("Europe/Warsaw"), buenos_aires, QStringLiteral("UTC")})
        EXPECT_GE(zone->findText(known), 0) << known.toStdString();
    // Plain offsets such as UTC+01:00 are kept out of the list, while the named zone UTC stays.
    // findText() returns -1 when nothing matches.
    EXPECT_LT(zone->findText("UTC+01:00"), 0);

    wizard().step_buttons[3]->click();
    window->resize(1260, 860);
    zone->lineEdit()->selectAll();
    QTest::keyClicks(zone->lineEdit(), "buenos");
    // "buenos" stands in the middle of the identifier and in lower case, so a completer that
    // matched prefixes, or minded the case, would find nothing here.
    EXPECT_EQ(zone->completer()->currentCompletion(), buenos_aires);
    testing::save_grab(*window, "wizard_zone_typed");
    testing::save_grab(*zone->completer()->popup(), "wizard_zone_completion");
    zone->setCurrentIndex(zone->findText("Asia/Tokyo"));
    // Clicks the step that is already open. The notice is read straight afterwards, without
    // polling, and must already name the zone picked from the list.
    wizard().step_buttons[3]->click();
    EXPECT_TRUE(wizard().summary_notice->text().contains(" • Asia/Tokyo\n"));

    // Typed text stays as typed and Enter adds nothing to the list.
    const int zones = zone->count();
    zone->lineEdit()->selectAll();
    QTest::keyClicks(zone->lineEdit(), "Mars/Olympus");
    // An editable QComboBox by default inserts a text confirmed with Enter as a new item. That
    // would put an unknown zone among the valid ones, so the count taken above must not change.
    QTest::keyClick(zone->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(zone->count(), zones);
    EXPECT_EQ(zone->currentText(), "Mars/Olympus");
}

TEST_F(WizardTest, ATypedFallbackSubjectAppliesToTheRowsAtOnce) {
    make();
    import_csv(write("bez_tematu.csv",
                     "email,subject,name\na@example.com,,Ala\nb@example.com,Własny,Ola\n"));
    // Before there is a template, the table already says what the list lacks.
    EXPECT_EQ(table_lines(wizard().contacts),
              QStringList({"2 | a@example.com |  | Do poprawy: Pusty temat wiadomości.",
                           "3 | b@example.com | Własny | Gotowy"}));
    choose_template(write("szablon.html", "<p>Witaj</p>"));
    EXPECT_EQ(wizard().records[0].reason, "Pusty temat wiadomości.");

    QTest::keyClicks(wizard().fallback_field, "Oferta dla $name");
    // The rebuild follows the typing with a delay, so the test waits for the status before it
    // reads the table. Clearing the field below is handled the same way.
    EXPECT_TRUE(wait_until([this] { return wizard().records[0].status == "pending"; }));
    EXPECT_EQ(table_lines(wizard().contacts),
              QStringList({"2 | a@example.com | Oferta dla Ala | W kolejce",
                           "3 | b@example.com | Własny | W kolejce"}));
    wizard().step_buttons[3]->click();
    EXPECT_TRUE(wizard().summary_notice->text().startsWith("2 gotowe "));

    wizard().fallback_field->clear();
    // The subject is taken from the field each time and not written into the row, so emptying the
    // field makes the row invalid again.
    EXPECT_TRUE(wait_until([this] { return wizard().records[0].status == "invalid"; }));
    EXPECT_TRUE(wizard().summary_notice->text().startsWith("1 gotowa "));
}

// What another page changed is in the counts as soon as the wizard is shown again.
TEST_F(WizardTest, TheCountsFollowASuppressionAddedOnAnotherPage) {
    make();
    load_contacts_and_template();
    window->show_page("wizard");
    wizard().step_buttons[3]->click();
    EXPECT_TRUE(wizard().summary_notice->text().startsWith("2 gotowe "));
    window->show_page("suppress");
    // Written straight to the store, with no signal to the wizard. Showing the page again is what
    // makes it recount.
    store.suppress("ala@example.com");
    window->show_page("wizard");
    EXPECT_TRUE(wizard().summary_notice->text().startsWith("1 gotowa "))
        << wizard().summary_notice->text().toStdString();
    // A suppressed address gets a status of its own, "excluded", and not "invalid", since nothing
    // in the row needs correcting.
    EXPECT_EQ(wizard().records[0].status, "excluded");
}

TEST_F(WizardTest, ARepeatedAddressGetsNoSecondMessageUnlessTheUserSaysSo) {
    make();
    import_csv(write("powtorki.csv",
                     "email,subject,name\n"
                     "jan.kowalski@firma.test,Oferta,Jan\n"
                     "ola@firma.test,Oferta,Ola\n"
                     "JAN.KOWALSKI@firma.test,Oferta,Janek\n"
                     " jan.kowalski@firma.test ,Oferta,J. Kowalski\n"));
    EXPECT_FALSE(wizard().send_repeated->isHidden());
    EXPECT_FALSE(wizard().send_repeated->isChecked());
    // Counts the repeats, not the contacts that share an address: three lines with the same
    // address give two.
    EXPECT_TRUE(wizard().contacts_summary->text().endsWith(" • 2 powtórzone adresy"))
        << wizard().contacts_summary->text().toStdString();
    const QString repeat = "Do poprawy: Adres powtórzony (pierwszy raz w wierszu 2)";
    // The state is in column 4. Column 3 holds the number of files per row and is hidden for a
    // list without attachments, which is why the table lines compared below have four parts.
    EXPECT_EQ(wizard().contacts->item(2, 4)->text(), repeat);
    choose_template(write("szablon.html", "<p>Dzień dobry, $name</p>"));
    EXPECT_EQ(table_lines(wizard().contacts),
              QStringList({"2 | jan.kowalski@firma.test | Oferta | W kolejce",
                           "3 | ola@firma.test | Oferta | W kolejce",
                           "4 | jan.kowalski@firma.test | Oferta | " + repeat,
                           "5 | jan.kowalski@firma.test | Oferta | " + repeat}));

    wizard().send_repeated->click();
    EXPECT_EQ(std::count_if(wizard().records.begin(), wizard().records.end(),
                            [](const Record& r) { return r.status == "pending"; }),
              4);
    // The choice is the draft's.
    make();
    // The box was not followed by an explicit save, so the click alone has to bring the choice
    // into the stored draft.
    EXPECT_TRUE(wizard().send_repeated->isChecked());
    EXPECT_EQ(wizard().records[3].status, "pending");
}

// The two buttons walk the records, bad ones included, and stop at both ends without wrapping
// round.
TEST_F(WizardTest, PreviewMovesWithinTheRecordsAndShowsTheReason) {
    make();
    load_contacts_and_template();
    wizard().step_buttons[2]->click();
    EXPECT_FALSE(wizard().previous_button->isEnabled());  // nothing before the first
    // QAbstractButton::click() does nothing on a disabled button, so the position must still be
    // the first.
    wizard().previous_button->click();
    EXPECT_EQ(wizard().position_label->text(), "1 / 3");
    wizard().following_button->click();
    EXPECT_EQ(wizard().position_label->text(), "2 / 3");
    EXPECT_TRUE(wizard().previous_button->isEnabled());
    // An invalid record can be previewed too; its reason is added to the heading as a third line.
    EXPECT_EQ(wizard().preview_heading->text(),
              "Do: zly-adres\nTemat: Zaproszenie\n" + wizard().records[1].reason);
    wizard().following_button->click();
    EXPECT_EQ(wizard().position_label->text(), "3 / 3");
    EXPECT_FALSE(wizard().following_button->isEnabled());

    // Plain text shows the template's tags as they are.
    wizard().is_html->setChecked(false);
    EXPECT_EQ(wizard().preview->toPlainText(), "<p>Dzień dobry, Cezary!</p>");

    // The callback is handed the dialog that the source button opens, and its return value stands
    // for the dialog's result. It has to be queued before the click.
    prompts.dialogs.push_back([](QDialog& dialog) {
        EXPECT_EQ(dialog.size(), QSize(850, 650));
        button_in(&dialog, "Zamknij")->click();
        return dialog.result();
    });
    wizard().source_button->click();
    EXPECT_EQ(shown().last(), "dialog|Finalna treść wiadomości|");
}

// Both source files are deleted between saving and restarting, so whatever comes back must have
// been kept in the draft: rows, template, fields, chosen days and the open step.
TEST_F(WizardTest, DraftSurvivesARestartWithoutItsFiles) {
    make();
    load_contacts_and_template();
    wizard().name_field->setText("Wiosna");
    wizard().hourly->setValue(20);
    wizard().day_boxes[5]->setChecked(true);
    wizard().reply_to_field->setText("biuro@example.com");
    wizard().step_buttons[2]->click();
    button_in(wizard_page(), "Zapisz wersję roboczą")->click();
    const std::vector<Record> before = wizard().records;
    // The bodies are taken through message(), which gives the finished message of one contact.
    // Comparing them shows that the restored template and values produce the same bytes, not
    // merely that the fields look alike.
    std::vector<QByteArray> bodies;
    for (std::size_t i = 0; i < before.size(); ++i)
        bodies.push_back(wizard().message(i).html);

    QFile::remove(home.file("kontakty.csv"));
    QFile::remove(home.file("szablon.html"));
    make();
    EXPECT_EQ(wizard().current_step(), 2);
    EXPECT_EQ(wizard().name_field->text(), "Wiosna");
    EXPECT_EQ(wizard().hourly->value(), 20);
    EXPECT_TRUE(wizard().day_boxes[5]->isChecked());
    EXPECT_FALSE(wizard().day_boxes[6]->isChecked());
    ASSERT_EQ(wizard().records.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(wizard().records[i].email, before[i].email);
        EXPECT_EQ(wizard().records[i].status, before[i].status);
        EXPECT_EQ(wizard().message(i).html, bodies[i]);
        // The fingerprint has to stay equal across a restart along with the headers, so that a
        // record restored from the draft still identifies the same message.
        EXPECT_EQ(wizard().records[i].fingerprint, before[i].fingerprint);
        EXPECT_EQ(wizard().records[i].headers, before[i].headers);
    }
    EXPECT_EQ(wizard().records[0].headers.value("Reply-To"), "biuro@example.com");
    EXPECT_EQ(wizard().contacts_summary->text(), "kontakty.csv • 3 kontakty • 1 błąd adresu / CSV");
}

// The header and the link in the body are separate matters: the checkbox governs List-Unsubscribe
// and the list identifier, while the template alone decides whether the body has a link.
TEST_F(WizardTest, TheUnsubscribeHeaderIsOnByDefaultAndKeptInTheDraft) {
    // The account is stored before the wizard is built because its address is the target of the
    // unsubscribe link, and its domain ends the list identifier.
    store.set("account",
              Json{{"kind", "smtp"}, {"email", "biuro@firma.example"}, {"vault_key", "smtp:x"}});
    make();
    import_csv(write("kontakty.csv", CONTACTS_CSV));
    choose_template(write("szablon.html", "<p>${name}</p><a href=\"${wypisz}\">Wypisz</a>"));
    EXPECT_TRUE(wizard().unsubscribe_header->isChecked());
    const Record ala = wizard().message(0);
    ASSERT_EQ(ala.status, "pending") << ala.reason.toStdString();
    // Computed with the key from the same store the wizard uses, so the header and the link in the
    // body must match it exactly.
    const QString mailto =
        unsubscribe_mailto(unsubscribe_key(store), "biuro@firma.example", "ala@example.com");
    EXPECT_EQ(ala.headers.value("List-Unsubscribe"), "<" + mailto + ">");
    EXPECT_TRUE(ala.headers.value(LIST_ID).endsWith(".firma.example>"));
    EXPECT_TRUE(ala.html.contains(mailto.toUtf8()));

    // Off: no header, while the body keeps the link its template asks for.
    wizard().unsubscribe_header->click();
    EXPECT_FALSE(wizard().records[0].headers.contains("List-Unsubscribe"));
    EXPECT_FALSE(wizard().records[0].headers.contains(LIST_ID));
    EXPECT_EQ(wizard().message(0).html, ala.html);
    button_in(wizard_page(), "Zapisz wersję roboczą")->click();
    make();
    EXPECT_FALSE(wizard().unsubscribe_header->isChecked());
    wizard().unsubscribe_header->click();
    EXPECT_EQ(wizard().records[0].headers, ala.headers);  // the draft keeps its List-Id
}

// The draft is written row by row, not as one tree; its text must still be exactly what the
// JSON library writes for the same value, whatever the cells hold.
TEST_F(WizardTest, DraftTextIsTheLibrarysOwnFormOfTheDraft) {
    make();
    import_csv(write("kontakty.csv",
                     "email,subject,name,uwagi\n"
                     "ala@example.com,\"Cytat \"\"w\"\" temacie\",Łucja,\"ukośnik \\ i\ttab\"\n"
                     "zly-adres,Żółć 😀,Bartek,\"dwie\nlinie\"\n"));
    button_in(wizard_page(), "Zapisz wersję roboczą")->click();
    // A second connection reads the raw text of the setting. Going through the store would give a
    // parsed value and hide differences in spacing, key order or escaping.
    sqlite::Connection c(store.path);
    const std::optional<QString> text =
        c.scalar_text("SELECT value FROM settings WHERE key = 'draft'");
    ASSERT_TRUE(text);
    const std::string stored = text->toStdString();
    const Json draft = parse_json(std::string_view(stored));
    // Parsing the text and writing it again must give the same bytes. The cells above supply the
    // hard cases: quotes, a backslash, a tab, a line break, Polish letters and a character outside
    // the basic plane.
    EXPECT_EQ(dump_utf8(draft), stored);
    ASSERT_EQ(draft["rows"].size(), 2u);
    EXPECT_EQ(draft["rows"][0]["values"]["subject"], "Cytat \"w\" temacie");
    EXPECT_EQ(draft["rows"][0]["values"]["uwagi"], "ukośnik \\ i\ttab");
    EXPECT_EQ(draft["rows"][1]["values"]["uwagi"], "dwie\nlinie");
    // The import error is stored with its row, so a restored draft can show it without reading the
    // list again.
    EXPECT_FALSE(draft["rows"][1]["error"].get<std::string>().empty());
}

// The draft is taken whole or not at all. Its name is readable, but as `rows` is a string and not
// a list, even the name is dropped and the defaults remain.
TEST_F(WizardTest, DamagedDraftLeavesTheInitialState) {
    store.set("draft", Json{{"name", "Stara"}, {"rows", "nie lista"}});
    make();
    EXPECT_EQ(wizard().name_field->text(), "Nowa kampania");
    EXPECT_TRUE(wizard().rows.empty());
    EXPECT_EQ(wizard().current_step(), 0);
}

// The extension decides between plain text and HTML, whatever its case, and the content decides
// whether the file is taken. A refused file leaves the previous template in place.
TEST_F(WizardTest, TemplateChoiceFollowsTheFileKind) {
    make();
    struct Case {
        const char* file;
        QByteArray content;
        bool html;
        QString refusal;  // empty: accepted
    };
    // The third file is 2 * 1024 * 1024 + 1 = 2097153 bytes, one over the limit. In the fourth,
    // 0xBF follows an ASCII letter, and in UTF-8 such a continuation byte cannot start a
    // character. The refused cases come after the accepted ones, so there is a template to
    // preserve.
    const Case cases[] = {
        {"tekst.TXT", "Witaj ${email}", false, {}},
        {"strona.htm", "\xEF\xBB\xBF<p>Witaj</p>", true, {}},
        {"duzy.html", QByteArray(2097153, 'a'), true, "Szablon przekracza 2 MB."},
        {"latin2.html", "<p>Za\xbf\xf3\xb3\xe6</p>", true, "Zapisz szablon w kodowaniu UTF-8."},
    };
    for (const Case& c : cases) {
        const QString before = wizard().template_text;
        prompts.shown.clear();
        choose_template(write(c.file, c.content));
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(wizard().is_html->isChecked(), c.html) << c.file;
            // A byte order mark at the start of the file must not become part of the message text.
            EXPECT_FALSE(wizard().template_text.startsWith(QChar(0xFEFF))) << c.file;
            EXPECT_EQ(wizard().template_label->text(), c.file);
        } else {
            EXPECT_EQ(shown().last(), "warning|Sprawdź dane|" + c.refusal) << c.file;
            EXPECT_EQ(wizard().template_text, before) << c.file;
        }
    }
}

// A drag that is not exactly one local list file is refused before anything is dropped; a
// workbook is a list file, and so is an old .xls, which the import then explains.
TEST_F(WizardTest, DropZoneRefusesAnythingButOneLocalList) {
    make();
    DropZone* zone = wizard().drop_zone;
    QSignalSpy selected(zone, &DropZone::selected);
    const QString csv = write("kontakty.csv", CONTACTS_CSV);
    struct Case {
        const char* name;
        QList<QUrl> urls;
        bool accepted;
    };
    const Case cases[] = {
        {"two files", {QUrl::fromLocalFile(csv), QUrl::fromLocalFile(csv)}, false},
        {"text file", {QUrl::fromLocalFile(write("lista.txt", CONTACTS_CSV))}, false},
        {"web address", {QUrl("https://example.com/kontakty.csv")}, false},
        {"Excel workbook", {QUrl::fromLocalFile(write("lista.xlsx", "PK"))}, true},
        {"Calc workbook", {QUrl::fromLocalFile(write("Lista.ODS", "PK"))}, true},
        {"old Excel workbook", {QUrl::fromLocalFile(write("stara.xls", "PK"))}, true},
        {"upper case", {QUrl::fromLocalFile(write("KONTAKTY.CSV", CONTACTS_CSV))}, true},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setUrls(c.urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.name;
        // The drop is sent even when the drag was refused. Qt would not normally deliver it then,
        // so this also shows that the drop handler checks the files for itself.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &drop);
    }
    // One signal for each of the four accepted cases; the three refused drops must add none.
    ASSERT_EQ(selected.count(), 4);
    EXPECT_EQ(selected.back().front().toString(), home.file("KONTAKTY.CSV"));
    // The last case is a readable CSV, so its path is the one loaded at the end. The workbooks
    // before it hold just two letters and serve to test the acceptance by name.
    EXPECT_EQ(wizard().csv_path, home.file("KONTAKTY.CSV"));
}

// A workbook of several sheets shows which one is the list and reads another when chosen; a
// sheet that cannot be the list is refused and the choice stays on the one still loaded.
TEST_F(WizardTest, WorkbookSheetIsChosenOnTheContactStep) {
    make();
    import_csv(write("kontakty.csv", CONTACTS_CSV));
    EXPECT_TRUE(wizard().sheet_row->isHidden());

    const QString book = home.file("lista.xlsx");
    // Works on a copy, because the test deletes the workbook later and the sample itself has to
    // remain.
    ASSERT_TRUE(QFile::copy(testing::workbook("features.xlsx"), book));
    window->show_page("wizard");
    wizard().step_buttons[1]->click();
    import_csv(book);
    ASSERT_FALSE(wizard().sheet_row->isHidden());
    QComboBox* choice = wizard().sheet_choice;
    ASSERT_EQ(choice->count(), 3);
    EXPECT_EQ(choice->currentText(), "Odbiorcy");
    EXPECT_EQ(wizard().rows.size(), 4u);
    testing::save_grab(*window, "wizard_sheet_choice");
    // Refreshing the table leaves the box as it was filled.
    QSignalSpy filled(choice->model(), &QAbstractItemModel::rowsInserted);
    // Switched twice, so the filter ends as it began while the table has been refreshed two times.
    wizard().only_errors->toggle();
    wizard().only_errors->toggle();
    EXPECT_EQ(filled.count(), 0);

    choice->setCurrentIndex(1);
    // QComboBox emits activated() for a choice made by the user, not for setCurrentIndex(), so the
    // test emits it itself.
    emit choice->activated(1);
    EXPECT_EQ(wizard().sheet, "Druga");
    EXPECT_EQ(wizard().columns, QStringList({"email", "subject"}));
    EXPECT_EQ(table_lines(wizard().contacts).front().left(2), "4 ");

    prompts.shown.clear();
    choice->setCurrentIndex(2);
    emit choice->activated(2);
    EXPECT_EQ(shown(), QStringList({"warning|Sprawdź dane|Arkusz „Pusta” jest pusty."}));
    // The box already stood on the empty sheet when the reading failed. It has to go back to
    // "Druga", or it would name a sheet other than the one whose two rows are loaded.
    EXPECT_EQ(choice->currentText(), "Druga");
    EXPECT_EQ(wizard().rows.size(), 2u);

    // The choice is part of the draft, the file need not exist any more.
    button_in(wizard_page(), "Zapisz wersję roboczą")->click();
    QFile::remove(book);
    make();
    EXPECT_FALSE(wizard().sheet_row->isHidden());
    EXPECT_EQ(wizard().sheet_choice->currentText(), "Druga");
    EXPECT_EQ(wizard().sheets, QStringList({"Odbiorcy", "Druga", "Pusta"}));

    import_csv(write("kontakty.csv", CONTACTS_CSV));
    EXPECT_TRUE(wizard().sheet_row->isHidden());
    EXPECT_TRUE(wizard().sheets.isEmpty());
}

// A CSV file as Polish Excel saves it (Windows-1250, semicolons, CRLF) is read, and the contact
// step says in which code page, until another list replaces it.
TEST_F(WizardTest, PolishExcelsCsvIsReadAndNamedAboveTheTable) {
    for (const char* theme : {"light", "dark"}) {
        // The theme is set before make(), so the window is built with it and the saved pictures
        // show both looks.
        store.set("theme", theme);
        make();
        window->show_page("wizard");
        wizard().step_buttons[1]->click();
        // A byte such as 0xA3 after a semicolon cannot begin a character in UTF-8, so the file
        // cannot be read as such; in Windows-1250 it is "Ł", as the name checked below shows.
        import_csv(write("excel.csv",
                         "email;subject;name\r\nala@example.com;Zaproszenie;"
                         "\xA3ucja \xAF\xF3\xB3\xE6\r\n"));
        ASSERT_FALSE(wizard().encoding_note->isHidden());
        EXPECT_EQ(wizard().encoding_note->text(), windows_1250_note());
        EXPECT_EQ(table_lines(wizard().contacts).front().left(2), "2 ");
        EXPECT_EQ(wizard().rows.front().values.value("name"), u"Łucja Żółć");
        for (const QSize size : {QSize(1366, 768), QSize(1280, 688)}) {
            window->resize(size);
            testing::save_grab(
                *window, QStringLiteral("wizard_windows_1250_%1_%2").arg(theme).arg(size.width()));
        }
    }
    import_csv(write("kontakty.csv", CONTACTS_CSV));
    EXPECT_TRUE(wizard().encoding_note->isHidden());
}

// Opening a message must not tell its images' server, or read the disk.
TEST_F(WizardTest, PreviewFetchesNothingTheTemplateRefersTo) {
    QTcpServer server;
    // Listens on this machine at a port picked by the system, so that a fetch by the preview would
    // reach the test and be counted.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] { ++connections; });
    const QString remote = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    const QString local_image = home.file("logo.png");
    QImage pixel(4, 4, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    // A real image has to exist at the local address. If it were missing, an empty resource would
    // prove nothing about reading the disk.
    ASSERT_TRUE(pixel.save(local_image));
    const QString local_url = QUrl::fromLocalFile(local_image).toString();
    make();
    import_csv(write("kontakty.csv", CONTACTS_CSV));
    choose_template(write("obrazy.html", ("<link rel=\"stylesheet\" href=\"" + remote +
                                          "/s.css\"><p>Witaj ${name}</p>" + "<img src=\"" + remote +
                                          "/logo.png\"><img src=\"" + local_url + "\"><a href=\"" +
                                          remote + "/klik\">link</a>")
                                             .toUtf8()));
    SafePreview* preview = wizard().preview;
    wizard().step_buttons[2]->click();
    // Painting is what makes a text document ask for its images, and the wait below runs the event
    // loop, so that a connection would have time to arrive and be counted.
    preview->grab();
    QTest::qWait(200);

    EXPECT_EQ(connections, 0);
    const QVariant image =
        preview->document()->resource(QTextDocument::ImageResource, QUrl(local_url));
    EXPECT_NE(image.typeId(), QMetaType::QPixmap);
    EXPECT_TRUE(image.toByteArray().isEmpty());
    const QString shown_html = preview->toHtml();
    // Does what following the link would do; the view has to keep its message instead of loading
    // the address.
    preview->setSource(QUrl(remote + "/klik"));
    EXPECT_EQ(preview->toHtml(), shown_html);
    EXPECT_EQ(connections, 0);
}

// The files every message carries: added through the dialog and by dropping, the same file
// only once, removed by selection; each change reaches every message and the preview.
TEST_F(WizardTest, CampaignFilesAreAddedRemovedAndReachEveryMessage) {
    make();
    load_contacts_and_template();
    AttachmentBox* box = wizard().attachment_box;
    EXPECT_TRUE(box->remove_button->isHidden());
    const QString invoice = write("Faktura zażółć.pdf", QByteArray(1500, 'f'));
    const QString terms = write("regulamin.txt", "Regulamin");
    prompts.file_lists.push_back({invoice});
    box->add_button->click();
    EXPECT_EQ(shown().last(), "open-many|Dodaj załączniki|");

    // Sends a whole drag and drop to the box and returns whether the drag was accepted. The drop
    // follows in either case, so a refused set must also leave the list of files unchanged.
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &dropped);
        return enter.isAccepted();
    };
    // A folder among the files, or a web address, is refused whole.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(terms), QUrl::fromLocalFile(home.file("."))}));
    EXPECT_FALSE(drop({QUrl("https://example.com/regulamin.txt")}));
    EXPECT_TRUE(drop({QUrl::fromLocalFile(terms), QUrl::fromLocalFile(invoice)}));

    // The invoice was dropped a second time but stays listed once, in its first place. The total
    // is 1500 + 9 = 1509 bytes, shown as 2 KB.
    EXPECT_EQ(box->files->line(),
              "Załączniki dla wszystkich: 2 pliki, razem 2 KB — Faktura zażółć.pdf (2 KB), "
              "regulamin.txt (9 B)");
    ASSERT_EQ(box->remove_button->menu()->actions().size(), 2);
    EXPECT_EQ(box->remove_button->menu()->actions()[1]->text(), "regulamin.txt (9 B)");
    for (const Record& record : wizard().records) {
        if (record.status == u"invalid")
            continue;
        ASSERT_EQ(record.attachments.size(), 2u);
        EXPECT_EQ(record.attachments[0].name, "Faktura zażółć.pdf");
        EXPECT_EQ(record.attachments[0].content_type, "application/pdf");
    }
    EXPECT_EQ(wizard().preview_heading->text(), "Do: ala@example.com\nTemat: Zaproszenie");
    EXPECT_EQ(wizard().preview_files->line(),
              "Załączniki (2 KB): Faktura zażółć.pdf (2 KB), regulamin.txt (9 B)");

    // "Źródło" shows the parts as they will travel.
    prompts.dialogs.push_back([](QDialog& dialog) {
        dialog.show();
        testing::save_grab(dialog, "wizard_source_attachments");
        QPlainTextEdit* tree = nullptr;
        // The dialog may hold several text fields, so the one with the structure is found by its
        // accessible name. The check for null below keeps a failed search from ending the whole
        // run.
        for (auto* edit : dialog.findChildren<QPlainTextEdit*>())
            if (edit->accessibleName() == "Budowa wiadomości")
                tree = edit;
        EXPECT_NE(tree, nullptr);
        if (tree) {
            const QStringList lines = tree->toPlainText().split('\n');
            // The sizes are in bytes of UTF-8: "Dzień dobry, Ala!" has 17 characters, but "ń"
            // takes two bytes, which gives 18, and the `<p>` tags add 7 to make 25. The
            // attachments stand beside the text alternatives, not among them.
            EXPECT_EQ(lines, QStringList({
                                 "multipart/mixed",
                                 "    multipart/alternative",
                                 "        text/plain; charset=utf-8 · 8bit · 18 B",
                                 "        text/html; charset=utf-8 · 8bit · 25 B",
                                 "    application/pdf · Faktura zażółć.pdf · 2 KB · base64 · "
                                 "Content-Disposition: attachment",
                                 "    text/plain · regulamin.txt · 9 B · base64 · "
                                 "Content-Disposition: attachment",
                             }));
        }
        return QDialog::Accepted;
    });
    wizard().source_button->click();

    // The menu has one action per file in the order of the list, so the first one removes the
    // invoice.
    box->remove_button->menu()->actions()[0]->trigger();
    EXPECT_EQ(box->files->line(),
              "Załączniki dla wszystkich: 1 plik, razem 9 B — regulamin.txt (9 B)");
    EXPECT_EQ(wizard().records[0].attachments.size(), 1u);

    // The chosen files belong to the draft; a new campaign starts without them.
    button_in(wizard_page(), "Zapisz wersję roboczą")->click();
    make();
    ASSERT_EQ(wizard().campaign_files.size(), 1u);
    EXPECT_EQ(wizard().attachment_box->files->line(),
              "Załączniki dla wszystkich: 1 plik, razem 9 B — regulamin.txt (9 B)");
}

TEST(FileCount, SaysHowManyFilesInPolish) {
    // Polish has three forms: one for 1, one for numbers ending in 2 to 4, and one for the rest.
    // Those ending in 12 to 14 belong to the rest, so 22 is "pliki" while 12 and 112 are "plików".
    const std::pair<int, const char*> cases[] = {
        {1, "1 plik"},     {2, "2 pliki"},   {4, "4 pliki"},      {5, "5 plików"},
        {12, "12 plików"}, {22, "22 pliki"}, {112, "112 plików"}, {0, "0 plików"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(file_count(count), text) << count;
}

// Per-row files from the list's column are looked for only in the chosen folder; every row
// shows how many it attaches, and a name that leads anywhere else is the row's own problem.
TEST_F(WizardTest, ListFilesResolveInTheChosenFolderAndAreCountedPerRow) {
    make();
    const QString folder = home.file("zalaczniki");
    write("zalaczniki/ala.pdf", "A");
    write("zalaczniki/wspolny.pdf", "W");
    write("sekret.txt", "nie dla obcych");
    import_csv(write("pliki.csv",
                     "email,subject,name,attachments\n"
                     "ala@example.com,Faktura,Ala,ala.pdf; wspolny.pdf\n"
                     "bartek@example.com,Faktura,Bartek,../sekret.txt\n"
                     "cezary@example.com,Faktura,Cezary,brak.pdf\n"
                     "dorota@example.com,Oferta,Dorota,\n"));
    choose_template(write("szablon.html", testing::TEMPLATE_HTML));
    ASSERT_FALSE(wizard().folder_row->isHidden());
    EXPECT_EQ(wizard().folder_label->line(), "nie wybrano folderu");
    // Until a folder is chosen, a row that names files cannot be sent, while one with an empty
    // cell is ready.
    EXPECT_EQ(wizard().records[0].status, "invalid");
    EXPECT_EQ(wizard().records[3].status, "pending");

    prompts.files.push_back(folder);
    wizard().folder_button->click();
    EXPECT_EQ(shown().last(), "folder|Wybierz folder załączników|");
    EXPECT_EQ(wizard().folder_label->line(), QDir::toNativeSeparators(folder));
    const QStringList lines = table_lines(wizard().contacts);
    ASSERT_EQ(lines.size(), 4);
    // The fourth part is the number of attached files, visible now that the list has such a
    // column. It is left blank both for rows with a problem and for rows that attach nothing.
    EXPECT_EQ(lines[0], "2 | ala@example.com | Faktura | 2 | W kolejce");
    EXPECT_TRUE(lines[1].startsWith("3 | bartek@example.com | Faktura |  | Do poprawy: Wiersz 3: "))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("../sekret.txt")) << lines[1].toStdString();
    EXPECT_EQ(lines[2],
              "4 | cezary@example.com | Faktura |  | Do poprawy: Wiersz 4: Nie ma pliku "
              "„brak.pdf” w folderze załączników.");
    EXPECT_EQ(lines[3], "5 | dorota@example.com | Oferta |  | W kolejce");
    ASSERT_EQ(wizard().records[0].attachments.size(), 2u);
    EXPECT_EQ(wizard().records[0].attachments[1].name, "wspolny.pdf");
    EXPECT_EQ(wizard().contacts_summary->text(), "pliki.csv • 4 kontakty • 2 błędy adresu / CSV");

    // A list without the column keeps the table it always had.
    import_csv(write("kontakty.csv", CONTACTS_CSV));
    EXPECT_TRUE(wizard().contacts->isColumnHidden(3));
}

// Saves eight pictures, four steps in two themes, under names such as step1-light.png. The check
// is that they can be written; how they look is left to a person.
TEST_F(WizardTest, GrabsOfEveryStepInBothThemes) {
    // Uses the build folder when the environment names one and the system's temporary folder
    // otherwise, so the test also runs on its own.
    const QString folder =
        qEnvironmentVariable("TELLVANE_BINARY_DIR", QDir::tempPath()) + "/test-output/wizard";
    QDir().mkpath(folder);
    for (const char* theme : {"light", "dark"}) {
        store.set("theme", theme);
        make();
        window->resize(1280, 688);
        load_contacts_and_template();
        window->show_page("wizard");
        for (int i = 0; i < 4; ++i) {
            wizard().step_buttons[i]->click();
            const QString file =
                QStringLiteral("%1/step%2-%3.png").arg(folder).arg(i + 1).arg(theme);
            EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
        }
    }
}

}  // namespace
}  // namespace tellvane
