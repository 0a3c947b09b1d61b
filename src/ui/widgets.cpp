#include "ui/widgets.h"

#include "ui/contain.h"
#include "ui/table_columns.h"

#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace tellvane {

namespace {

constexpr int TABLE_ROW_HEIGHT = 38;

// A table given a least number of lines (keep_lines) asks for no more: it stretches into the
// room its page has, and a page that scrolls does so only once the table is down to those lines.
class Table : public QTableWidget {
  public:
    using QTableWidget::QTableWidget;

    void keep_lines(int lines) {
        lines_ = lines;
        updateGeometry();
    }

    QSize minimumSizeHint() const override {
        QSize hint = QTableWidget::minimumSizeHint();
        if (lines_ > 0)
            hint.setHeight(least_height());
        return hint;
    }

    QSize sizeHint() const override {
        QSize hint = QTableWidget::sizeHint();
        if (lines_ > 0)
            hint.setHeight(least_height());
        return hint;
    }

  private:
    // The heading's height follows the style sheet's font and padding, known only once polished.
    int least_height() const {
        return lines_ * verticalHeader()->defaultSectionSize() +
               horizontalHeader()->sizeHint().height() + 2 * frameWidth();
    }

    int lines_ = 0;
};

}  // namespace

QLabel* label(const QString& text, const QString& role, bool wrap) {
    auto* widget = new QLabel(text);
    widget->setTextFormat(Qt::PlainText);
    widget->setWordWrap(wrap);
    if (!role.isEmpty())
        widget->setObjectName(role);
    return widget;
}

void plain_labels(QWidget& widget) {
    for (QLabel* text : widget.findChildren<QLabel*>()) {
        text->setTextFormat(Qt::PlainText);
        text->setOpenExternalLinks(false);
    }
}

QString plain_tooltip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QPushButton* button(const QString& text, std::function<void()> action, bool primary) {
    auto* widget = new QPushButton(text);
    widget->setCursor(Qt::PointingHandCursor);
    // Enter presses a focused button, as Space does, in the window as in a dialog.
    widget->setAutoDefault(true);
    if (primary)
        widget->setObjectName("primary");
    QObject::connect(widget, &QPushButton::clicked, widget,
                     [action = std::move(action)] { contain(action); });
    return widget;
}

QPushButton* link_button(const QString& text, std::function<void()> action) {
    auto* widget = button(text, std::move(action));
    widget->setObjectName("link");
    widget->setFlat(true);
    return widget;
}

QWidget* row(std::initializer_list<QWidget*> widgets) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* widget : widgets) {
        if (widget)
            layout->addWidget(widget);
        else
            layout->addStretch();
    }
    return holder;
}

std::pair<QWidget*, QVBoxLayout*> column(int spacing) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return {widget, layout};
}

QScrollArea* vertical_scroll(QWidget* content) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No stop of its own for Tab, which would show nothing: it scrolls to what Tab reaches.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(content);
    return area;
}

std::pair<QFrame*, QVBoxLayout*> card(const QString& title, const QString& description,
                                      QWidget* beside_title) {
    auto* frame = new QFrame;
    frame->setObjectName("card");
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(14);
    if (!title.isEmpty() && beside_title) {
        QWidget* heading = row({label(title, "section"), beside_title});
        static_cast<QHBoxLayout*>(heading->layout())->setStretch(0, 1);
        layout->addWidget(heading);
    } else if (!title.isEmpty()) {
        layout->addWidget(label(title, "section"));
    }
    if (!description.isEmpty())
        layout->addWidget(label(description, "muted"));
    return {frame, layout};
}

QTableWidget* table(const QStringList& headers, const std::vector<Column>& columns) {
    auto* widget = new Table(0, static_cast<int>(headers.size()));
    widget->setHorizontalHeaderLabels(headers);
    widget->setSelectionBehavior(QAbstractItemView::SelectRows);
    widget->setSelectionMode(QAbstractItemView::SingleSelection);
    widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control; the arrow keys move between its rows.
    widget->setTabKeyNavigation(false);
    widget->verticalHeader()->hide();
    widget->verticalHeader()->setDefaultSectionSize(TABLE_ROW_HEIGHT);
    // One line per row: a long text is shortened (its tooltip holds all of it) instead of
    // wrapping into a second line the row height cuts off.
    widget->setWordWrap(false);
    widget->setAlternatingRowColors(true);
    widget->setShowGrid(false);
    // A heading stands over the start of its column's text, not over the middle of a gap.
    widget->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    new ColumnLayout(*widget, columns);
    return widget;
}

void keep_lines(QTableWidget& table, int lines) {
    auto* ours = dynamic_cast<Table*>(&table);
    Q_ASSERT(ours);  // every table of the program comes from table()
    if (ours)
        ours->keep_lines(lines);
}

void level_form_labels(QFormLayout& form, int line) {
    for (int r = 0; r < form.rowCount(); ++r) {
        QLayoutItem* label = form.itemAt(r, QFormLayout::LabelRole);
        QLayoutItem* field = form.itemAt(r, QFormLayout::FieldRole);
        if (label && label->widget() && field)
            label->widget()->setMinimumHeight(line > 0 ? line : field->sizeHint().height());
    }
}

void fit_dialog(QDialog& dialog, const QSize& at_least) {
    // The style sheet comes from the window and sets fonts, paddings and minimum heights; the
    // sizes only hold once it has.
    dialog.ensurePolished();
    for (QFormLayout* form : dialog.findChildren<QFormLayout*>())
        level_form_labels(*form);
    if (QLayout* layout = dialog.layout())
        layout->activate();
    QSize size = dialog.sizeHint().expandedTo(at_least);
    if (dialog.hasHeightForWidth())
        size.setHeight(std::max(size.height(), dialog.heightForWidth(size.width())));
    dialog.setMinimumSize(size);
    dialog.resize(size);
}

namespace {

// The row the user picked. Qt also keeps a current cell that focus alone may set without
// selecting anything; restoring that one would select a row the user never chose.
int selected_row(QTableWidget* table) {
    const int current = table->currentRow();
    if (current >= 0 && table->selectionModel()->isRowSelected(current, QModelIndex()))
        return current;
    return -1;
}

}  // namespace

// Column widths follow a sample of the rows, the first ones and the last (where a line number
// is longest): measuring all 5 000 lines would take five times as long as filling them, and a
// longer text further down still shows shortened with its tooltip.
constexpr int MEASURED_ROWS = 200;

void fill_table(QTableWidget* table, const QList<QStringList>& rows) {
    const int selected = selected_row(table);
    const int scroll = table->verticalScrollBar()->value();
    const bool first_fill = table->rowCount() == 0;
    table->setUpdatesEnabled(false);

    table->setRowCount(static_cast<int>(rows.size()));
    const int columns = table->columnCount();
    ColumnLayout* layout = ColumnLayout::of(*table);
    bool wider = false;
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < columns; ++c) {
            const QString text = c < rows[r].size() ? rows[r][c] : QString();
            QTableWidgetItem* item = table->item(r, c);
            if (item && item->text() == text)
                continue;  // measured when it was set
            if (item) {
                item->setText(text);
                item->setToolTip(plain_tooltip(text));
            } else {
                // Filled before it joins the table, so that its text and tip tell no view of
                // the change: a list of 10,000 lines made 80,000 such signals.
                item = new QTableWidgetItem(text);
                item->setToolTip(plain_tooltip(text));
                table->setItem(r, c, item);
            }
            if (layout && (r < MEASURED_ROWS || r == rows.size() - 1))
                wider = layout->measure(c, text) || wider;
        }
    }
    if (layout && (wider || first_fill))
        layout->arrange();

    if (selected >= 0 && selected < table->rowCount())
        table->selectRow(selected);
    else
        table->clearSelection();
    table->verticalScrollBar()->setValue(scroll);
    table->setUpdatesEnabled(true);
}

}  // namespace tellvane
