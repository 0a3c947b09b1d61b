// Someone else's text (a sheet or file name, a cell, a server's reply, a campaign name typed
// from a file) is shown as written wherever it appears: never styled, linked, given an image
// or laid out as a table. Each path is fed the same markup, and what Qt lays out is compared
// with it.
#include "pages_fixture.h"

#include "ui/pages/attachment_box.h"
#include "ui/pages/history_page.h"
#include "ui/pages/home_page.h"
#include "ui/pages/monitor_page.h"
#include "ui/qt_prompts.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

#include <functional>

namespace tellvane {
namespace {

// As a sheet name in a hostile workbook could be: large red text, a link elsewhere, a local
// image and nested tables.
const QString MARKUP = QStringLiteral(
    "<span style=\"font-size:20pt;color:red\">Pilne</span> <a href=\"https://example.com/\">"
    "kliknij</a><img src=\"file:///etc/hosts\"><table><tr><td><table><tr><td>x</td></tr>"
    "</table></td></tr></table>");

// What a label lays out: its text as written when Qt reads it as plain text, otherwise what
// the markup comes to.
QString laid_out(const QLabel& label) {
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich)
        return label.text();
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

void expect_plain(const QLabel& label) {
    EXPECT_EQ(label.textFormat(), Qt::PlainText) << label.objectName().toStdString();
    EXPECT_TRUE(laid_out(label).contains(MARKUP)) << label.text().toStdString();
}

// Shows the tooltip of `widget` at `at` as a hovering pointer would, and checks what it lays
// out. Qt reads a tooltip by its look alone, so only the laid-out text can tell.
void expect_plain_tooltip(QWidget& widget, QPoint at) {
    QHelpEvent hover(QEvent::ToolTip, at, widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &hover);
    const QLabel* tip = nullptr;
    for (QWidget* shown : QApplication::topLevelWidgets())
        if (shown->inherits("QTipLabel") && shown->isVisible())
            tip = qobject_cast<QLabel*>(shown);
    ASSERT_TRUE(tip) << "no tooltip shown";
    EXPECT_TRUE(laid_out(*tip).contains(MARKUP)) << tip->text().toStdString();
    QToolTip::hideText();
}

// Runs `show`, which opens a modal box, and checks every label of the box while it is open.
void expect_plain_box(const std::function<void()>& show, const QString& picture = {}) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box) << "no box open";
        seen = true;
        bool quoted = false;
        for (const QLabel* text : box->findChildren<QLabel*>()) {
            if (text->text().isEmpty())
                continue;  // the icon
            EXPECT_EQ(text->textFormat(), Qt::PlainText) << text->objectName().toStdString();
            quoted = quoted || laid_out(*text).contains(MARKUP);
        }
        EXPECT_TRUE(quoted);
        if (!picture.isEmpty())
            testing::save_grab(*box, picture);
        box->reject();
    });
    show();
    EXPECT_TRUE(seen);
}

class OutsideText : public testing::PagesTest {};

TEST_F(OutsideText, IsShownAsWrittenOnEveryPath) {
    make();
    window->resize(1366, 768);
    QtPrompts boxes;
    const std::pair<const char*, std::function<void()>> paths[] = {
        {"warning box",
         [&] {
             expect_plain_box([&] { boxes.warning(window.get(), "Sprawdź dane", MARKUP); },
                              "outside_text_warning_box");
         }},
        {"information box",
         [&] { expect_plain_box([&] { boxes.information(window.get(), "Tellvane", MARKUP); }); }},
        {"question box",
         [&] { expect_plain_box([&] { boxes.question(window.get(), "Potwierdź", MARKUP); }); }},
        {"box with buttons and a second paragraph",
         [&] {
             const ChoiceBox choice{PromptIcon::warning,
                                    "Tellvane",
                                    "Arkusz:",
                                    MARKUP,
                                    {{"Dalej", ButtonRole::accept}}};
             expect_plain_box([&] { boxes.choice(window.get(), choice); });
         }},
        {"text input",
         [&] {
             expect_plain_box([&] { boxes.text_input(window.get(), "Tellvane", MARKUP, {}); });
         }},
        {"label", [&] { expect_plain(*label(MARKUP)); }},
        {"table cell",
         [&] {
             QTableWidget* cells = table({"Arkusz"});
             cells->resize(400, 200);
             cells->show();
             fill_table(cells, {{MARKUP}});
             expect_plain_tooltip(*cells->viewport(),
                                  cells->visualItemRect(cells->item(0, 0)).center());
             delete cells;
         }},
        {"file name of an attachment",
         [&] {
             ElidedLine line;
             line.resize(200, 30);
             line.show();
             line.set_line(MARKUP);
             // Shortened to its width: what shows is the start of the text as written.
             EXPECT_EQ(line.textFormat(), Qt::PlainText);
             EXPECT_TRUE(MARKUP.startsWith(laid_out(line).chopped(1)));
             expect_plain_tooltip(line, {10, 10});
         }},
        {"account",
         [&] {
             window->set_account(testing::smtp_account(MARKUP));
             for (QLabel* account : {window->settings_account, window->wizard_account})
                 expect_plain(*account);
             expect_plain_tooltip(*window->account_badge, {5, 5});
         }},
        {"unfinished campaign on the home page",
         [&] {
             campaign({"pending"}, "paused", MARKUP);
             window->show_page("home");
             expect_plain(*window->home().resume_text);
             expect_plain_tooltip(*window->home().resume_bar, {5, 5});
         }},
        {"campaign note in the monitor",
         [&] {
             const qint64 cid = campaign({"pending"}, "paused", MARKUP);
             sql(QStringLiteral("UPDATE campaigns SET note = '%1' WHERE id = %2")
                     .arg(QString(MARKUP).replace("'", "''"))
                     .arg(cid));
             window->open_campaign(cid);
             // The name is shortened to its line; its tooltip holds all of it.
             EXPECT_EQ(window->monitor().name_label->textFormat(), Qt::PlainText);
             expect_plain_tooltip(*window->monitor().name_label, {5, 5});
             expect_plain(*window->monitor().note_label);
         }},
        {"server's reply in the history",
         [&] {
             campaign({"pending"});
             sql(QStringLiteral("INSERT INTO attempts(kind, account, recipient, subject, "
                                "fingerprint, status, started, reason) VALUES('test', 'a@x.pl', "
                                "'b@x.pl', 's', 'f', 'failed', 1, '%1')")
                     .arg(QString(MARKUP).replace("'", "''")));
             window->show_page("history");
             QTableWidget* list = window->history().history_table;
             ASSERT_GT(list->rowCount(), 0);
             const int reason = list->columnCount() - 1;
             expect_plain_tooltip(*list->viewport(),
                                  list->visualItemRect(list->item(0, reason)).center());
         }},
    };
    for (const auto& [name, check] : paths) {
        SCOPED_TRACE(name);
        check();
    }
}

}  // namespace
}  // namespace tellvane
