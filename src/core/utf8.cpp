/*
 * Converts UTF-16 to UTF-8 in two passes: utf8_size counts the bytes, then write_utf8 fills a
 * buffer of that size. Both must agree on every character, since the encoder gets no buffer length
 * to stop at.
 */
#include "core/utf8.h"

#include <QStringEncoder>

namespace tellvane {

qsizetype utf8_size(QStringView text) {
    qsizetype size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A pair takes four bytes for its two units; a lone surrogate falls through to three, the
        // length of U+FFFD.
        if (c < 0x80)
            size += 1;
        else if (c < 0x800)
            size += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            size += 4, ++i;
        else
            size += 3;
    }
    return size;
}

char* write_utf8(char* out, QStringView text) {
    // Stateless, so a high surrogate at the very end is written out at once, not held back for a
    // next call.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return encoder.appendToBuffer(out, text);
}

std::string utf8_string(QStringView text) {
    std::string out(static_cast<size_t>(utf8_size(text)), '\0');
    write_utf8(out.data(), text);
    return out;
}

QByteArray utf8_bytes(QStringView text) {
    QByteArray out(utf8_size(text), Qt::Uninitialized);
    write_utf8(out.data(), text);
    return out;
}

}  // namespace tellvane
