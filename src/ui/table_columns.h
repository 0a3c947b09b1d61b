#pragma once

#include "ui/widgets.h"

#include <QList>
#include <QObject>

#include <vector>

class QTableWidget;

namespace tellvane {

// The widths of a `table`'s columns, laid out the way a reader wants them: each column as wide
// as its widest text when the table has room for all of them; when it has not, `fit` columns
// keep their width, the `wide` ones give up what they hold beyond their heading, and only then
// the `address` ones, so that an address is cut last. It lives on the table and follows its
// resizing.
class ColumnLayout : public QObject {
  public:
    ColumnLayout(QTableWidget& table, std::vector<Column> kinds);

    // The layout `table` was made with; null for a table made otherwise.
    static ColumnLayout* of(const QTableWidget& table);

    // A cell of `column` now shows `text`; true when that widens what the column asks for.
    bool measure(int column, const QString& text);
    void arrange();

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int heading_width(int column) const;

    QTableWidget& table_;
    QWidget* viewport_ = nullptr;
    const std::vector<Column> kinds_;
    QList<int> widest_;  // the widest text seen in each column, margins included
};

}  // namespace tellvane
