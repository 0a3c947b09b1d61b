#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

class QDialog;
class QFormLayout;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;
class QWidget;
class QSize;

namespace tellvane {

// The pieces every page is built from. Object names select the theme's rules, so a role or
// `primary` here is a style choice, not decoration.

// Plain text, never rich text: labels often show what a CSV or a provider handed us.
QLabel* label(const QString& text, const QString& role = {}, bool wrap = true);

// What the program shows is often someone else's text: a file, sheet or column name, a cell, a
// server's reply. Qt reads any text that looks like markup as rich text (styles, links, images,
// tables that take long to lay out), so every label and tooltip showing such a text goes
// through one of these, or through `label`.

// Makes every label of a box or dialog that Qt builds itself show its text as plain text.
void plain_labels(QWidget& widget);
// A tooltip showing `text` as written. Qt has no plain-text switch for tooltips, so a text it
// would read as markup is escaped, its line breaks and runs of spaces kept.
QString plain_tooltip(const QString& text);

// A click runs `action`; anything it throws that `guard` did not report is contained there.
QPushButton* button(const QString& text, std::function<void()> action, bool primary = false);
QPushButton* link_button(const QString& text, std::function<void()> action);

// A horizontal row with 10 px spacing; each null entry is a stretch, so a leading null
// right-aligns what follows and a trailing null left-aligns what precedes.
QWidget* row(std::initializer_list<QWidget*> widgets);

// A plain widget holding a column with no margins and `spacing` between its widgets, and the
// layout the caller fills.
std::pair<QWidget*, QVBoxLayout*> column(int spacing = 14);

// `content` in a frameless area that scrolls it vertically when it is taller than the room,
// never horizontally; it keeps at least its minimum height.
QScrollArea* vertical_scroll(QWidget* content);

// A `card` frame and the layout the caller fills; title and description when given, and
// `beside_title` (a help link) at the end of the title's line.
std::pair<QFrame*, QVBoxLayout*> card(const QString& title = {}, const QString& description = {},
                                      QWidget* beside_title = nullptr);

// How a table column takes its width. Every column is as wide as its widest text while the
// table has room for all of them. When it has not, a `fit` column (numbers, dates, states)
// still is, and the `wide` ones share the rest; `address` is wide, gives way only once the
// other wide columns are down to their headings, and then shortens a long address in the
// middle, so that both the name and the domain stay readable; `name` (what a row is called, such
// as a campaign's name) is wide and gives way last of all. The full text of every cell is its
// tooltip.
enum class Column { fit, wide, address, name };

// A read-only table selecting one whole row at a time, one line per row; a column without a
// kind in `columns` is `wide`.
QTableWidget* table(const QStringList& headers, const std::vector<Column>& columns = {});

// Keeps a `table` made by table() at least tall enough for its heading and `lines` lines, and
// otherwise as tall as its holder lets it be: where it sits in a page that scrolls, the page
// scrolls only once the list is down to those lines.
void keep_lines(QTableWidget& table, int lines);

// Gives each label of `form` the height of its field's first line (`line` pixels, or the field's
// own height when 0), so that the label's text sits level with the field's instead of at its
// top edge.
void level_form_labels(QFormLayout& form, int line = 0);

// Sizes `dialog` to what its content asks for under the window's style sheet, and at least
// `at_least`; it cannot be made smaller than that, so nothing in it is ever squeezed. The
// height follows wrapped text at the chosen width, which a dialog's own minimum leaves out.
// The labels of its forms are levelled with their fields.
void fit_dialog(QDialog& dialog, const QSize& at_least);

// Replaces the rows of `table` while keeping the selected row (when it still exists) and the
// scroll position, so a list refreshed every two seconds does not jump under the user. Column
// widths follow the widest text each column has been given.
void fill_table(QTableWidget* table, const QList<QStringList>& rows);

}  // namespace tellvane
