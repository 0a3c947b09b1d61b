#include "ui/table_columns.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>
#include <numeric>

namespace tellvane {

namespace {

// Keeps the start and the end of an address, where its name and its domain are.
class MiddleElision : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};

// What a wide column never goes below, even with a short heading.
constexpr int NARROWEST_WIDE = 90;

}  // namespace

ColumnLayout::ColumnLayout(QTableWidget& table, std::vector<Column> kinds)
    : QObject(&table), table_(table), kinds_(std::move(kinds)), widest_(table.columnCount(), 0) {
    setObjectName("tellvane_columns");
    QHeaderView* header = table.horizontalHeader();
    header->setMinimumSectionSize(40);
    for (int c = 0; c < table.columnCount(); ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        if (c < static_cast<int>(kinds_.size()) && kinds_[size_t(c)] == Column::address)
            table.setItemDelegateForColumn(c, new MiddleElision(&table));
    }
    viewport_ = table.viewport();
    viewport_->installEventFilter(this);
}

ColumnLayout* ColumnLayout::of(const QTableWidget& table) {
    return table.findChild<ColumnLayout*>("tellvane_columns", Qt::FindDirectChildrenOnly);
}

bool ColumnLayout::measure(int column, const QString& text) {
    if (column < 0 || column >= widest_.size())
        return false;
    const int margin = table_.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table_);
    const int width = table_.fontMetrics().horizontalAdvance(text) + 2 * (margin + 1) + 16;
    if (width <= widest_[column])
        return false;
    widest_[column] = width;
    return true;
}

int ColumnLayout::heading_width(int column) const {
    // The heading's own size under the style sheet: its bold text and padding.
    return table_.horizontalHeader()->sectionSizeHint(column);
}

void ColumnLayout::arrange() {
    const int count = table_.columnCount();
    if (count == 0)
        return;
    QList<int> wanted(count), least(count);
    QList<int> stretching;
    for (int c = 0; c < count; ++c) {
        // A hidden column (one the data has nothing for) takes no room.
        if (table_.isColumnHidden(c))
            continue;
        const bool fit = c < static_cast<int>(kinds_.size()) && kinds_[size_t(c)] == Column::fit;
        const int heading = heading_width(c);
        wanted[c] = std::max(heading, widest_.value(c));
        least[c] = fit ? wanted[c] : std::min(wanted[c], std::max(heading, NARROWEST_WIDE));
        if (!fit)
            stretching << c;
    }
    if (stretching.isEmpty()) {
        for (int c = count - 1; c >= 0 && stretching.isEmpty(); --c)
            if (!table_.isColumnHidden(c))
                stretching << c;
        if (stretching.isEmpty())
            return;
    }

    const int room = table_.viewport()->width();
    QList<int> widths = wanted;
    const int all = std::accumulate(wanted.begin(), wanted.end(), 0);
    int sharing = std::accumulate(stretching.begin(), stretching.end(), 0,
                                  [&](int sum, int c) { return sum + wanted[c]; });
    if (all <= room) {
        // Everything fits: the room left over goes to the wide columns, the fuller ones first.
        int extra = room - all;
        for (int c : stretching) {
            const int share = sharing > 0 ? extra * wanted[c] / sharing : extra;
            widths[c] += share;
            extra -= share;
            sharing -= wanted[c];
        }
    } else {
        // The columns give up what they hold beyond their least, in proportion to it: first the
        // plain wide ones, the addresses only once those are down to their least, so that an
        // address is never cut while a subject or a note still has room to spare, and the
        // row's name last of all. What is still missing then is scrolled to.
        int missing = all - room;
        QList<int> plain, addresses, names;
        for (int c : stretching) {
            const Column kind =
                c < static_cast<int>(kinds_.size()) ? kinds_[size_t(c)] : Column::wide;
            (kind == Column::address ? addresses : kind == Column::name ? names : plain) << c;
        }
        for (const QList<int>& giving : {plain, addresses, names}) {
            int spare = std::accumulate(giving.begin(), giving.end(), 0,
                                        [&](int sum, int c) { return sum + wanted[c] - least[c]; });
            int taken = std::min(missing, spare);
            missing -= taken;
            for (int c : giving) {
                const int own = wanted[c] - least[c];
                const int share = spare > 0 ? int(qint64(taken) * own / spare) : 0;
                widths[c] = wanted[c] - share;
                taken -= share;
                spare -= own;
            }
        }
    }
    for (int c = 0; c < count; ++c) {
        if (!table_.isColumnHidden(c) && table_.columnWidth(c) != widths[c])
            table_.setColumnWidth(c, widths[c]);
    }
}

bool ColumnLayout::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the viewport is also told of its own destruction, when the table around
    // it is no longer a table and must not be asked anything.
    if (event->type() == QEvent::Resize && watched == viewport_)
        arrange();
    return false;
}

}  // namespace tellvane
