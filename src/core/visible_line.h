#pragma once

#include <QString>
#include <QStringView>

namespace tellvane {

// Text from outside (a server's reply, a received message's fields) as one line of visible text
// of at most `most` characters, with an ellipsis where it was cut: it may hold anything,
// bidirectional overrides and terminal escapes included, and is shown in a status bar, a table
// cell or a note. Every run of white space, control and format characters becomes one space; a
// character outside the first plane is never cut in half.
QString visible_line(QStringView text, qsizetype most);

// The longest piece of a server's own words that a reason or a note quotes.
inline constexpr qsizetype MAX_SERVER_WORDS = 200;

}  // namespace tellvane
