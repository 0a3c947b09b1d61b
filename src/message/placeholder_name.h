#pragma once

#include <QChar>
#include <QStringView>

namespace tellvane {

// The names a template and a subject may fill: an ASCII letter or "_", then ASCII letters,
// digits and "_", letter case significant.
inline bool identifier_start(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

inline bool identifier_char(QChar c) {
    return identifier_start(c) || (c >= u'0' && c <= u'9');
}

// The longest name starting at `pos`, or an empty view.
inline QStringView identifier_at(QStringView text, qsizetype pos) {
    if (pos >= text.size() || !identifier_start(text[pos]))
        return {};
    qsizetype end = pos + 1;
    while (end < text.size() && identifier_char(text[end]))
        ++end;
    return text.sliced(pos, end - pos);
}

}  // namespace tellvane
