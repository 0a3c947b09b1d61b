#pragma once

#include "core/visible_line.h"

#include <QString>

#include <string>

namespace tellvane {

// A server's own words, fit to be shown and stored: visible_line() of at most MAX_SERVER_WORDS.
QString server_words(const QString& words);
QString server_words(const std::string& utf8);

// " Odpowiedź serwera: „…”" for words that hold something, else nothing: what follows a reason
// so that the user sees what the server itself said.
QString server_said(const QString& words);

}  // namespace tellvane
