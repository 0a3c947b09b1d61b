#include "message/template.h"

#include "core/errors.h"
#include "core/utf8.h"
#include "message/active_content.h"
#include "message/html_tokenizer.h"
#include "message/placeholder_name.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <string>

namespace tellvane {

namespace {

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

// All five are at or below ">", which letters, "@" and most of a value are above.
bool html_special(QChar c) {
    return c <= u'>' && (c == u'&' || c == u'<' || c == u'>' || c == u'"' || c == u'\'');
}

// `value` as text in HTML: the five characters that could be read as markup, as entities.
QString escaped_html(QStringView value) {
    QString out;
    out.reserve(value.size() + 16);
    for (const QChar c : value) {
        switch (c.unicode()) {
            case u'&':
                out += QLatin1String("&amp;");
                break;
            case u'<':
                out += QLatin1String("&lt;");
                break;
            case u'>':
                out += QLatin1String("&gt;");
                break;
            case u'"':
                out += QLatin1String("&quot;");
                break;
            case u'\'':
                out += QLatin1String("&#39;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Where the markup of a template stands: every tag, comment and declaration, the content of
// script and style elements (read as text up to their own end tag), and the quoted attribute
// values of start tags, which a placeholder may fill without changing anything around them.
class TemplateMarkup : public HtmlHandler {
  public:
    struct QuotedValue {
        QString element;
        QString attribute;
        QChar quote;
        HtmlSpan span;  // between the quotes
    };

    explicit TemplateMarkup(QStringView text) : text_(text) {}

    void start_tag(const QString& name, const HtmlAttributes& attributes,
                   bool self_closing) override {
        if (!self_closing && (name == u"script" || name == u"style"))
            raw_from_ = attributes.tag_span.end;
        for (const auto* list : {&attributes.items(), &attributes.replaced()})
            for (const HtmlAttribute& a : *list)
                add_quoted_value(name, a);
    }
    void end_tag(const QString&) override {}
    void text(const QString&) override {}
    void markup(HtmlSpan span) override {
        if (raw_from_ >= 0 && span.begin >= raw_from_) {
            spans.push_back({raw_from_, span.begin});
            raw_from_ = -1;
        }
        spans.push_back(span);
    }
    void finish() {
        if (raw_from_ >= 0)
            spans.push_back({raw_from_, text_.size()});
        // The earlier values of a repeated attribute came last; placeholders are matched to
        // values in document order.
        std::sort(quoted.begin(), quoted.end(), [](const QuotedValue& a, const QuotedValue& b) {
            return a.span.begin < b.span.begin;
        });
    }

    std::vector<HtmlSpan> spans;  // in document order, none overlapping
    std::vector<QuotedValue> quoted;

  private:
    // The attribute as written: its name, "=" between optional white space, then the value.
    void add_quoted_value(const QString& element, const HtmlAttribute& a) {
        if (!a.value)
            return;
        qsizetype i = a.span.begin + a.name.size();
        auto skip_space = [&] {
            while (i < a.span.end && text_[i].isSpace())
                ++i;
        };
        skip_space();
        if (i >= a.span.end || text_[i] != u'=')
            return;
        ++i;
        skip_space();
        if (i >= a.span.end || (text_[i] != u'"' && text_[i] != u'\''))
            return;
        quoted.push_back({element, a.name, text_[i], {i + 1, a.span.end - 1}});
    }

    QStringView text_;
    qsizetype raw_from_ = -1;
};

const QRegularExpression& active_pattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(<\s*(script|iframe|object|embed|form)\b|\bon\w+\s*=|javascript\s*:)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

}  // namespace

bool markup_column(const QString& name) {
    return name.endsWith(QLatin1String("_html"));
}

Template::Template(const QString& text)
    : text_(text),
      blank_(text.trimmed().isEmpty()),
      active_(active_pattern().match(text).hasMatch() || active_markup(text).has_value()) {
    const QStringView view(text_);
    QString literal;
    QHash<QString, int> name_index;
    qsizetype run = 0;
    qsizetype literal_at = 0;
    auto flush = [&](qsizetype end) {
        literal += view.sliced(run, end - run);
        if (!literal.isEmpty())
            pieces_.push_back({literal, false, utf8_bytes(literal), literal_at});
        literal.clear();
    };
    for (qsizetype pos = view.indexOf(u'$'); pos >= 0; pos = view.indexOf(u'$', run)) {
        if (pos + 1 < view.size() && view[pos + 1] == u'$') {
            literal += view.sliced(run, pos + 1 - run);
            run = pos + 2;
            continue;
        }
        const bool braced = pos + 1 < view.size() && view[pos + 1] == u'{';
        const QStringView name = identifier_at(view, pos + (braced ? 2 : 1));
        const qsizetype end = pos + (braced ? 2 : 1) + name.size();
        if (name.isEmpty() || (braced && (end >= view.size() || view[end] != u'}'))) {
            flush(pos);
            malformed_ = malformed_message(view, pos);
            return;
        }
        flush(pos);
        pieces_.push_back({name.toString(), true, {}, pos});
        const auto known = name_index.constFind(pieces_.back().text);
        if (known != name_index.cend()) {
            pieces_.back().name = *known;
        } else {
            pieces_.back().name = static_cast<int>(names_.size());
            name_index.insert(pieces_.back().text, pieces_.back().name);
            names_.push_back(pieces_.back().text);
            markup_.push_back(markup_column(pieces_.back().text));
        }
        run = braced ? end + 1 : end;
        literal_at = run;
    }
    flush(view.size());
    find_placeholders_in_text();
}

void Template::find_placeholders_in_text() {
    TemplateMarkup markup(text_);
    HtmlTokenizer tokenizer(markup);
    tokenizer.feed(text_);
    tokenizer.close();
    markup.finish();
    auto span = markup.spans.begin();
    auto value = markup.quoted.begin();
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        Piece& piece = pieces_[i];
        if (!piece.placeholder)
            continue;
        while (span != markup.spans.end() && span->end <= piece.at)
            ++span;
        const bool in_markup = span != markup.spans.end() && span->begin <= piece.at;
        piece.in_text = !in_markup && (piece.at == 0 || text_[piece.at - 1] != u'<');
        while (value != markup.quoted.end() && value->span.end <= piece.at)
            ++value;
        if (in_markup && value != markup.quoted.end() && value->span.begin <= piece.at) {
            const auto index = std::size_t(value - markup.quoted.begin());
            if (quoted_.empty() || quoted_.back().source != index)
                quoted_.push_back({value->element, value->attribute, value->quote, index, i, {}});
            piece.quoted = static_cast<int>(quoted_.size()) - 1;
        }
    }
    // Each quoted value as pieces of its own: the literal text around its placeholders, with
    // "$$" already one "$", and the placeholders. The pieces are read from the one before the
    // slot's first placeholder, so every piece is looked at about once however many slots.
    for (QuotedSlot& slot : quoted_) {
        const HtmlSpan within = markup.quoted[slot.source].span;
        for (std::size_t i = slot.first_piece > 0 ? slot.first_piece - 1 : 0;
             i < pieces_.size() && pieces_[i].at < within.end; ++i) {
            const qsizetype begin = pieces_[i].at;
            const qsizetype end = i + 1 < pieces_.size() ? pieces_[i + 1].at : text_.size();
            if (end <= within.begin || begin >= within.end)
                continue;
            if (pieces_[i].placeholder) {
                slot.parts.push_back({{}, pieces_[i].name});
                continue;
            }
            QString literal = text_.mid(std::max(begin, within.begin),
                                        std::min(end, within.end) - std::max(begin, within.begin));
            literal.replace(QStringLiteral("$$"), QStringLiteral("$"));
            slot.parts.push_back({literal, -1});
        }
    }
}

std::vector<QStringView> Template::inserted(const Fields& values, const Filling& how,
                                            std::vector<QString>& escaped) const {
    std::vector<QStringView> found;
    found.reserve(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const QString* value =
            how.subject && names_[i] == u"subject" ? how.subject : values.find_value(names_[i]);
        QStringView view = value ? QStringView(*value) : QStringView();
        if (how.html && !markup_[i] &&
            std::any_of(view.begin(), view.end(), [](QChar c) { return html_special(c); })) {
            // Sized once for every name, so the views into it never move; most rows escape
            // nothing and allocate nothing for it.
            if (escaped.empty())
                escaped.reserve(names_.size());
            escaped.push_back(escaped_html(view));
            view = escaped.back();
        }
        found.push_back(view);
    }
    return found;
}

bool Template::uses(const QString& name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

QString Template::check(const Fields& values) const {
    // Names in order of first appearance: the first one missing is the first placeholder that
    // cannot be filled.
    for (const QString& name : names_)
        if (!values.contains(name))
            return QStringLiteral("Brak kolumny w CSV: '%1'").arg(name);
    return malformed_;
}

QByteArray Template::fill(const Fields& values, const Filling& how) const {
    // Views only: rows are filled on several threads at once, and copying the shared pieces
    // would make them all count references on the same memory. The result is sized exactly
    // once, as a campaign keeps tens of thousands of these bodies at a time; a body over the
    // limit is refused as soon as its size passes it, before anything is allocated. Each value
    // is turned into UTF-8 once, however often the template names it.
    std::vector<QString> escaped;
    const std::vector<QStringView> found = inserted(values, how, escaped);
    std::vector<qsizetype> starts(found.size() + 1, 0);
    for (std::size_t i = 0; i < found.size(); ++i) {
        starts[i + 1] = starts[i] + utf8_size(found[i]);
        if (starts[i + 1] > MAX_BODY_BYTES)
            throw ValidationError(BODY_TOO_LARGE_MESSAGE);
    }
    qsizetype size = 0;
    for (const Piece& piece : pieces_) {
        size += piece.placeholder
                    ? starts[std::size_t(piece.name) + 1] - starts[std::size_t(piece.name)]
                    : piece.utf8.size();
        if (size > MAX_BODY_BYTES)
            throw ValidationError(BODY_TOO_LARGE_MESSAGE);
    }
    std::string utf8(static_cast<std::size_t>(starts.back()), '\0');
    for (std::size_t i = 0; i < found.size(); ++i)
        write_utf8(utf8.data() + starts[i], found[i]);
    QByteArray result(size, Qt::Uninitialized);
    char* out = result.data();
    for (const Piece& piece : pieces_) {
        const char* from = piece.utf8.constData();
        qsizetype length = piece.utf8.size();
        if (piece.placeholder) {
            from = utf8.data() + starts[std::size_t(piece.name)];
            length = starts[std::size_t(piece.name) + 1] - starts[std::size_t(piece.name)];
        }
        std::memcpy(out, from, static_cast<size_t>(length));
        out += length;
    }
    return result;
}

std::optional<QString> Template::active_column(const Fields& values, const Filling& how) const {
    // The markup of the filled text is the template's own unless a value in plain text brings a
    // "<", a value in a quoted attribute brings that quote, or a value stands anywhere else in
    // markup; only then is the whole text read again. Otherwise only the attribute values that
    // placeholders fill can have changed, and each is judged on its own. An escaped value
    // brings neither, but may still make an attribute a link to a script.
    std::vector<QString> escaped;
    const std::vector<QStringView> looked_up = inserted(values, how, escaped);
    auto value_of = [&](const Piece& p) { return looked_up[std::size_t(p.name)]; };
    std::vector<bool> filled(quoted_.size(), false);
    bool markup_may_change = false;
    for (const Piece& p : pieces_) {
        if (!p.placeholder)
            continue;
        const QStringView value = value_of(p);
        if (p.in_text) {
            markup_may_change = markup_may_change || value.contains(u'<');
        } else if (p.quoted >= 0 && !value.contains(quoted_[std::size_t(p.quoted)].quote)) {
            filled[std::size_t(p.quoted)] = true;
        } else {
            markup_may_change = true;
        }
    }
    if (!markup_may_change) {
        for (std::size_t i = 0; i < quoted_.size(); ++i) {
            if (!filled[i])
                continue;
            const QuotedSlot& slot = quoted_[i];
            QString raw;
            // The first value that put something into the attribute, or else the first one.
            const QString* culprit = nullptr;
            bool culprit_filled = false;
            for (const auto& [text, name] : slot.parts) {
                const QStringView part = name >= 0 ? looked_up[std::size_t(name)] : text;
                if (name >= 0 && (!culprit || (!culprit_filled && !part.isEmpty()))) {
                    culprit = &names_[std::size_t(name)];
                    culprit_filled = !part.isEmpty();
                }
                raw += part;
            }
            if (culprit && active_attribute(slot.element, slot.attribute,
                                            decode_character_references(raw, true)))
                return *culprit;
        }
        return std::nullopt;
    }
    struct Placed {
        const QString* name;
        HtmlSpan span;
    };
    std::vector<Placed> placed;
    QString body;
    for (const Piece& piece : pieces_) {
        if (!piece.placeholder) {
            body += piece.text;
            continue;
        }
        const qsizetype begin = body.size();
        body += value_of(piece);
        placed.push_back({&piece.text, {begin, body.size()}});
    }
    const std::optional<HtmlSpan> found = active_markup(body);
    if (!found || placed.empty())
        return std::nullopt;
    // The value inside the offending markup (an empty one counts where it stands), else the
    // nearest one before it, which opened the markup that the template then finished.
    for (const Placed& p : placed)
        if (p.span.begin < found->end &&
            (p.span.end > found->begin ||
             (p.span.begin == p.span.end && p.span.begin >= found->begin)))
            return *p.name;
    for (auto p = placed.rbegin(); p != placed.rend(); ++p)
        if (p->span.end <= found->begin)
            return *p->name;
    return *placed.front().name;
}

QString read_template_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Nie można otworzyć pliku szablonu."));
    if (file.size() > MAX_TEMPLATE_BYTES)
        throw ValidationError(QStringLiteral("Szablon przekracza 2 MB."));
    const QByteArray data = file.read(MAX_TEMPLATE_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Nie można odczytać pliku szablonu."));
    if (data.size() > MAX_TEMPLATE_BYTES)
        throw ValidationError(QStringLiteral("Szablon przekracza 2 MB."));
    QByteArrayView bytes(data);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw ValidationError(QStringLiteral("Zapisz szablon w kodowaniu UTF-8."));
    return text;
}

}  // namespace tellvane
