#include "providers/server_words.h"

#include "core/quoted.h"

namespace tellvane {

QString server_words(const QString& text) {
    QString out;
    bool gap = false;
    for (const QChar c : text) {
        const auto category = c.category();
        if (c.isSpace() || category == QChar::Other_Control || category == QChar::Other_Format) {
            gap = !out.isEmpty();
            continue;
        }
        if (gap)
            out += u' ';
        gap = false;
        out += c;
    }
    if (out.size() > MAX_SERVER_WORDS) {
        qsizetype cut = MAX_SERVER_WORDS;
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out = out.left(cut) + u'…';
    }
    return out;
}

QString server_words(const std::string& utf8) {
    return server_words(QString::fromUtf8(utf8));
}

QString server_said(const QString& words) {
    return words.isEmpty() ? QString() : QStringLiteral(" Odpowiedź serwera: ") + quoted(words);
}

}  // namespace tellvane
