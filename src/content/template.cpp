/*
 * Parses a template once into literal and placeholder pieces, then fills it for many recipients,
 * and loads template files. The constructor stops at the first malformed "$" and keeps a message
 * for it, which check() returns if no earlier placeholder lacks a value. fill() does not look at
 * that message, so check() has to come first. Filling changes no member, which lets several
 * threads share one template.
 */
#include "content/template.h"

#include "core/errors.h"
#include "core/utf8.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstring>

namespace tellvane {

namespace {

bool identifier_start(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// ASCII only, so another letter ends the name: "$imię" is the variable "imi" followed by the
// literal "ę".
bool identifier_char(QChar c) {
    return identifier_start(c) || (c >= u'0' && c <= u'9');
}

// The identifier starting at `pos`, or an empty view.
QStringView identifier_at(QStringView text, qsizetype pos) {
    if (pos >= text.size() || !identifier_start(text[pos]))
        return {};
    qsizetype end = pos + 1;
    while (end < text.size() && identifier_char(text[end]))
        ++end;
    return text.sliced(pos, end - pos);
}

// Line and column of `pos`, both from 1, counting characters rather than UTF-16 units so the
// position matches what an editor shows; CR, LF and CRLF each end a line.
QString malformed_message(QStringView text, qsizetype pos) {
    int line = 1;
    int column = 1;
    for (qsizetype i = 0; i < pos; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))) {
            ++line;
            column = 1;
        } else if (c != u'\r' && !c.isLowSurrogate()) {
            ++column;
        }
    }
    return QStringLiteral(
               "Nieprawidłowy znak $ w szablonie (linia %1, kolumna %2). Zmienną zapisz jako "
               "$nazwa lub ${nazwa}, a sam znak dolara jako $$.")
        .arg(line)
        .arg(column);
}

// The view points into `values`, which must stay unchanged while it is in use. A missing name
// gives a null view.
QStringView value_view(const Fields& values, const QString& name) {
    const QString* value = values.find_value(name);
    return value ? QStringView(*value) : QStringView();
}

// Compiled once, on first use. The pattern is matched against the raw text without parsing HTML,
// and white space is allowed, so "< Script" and "onclick =" are both found.
const QRegularExpression& active_pattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(<\s*(script|iframe|object|embed|form)\b|\bon\w+\s*=|javascript\s*:)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

}  // namespace

Template::Template(const QString& text)
    : text_(text),
      blank_(text.trimmed().isEmpty()),
      active_(active_pattern().match(text).hasMatch()) {
    const QStringView view(text_);
    QString literal;
    qsizetype run = 0;
    // Closes the literal collected so far with the text from run up to `end`. Empty literals are
    // dropped, so adjacent placeholders have no piece between them. The caller moves run on.
    auto flush = [&](qsizetype end) {
        literal += view.sliced(run, end - run);
        if (!literal.isEmpty())
            pieces_.push_back({literal, false, utf8_bytes(literal)});
        literal.clear();
    };
    for (qsizetype pos = view.indexOf(u'$'); pos >= 0; pos = view.indexOf(u'$', run)) {
        if (pos + 1 < view.size() && view[pos + 1] == u'$') {
            // Takes the text with the first dollar sign and steps over the second: "a$$b" stays
            // one literal, "a$b". Pairs are read from the left, so "$$$x" is a dollar sign and
            // then the variable x.
            literal += view.sliced(run, pos + 1 - run);
            run = pos + 2;
            continue;
        }
        const bool braced = pos + 1 < view.size() && view[pos + 1] == u'{';
        const QStringView name = identifier_at(view, pos + (braced ? 2 : 1));
        // In "Hi ${name}!" the sign is at 3, the name starts at 5 and end is 9, the closing brace;
        // run then becomes 10. A "$" that ends the text has an empty name and is malformed.
        const qsizetype end = pos + (braced ? 2 : 1) + name.size();
        if (name.isEmpty() || (braced && (end >= view.size() || view[end] != u'}'))) {
            flush(pos);
            malformed_ = malformed_message(view, pos);
            return;
        }
        flush(pos);
        pieces_.push_back({name.toString(), true, {}});
        run = braced ? end + 1 : end;
    }
    flush(view.size());
}

QString Template::check(const Fields& values) const {
    // Placeholders after a malformed "$" are not in pieces_, so a missing name found here comes
    // before it in the text and is rightly reported first.
    for (const Piece& piece : pieces_)
        if (piece.placeholder && !values.contains(piece.text))
            return QStringLiteral("Brak kolumny w CSV: '%1'").arg(piece.text);
    return malformed_;
}

QByteArray Template::fill(const Fields& values) const {
    // Views only: rows are filled on several threads at once, and copying the shared pieces
    // would make them all count references on the same memory. The result is sized exactly
    // once, as a campaign keeps tens of thousands of these bodies at a time.
    std::vector<QStringView> parts;
    parts.reserve(pieces_.size());
    qsizetype size = 0;
    for (const Piece& piece : pieces_) {
        if (piece.placeholder) {
            parts.push_back(value_view(values, piece.text));
            size += utf8_size(parts.back());
        } else {
            size += piece.utf8.size();
        }
    }
    // The buffer starts uninitialized and the writes below are not bounds-checked, so utf8_size
    // must count exactly what write_utf8 writes. Both loops must also visit the placeholders in
    // the same order, as `part` moves in step with them.
    QByteArray result(size, Qt::Uninitialized);
    char* out = result.data();
    auto part = parts.begin();
    for (const Piece& piece : pieces_) {
        if (piece.placeholder) {
            out = write_utf8(out, *part++);
        } else {
            std::memcpy(out, piece.utf8.constData(), static_cast<size_t>(piece.utf8.size()));
            out += piece.utf8.size();
        }
    }
    return result;
}

QString read_template_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Nie można otworzyć pliku szablonu."));
    if (file.size() > MAX_TEMPLATE_BYTES)
        throw ValidationError(QStringLiteral("Szablon przekracza 2 MB."));
    // One byte over the limit is asked for, so a file that grew after the size check, or did not
    // report its real size, is still caught below.
    const QByteArray data = file.read(MAX_TEMPLATE_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Nie można odczytać pliku szablonu."));
    if (data.size() > MAX_TEMPLATE_BYTES)
        throw ValidationError(QStringLiteral("Szablon przekracza 2 MB."));
    QByteArrayView bytes(data);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // The flag makes the decoder keep a byte-order mark as a character. Since one was cut off
    // above, a second one stays in the text.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // Decoding happens on conversion to QString, so the explicit type matters: with `auto`,
    // hasError() would be asked before a byte was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw ValidationError(QStringLiteral("Zapisz szablon w kodowaniu UTF-8."));
    return text;
}

}  // namespace tellvane
