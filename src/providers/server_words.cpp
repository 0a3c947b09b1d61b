/*
 * Reduces a server's text to one bounded visible line and, unless it is empty, quotes it as a
 * sentence to append to a reason.
 */
#include "providers/server_words.h"

#include "core/quoted.h"

namespace tellvane {

QString server_words(const QString& text) {
    return visible_line(text, MAX_SERVER_WORDS);
}

QString server_words(const std::string& utf8) {
    return server_words(QString::fromUtf8(utf8));
}

QString server_said(const QString& words) {
    return words.isEmpty() ? QString() : QStringLiteral(" Odpowiedź serwera: ") + quoted(words);
}

}  // namespace tellvane
