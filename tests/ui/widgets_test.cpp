/*
 * Checks the helpers that build labels, rows, buttons and tables, and the words shown for a
 * status. The widgets under test have no parent, so the tests hold them in a unique_ptr. Table
 * tests first show the widget and then call fill_table, because scroll ranges and column widths
 * depend on the real size. Filling again replaces the rows but carries over the scroll position
 * and a selection whose row still exists.
 */
#include "ui/widgets.h"
#include "core/errors.h"
#include "ui/status.h"
#include "ui_app.h"

#include <gtest/gtest.h>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace tellvane {
namespace {

using testing::ui_app;

TEST(Widgets, LabelsShowTextAsItIsNeverAsMarkup) {
    ui_app();
    std::unique_ptr<QLabel> plain(label("<b>Anna</b> & <a href='x'>link</a>", "muted"));
    EXPECT_EQ(plain->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain->objectName(), "muted");
    EXPECT_TRUE(plain->wordWrap());
    std::unique_ptr<QLabel> single(label("x", {}, false));
    EXPECT_FALSE(single->wordWrap());
    EXPECT_TRUE(single->objectName().isEmpty());
}

TEST(Widgets, RowTurnsEachNullIntoAStretch) {
    ui_app();
    QLabel* a = label("a");
    QLabel* b = label("b");
    // The layout gives a and b to the holder, so freeing it frees them and they need no owner
    // here. Each null keeps its place in the order, hence four items.
    std::unique_ptr<QWidget> holder(row({nullptr, a, nullptr, b}));
    auto* layout = qobject_cast<QHBoxLayout*>(holder->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 10);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_EQ(layout->count(), 4);
    EXPECT_NE(layout->itemAt(0)->spacerItem(), nullptr);
    EXPECT_EQ(layout->itemAt(1)->widget(), a);
    EXPECT_NE(layout->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(layout->itemAt(3)->widget(), b);
}

TEST(Widgets, ButtonFailuresStayInsideTheClick) {
    ui_app();
    int clicks = 0;
    std::unique_ptr<QPushButton> failing(button(
        "Zapisz",
        [&] {
            ++clicks;
            // The exception must not leave the click handler, because Qt does not support
            // exceptions passing through its signal code. The second click shows that the button
            // still works after a failure.
            throw DatabaseError(11, "database disk image is malformed");
        },
        true));
    EXPECT_EQ(failing->objectName(), "primary");
    EXPECT_EQ(failing->cursor().shape(), Qt::PointingHandCursor);
    failing->click();
    failing->click();
    EXPECT_EQ(clicks, 2);
    std::unique_ptr<QPushButton> link(link_button("Pomoc", [] {}));
    EXPECT_EQ(link->objectName(), "link");
}

QList<QStringList> numbered(int count, const QString& prefix) {
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i)
        rows << QStringList{prefix + QString::number(i), QString::number(i)};
    return rows;
}

class FillTable : public ::testing::Test {
  protected:
    // Forty rows of 38 pixels make 1520, far more than the 300 of the view, so there is something
    // to scroll.
    void SetUp() override {
        ui_app();
        view.reset(table({"Nazwa", "Stan"}));
        view->resize(400, 300);
        view->show();
        fill_table(view.get(), numbered(40, "a"));
    }
    std::unique_ptr<QTableWidget> view;
};

TEST_F(FillTable, IsTheReadOnlyOneRowTableThePagesExpect) {
    EXPECT_EQ(view->columnCount(), 2);
    EXPECT_EQ(view->horizontalHeaderItem(1)->text(), "Stan");
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(view->verticalHeader()->isVisible());
    EXPECT_EQ(view->rowHeight(0), 38);
    EXPECT_TRUE(view->alternatingRowColors());
    EXPECT_FALSE(view->showGrid());
}

TEST_F(FillTable, RefreshKeepsSelectionAndScrollPosition) {
    view->selectRow(12);
    // Scrolling comes after selecting, since making a row current may itself scroll the view.
    view->verticalScrollBar()->setValue(7);
    // The new prefix proves that the cells were replaced and not just left alone.
    fill_table(view.get(), numbered(40, "b"));
    EXPECT_EQ(view->currentRow(), 12);
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows()[0].row(), 12);
    EXPECT_EQ(view->verticalScrollBar()->value(), 7);
    EXPECT_EQ(view->item(12, 0)->text(), "b12");
    EXPECT_EQ(view->item(12, 0)->toolTip(), "b12");
}

TEST_F(FillTable, SelectionIsDroppedWhenItsRowIsGone) {
    view->selectRow(12);
    fill_table(view.get(), numbered(5, "c"));
    EXPECT_EQ(view->rowCount(), 5);
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());

    // Row 4 is the last of five, the highest index that may keep its selection.
    view->selectRow(4);
    fill_table(view.get(), numbered(5, "d"));
    // value(0) gives an invalid index with row -1 for an empty list, so a lost selection fails the
    // check instead of crashing.
    EXPECT_EQ(view->selectionModel()->selectedRows().value(0).row(), 4);
}

TEST_F(FillTable, ACurrentCellWithoutSelectionDoesNotBecomeOne) {
    // Focus alone gives the table a current cell; the user chose nothing.
    view->selectionModel()->setCurrentIndex(view->model()->index(3, 0),
                                            QItemSelectionModel::NoUpdate);
    // NoUpdate moves the current cell without selecting it. A refill that restored by currentRow()
    // would select row 3 here.
    fill_table(view.get(), numbered(40, "e"));
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
}

TEST_F(FillTable, ShortRowsLeaveTheirOtherCellsEmpty) {
    fill_table(view.get(), {{"tylko nazwa"}});
    EXPECT_EQ(view->item(0, 0)->text(), "tylko nazwa");
    // The cell still holds an item with empty text, so reading it needs no null check.
    EXPECT_EQ(view->item(0, 1)->text(), "");
}

// Columns as the monitor has them: line, address, subject, state. A table too narrow for all
// of them shortens the subject before the address, and the address only when it must.
TEST(TableColumns, WidthsFollowTheTextAndAShortTableKeepsNumbersStatesAndThenAddressesWhole) {
    ui_app();
    std::unique_ptr<QTableWidget> view(
        table({"Wiersz", "Odbiorca", "Temat", "Stan"},
              {Column::fit, Column::address, Column::wide, Column::fit}));
    const QString address =
        "katarzyna.wielkopolska-nowakowska@przedsiebiorstwo-handlowe.example.com";
    // More rows than are measured, the longest line number last.
    QList<QStringList> rows;
    for (int line = 2; line < 400; ++line)
        rows << QStringList{QString::number(line), "a" + QString::number(line) + "@example.com",
                            "Oferta", "W kolejce"};
    const QString subject = "Zaproszenie na spotkanie partnerów handlowych w styczniu 2027";
    rows[0] = {"2", address, subject, "Przyjęta przez dostawcę"};
    rows << QStringList{"123456", "b@example.com", "Oferta", "W kolejce"};
    auto advance = [&](const QString& text) { return view->fontMetrics().horizontalAdvance(text); };

    struct Case {
        int width;
        bool room_for_all;
        bool address_whole;
    };
    // The three widths cover room for everything, a shortened subject, and a shortened subject and
    // address.
    for (const Case c :
         {Case{1600, true, true}, Case{1000, false, true}, Case{560, false, false}}) {
        view->resize(c.width, 300);
        view->show();
        fill_table(view.get(), rows);
        // Pending layout work has to finish before the widths are read.
        QCoreApplication::processEvents();
        int total = 0;
        for (int column = 0; column < 4; ++column)
            total += view->columnWidth(column);
        if (c.room_for_all) {
            EXPECT_EQ(total, view->viewport()->width());
        }
        EXPECT_GE(view->columnWidth(0), advance("123456")) << c.width;
        EXPECT_LT(view->columnWidth(0), view->columnWidth(2)) << c.width;
        EXPECT_GE(view->columnWidth(3), advance("Przyjęta przez dostawcę")) << c.width;
        // Comparing the two booleans checks both ways: the address must be whole at 1600 and 1000
        // and must be cut at 560.
        EXPECT_EQ(view->columnWidth(1) > advance(address), c.address_whole) << c.width;
        EXPECT_EQ(view->columnWidth(2) > advance(subject), c.room_for_all) << c.width;
        EXPECT_GE(view->columnWidth(1), view->horizontalHeader()->sectionSizeHint(1)) << c.width;
        // The tooltip keeps the full address even when the cell cuts it.
        EXPECT_EQ(view->item(0, 1)->toolTip(), address);
    }
}

// Columns as the campaign list has them: a list of campaigns sent from one mailbox is read by
// their names, so the mailbox is shortened first.
TEST(TableColumns, ARowsNameGivesWayOnlyAfterTheAddress) {
    ui_app();
    std::unique_ptr<QTableWidget> view(
        table({"Nazwa", "Skrzynka", "Wysłano"}, {Column::name, Column::address, Column::fit}));
    const QString name = "Zaproszenie na zimową konferencję partnerów";
    const QString address = "newsletter.dzial-handlowy@przedsiebiorstwo.example.com";
    auto advance = [&](const QString& text) { return view->fontMetrics().horizontalAdvance(text); };
    // The width comes from measured text, so the squeeze follows the font in use: there is room
    // for the name, half the address and 200 pixels that the last column and the margins also draw
    // on.
    view->resize(advance(name) + advance(address) / 2 + 200, 300);
    view->show();
    fill_table(view.get(), {{name, address, "12 / 40"}});
    QCoreApplication::processEvents();
    EXPECT_GT(view->columnWidth(0), advance(name));
    EXPECT_LT(view->columnWidth(1), advance(address));
    EXPECT_GE(view->columnWidth(2), advance("Wysłano"));
}

TEST(Status, LabelsKnownWordsAndShowsOthersAsTheyAre) {
    EXPECT_EQ(status_label("sent"), "Przyjęta przez dostawcę");
    EXPECT_EQ(status_label("inflight"), "Przekazywanie");
    EXPECT_EQ(status_label("archived"), "archived");
    // Adding or removing a status word means changing this count.
    EXPECT_EQ(STATUS.size(), 18);
}

}  // namespace
}  // namespace tellvane
