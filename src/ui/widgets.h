#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <utility>

class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace tellvane {

// The pieces every page is built from. Object names select the theme's rules, so a role or
// `primary` here is a style choice, not decoration.

// Plain text, never rich text: labels often show what a CSV or a provider handed us.
QLabel* label(const QString& text, const QString& role = {}, bool wrap = true);

// A click runs `action`; anything it throws that `guard` did not report is contained there.
QPushButton* button(const QString& text, std::function<void()> action, bool primary = false);
QPushButton* link_button(const QString& text, std::function<void()> action);

// A horizontal row with 10 px spacing; each null entry is a stretch, so a leading null
// right-aligns what follows and a trailing null left-aligns what precedes.
QWidget* row(std::initializer_list<QWidget*> widgets);

// A `card` frame and the layout the caller fills; title and description when given.
std::pair<QFrame*, QVBoxLayout*> card(const QString& title = {}, const QString& description = {});

// A read-only table selecting one whole row at a time, its columns sharing the width.
QTableWidget* table(const QStringList& headers);

// Replaces the rows of `table` while keeping the selected row (when it still exists) and the
// scroll position, so a list refreshed every two seconds does not jump under the user.
void fill_table(QTableWidget* table, const QList<QStringList>& rows);

}  // namespace tellvane
