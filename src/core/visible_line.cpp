#include "core/visible_line.h"

namespace tellvane {

QString visible_line(QStringView text, qsizetype most) {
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
        // One character past the bound shows that there is more: the rest is never looked at.
        if (out.size() > most) {
            qsizetype cut = most;
            if (cut > 0 && out.at(cut - 1).isHighSurrogate())
                --cut;
            out.truncate(cut);
            return out + u'…';
        }
    }
    return out;
}

}  // namespace tellvane
