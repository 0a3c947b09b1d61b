#pragma once

#include <QString>

#include <string>

namespace tellvane {

// The longest piece of a server's own words that a reason quotes.
inline constexpr int MAX_SERVER_WORDS = 200;

// A server's own words, fit to be shown and stored: one line of visible text (a server may send
// anything, bidirectional overrides and terminal escapes included), cut to a length that a status
// bar and a table cell can hold.
QString server_words(const QString& words);
QString server_words(const std::string& utf8);

// " Odpowiedź serwera: „…”" for words that hold something, else nothing: what follows a reason
// so that the user sees what the server itself said.
QString server_said(const QString& words);

}  // namespace tellvane
