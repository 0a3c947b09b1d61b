#include "message/html_tokenizer.h"

#include "message/html_entities.h"

#include <algorithm>
#include <string>

namespace tellvane {

namespace {

bool is_space(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\f' || u == '\r';
}

bool is_ascii_letter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool is_ascii_alnum(QChar c) {
    const char16_t u = c.unicode();
    return is_ascii_letter(c) || (u >= '0' && u <= '9');
}

// Markup names are ASCII-case-insensitive only; a Unicode lower-casing would merge names that
// browsers keep apart.
QString ascii_lower(QStringView text) {
    QString out(text.size(), Qt::Uninitialized);
    QChar* o = out.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        *o++ = (u >= 'A' && u <= 'Z') ? QChar(u + 32) : c;
    }
    return out;
}

const NamedReference* find_reference(std::string_view name) {
    auto begin = std::begin(NAMED_REFERENCES);
    auto end = std::end(NAMED_REFERENCES);
    auto it = std::lower_bound(
        begin, end, name, [](const NamedReference& r, std::string_view n) { return r.name < n; });
    return it != end && it->name == name ? it : nullptr;
}

// What a numeric reference stands for once the code points no document may carry have been
// replaced the way browsers replace them.
char32_t numeric_reference_value(char32_t value) {
    // The C1 range is read as Windows-1252, because that is what such documents meant.
    static constexpr char16_t C1[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F)
        return C1[value - 0x80];
    return value;
}

// Decodes the numeric reference starting at raw[i] == '&' (with raw[i + 1] == '#'); returns the
// index after it, or `i` when no digits follow and the text is not a reference at all.
qsizetype numeric_reference(QStringView raw, qsizetype i, QString& out) {
    const qsizetype n = raw.size();
    qsizetype k = i + 2;
    bool hex = false;
    if (k < n && (raw[k] == u'x' || raw[k] == u'X')) {
        hex = true;
        ++k;
    }
    const qsizetype digits = k;
    char32_t value = 0;
    for (; k < n; ++k) {
        const char16_t u = raw[k].unicode();
        int digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (hex && u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (hex && u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else
            break;
        // Anything past the Unicode range is replaced anyway; stop growing before it overflows.
        if (value <= 0x10FFFF)
            value = value * (hex ? 16 : 10) + digit;
    }
    if (k == digits)
        return i;
    if (k < n && raw[k] == u';')
        ++k;
    const char32_t cp = numeric_reference_value(value);
    if (QChar::requiresSurrogates(cp)) {
        out += QChar(QChar::highSurrogate(cp));
        out += QChar(QChar::lowSurrogate(cp));
    } else {
        out += QChar(char16_t(cp));
    }
    return k;
}

// Decodes the named reference starting at raw[i] == '&'; returns the index after it, or `i`.
qsizetype named_reference(QStringView raw, qsizetype i, bool in_attribute, QString& out) {
    const qsizetype n = raw.size();
    const qsizetype start = i + 1;
    qsizetype k = start;
    std::string name;
    while (k < n && qsizetype(name.size()) < qsizetype(LONGEST_REFERENCE_NAME) &&
           is_ascii_alnum(raw[k])) {
        name += char(raw[k].unicode());
        ++k;
    }
    if (name.empty())
        return i;
    if (k < n && raw[k] == u';') {
        if (const NamedReference* ref = find_reference(name + ';')) {
            out += QStringView(ref->value);
            return k + 1;
        }
    }
    // Without the ';' only the legacy names count, and the longest one wins ("&notit" is "¬it").
    for (std::size_t len = name.size(); len > 0; --len) {
        const NamedReference* ref = find_reference(std::string_view(name).substr(0, len));
        if (!ref)
            continue;
        const qsizetype next = start + qsizetype(len);
        if (in_attribute && next < n && (is_ascii_alnum(raw[next]) || raw[next] == u'='))
            return i;
        out += QStringView(ref->value);
        return next;
    }
    return i;
}

}  // namespace

namespace {

// Up to this many attributes a plain search beats building a hash.
constexpr std::size_t LINEAR_ATTRIBUTES = 8;

}  // namespace

const HtmlAttribute* HtmlAttributes::find(const QString& name) const {
    if (!index_.isEmpty()) {
        const auto found = index_.constFind(name);
        return found == index_.cend() ? nullptr : &items_[*found];
    }
    for (const auto& a : items_)
        if (a.name == name)
            return &a;
    return nullptr;
}

QString HtmlAttributes::value(const QString& name, const QString& fallback) const {
    const HtmlAttribute* a = find(name);
    return a && a->value ? *a->value : fallback;
}

void HtmlAttributes::set(const QString& name, std::optional<QString> value, HtmlSpan span) {
    if (const HtmlAttribute* found = find(name)) {
        HtmlAttribute& a = items_[static_cast<std::size_t>(found - items_.data())];
        replaced_.push_back(a);
        a.value = std::move(value);
        a.span = span;
        return;
    }
    items_.push_back({name, std::move(value), span});
    if (!index_.isEmpty()) {
        index_.insert(name, items_.size() - 1);
    } else if (items_.size() > LINEAR_ATTRIBUTES) {
        for (std::size_t i = 0; i < items_.size(); ++i)
            index_.insert(items_[i].name, i);
    }
}

QString decode_character_references(QStringView raw, bool in_attribute) {
    if (!raw.contains(u'&'))
        return raw.toString();
    QString out;
    out.reserve(raw.size());
    const qsizetype n = raw.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype amp = raw.indexOf(u'&', i);
        if (amp < 0) {
            out += raw.mid(i);
            break;
        }
        out += raw.mid(i, amp - i);
        qsizetype next = amp;
        if (amp + 1 < n && raw[amp + 1] == u'#')
            next = numeric_reference(raw, amp, out);
        else
            next = named_reference(raw, amp, in_attribute, out);
        if (next == amp) {
            out += u'&';
            next = amp + 1;
        }
        i = next;
    }
    return out;
}

void HtmlTokenizer::feed(QStringView chunk) {
    buffer_ += chunk;
    run(false);
}

void HtmlTokenizer::close() {
    run(true);
    flush_text();
    consumed_ += buffer_.size();
    buffer_.clear();
    raw_tag_.clear();
    unfinished_at_ = unfinished_until_ = -1;
}

void HtmlTokenizer::flush_text() {
    if (pending_text_.isEmpty())
        return;
    const QString text = decode_character_references(pending_text_, false);
    pending_text_.clear();
    handler_.text(text);
}

void HtmlTokenizer::run(bool at_end) {
    qsizetype pos = 0;
    while (pos < buffer_.size()) {
        if (!raw_tag_.isEmpty()) {
            if (raw_text(pos, at_end) == Step::NeedMore)
                break;
            continue;
        }
        const qsizetype lt = buffer_.indexOf(u'<', pos);
        if (lt < 0) {
            pending_text_ += QStringView(buffer_).mid(pos);
            pos = buffer_.size();
            break;
        }
        pending_text_ += QStringView(buffer_).mid(pos, lt - pos);
        pos = lt;
        const Step step = markup(pos, at_end);
        if (step == Step::NeedMore)
            break;
        if (step == Step::Literal) {
            pending_text_ += u'<';
            pos = lt + 1;
        } else {
            // A comment, doctype or processing instruction ends the text before it as a tag
            // does (tags have flushed already), so white space on its two sides is not one run.
            flush_text();
            handler_.markup({consumed_ + lt, consumed_ + pos});
        }
    }
    buffer_.remove(0, pos);
    consumed_ += pos;
}

// Markup that the text so far leaves open: wait for more, or drop it at the end of the
// document.
HtmlTokenizer::Step HtmlTokenizer::unfinished(qsizetype& pos, bool at_end) {
    if (!at_end) {
        unfinished_at_ = consumed_ + pos;
        unfinished_until_ = consumed_ + buffer_.size();
        return Step::NeedMore;
    }
    pos = buffer_.size();
    return Step::Done;
}

HtmlTokenizer::Step HtmlTokenizer::markup(qsizetype& pos, bool at_end) {
    const QStringView b(buffer_);
    const qsizetype n = b.size();
    auto incomplete = [&] { return unfinished(pos, at_end); };
    // Found unfinished before, and nothing came after it: reading it again would only find
    // that once more, which for a tag of many attributes is the whole cost of the document.
    if (at_end && consumed_ + pos == unfinished_at_ && consumed_ + n == unfinished_until_) {
        pos = n;
        return Step::Done;
    }
    if (pos + 1 >= n)
        return at_end ? Step::Literal : Step::NeedMore;
    const QChar c = b[pos + 1];
    if (is_ascii_letter(c))
        return tag(pos, at_end);
    if (c == u'/') {
        if (pos + 2 >= n)
            return at_end ? Step::Literal : Step::NeedMore;
        if (is_ascii_letter(b[pos + 2]))
            return end_tag(pos, at_end);
        if (b[pos + 2] == u'>') {
            pos += 3;
            return Step::Done;
        }
    } else if (c == u'!') {
        const QStringView open = u"<!--";
        if (!at_end && n - pos < open.size() && open.startsWith(b.mid(pos)))
            return Step::NeedMore;
        if (b.mid(pos).startsWith(open)) {
            const qsizetype body = pos + open.size();
            if (!at_end && (body >= n || (body + 1 >= n && b[body] == u'-')))
                return Step::NeedMore;
            // "<!-->" and "<!--->" are complete, empty comments.
            if (body < n && b[body] == u'>') {
                pos = body + 1;
                return Step::Done;
            }
            if (body + 1 < n && b[body] == u'-' && b[body + 1] == u'>') {
                pos = body + 2;
                return Step::Done;
            }
            for (qsizetype k = b.indexOf(u"--", body); k >= 0; k = b.indexOf(u"--", k + 1)) {
                if (k + 2 < n && b[k + 2] == u'>') {
                    pos = k + 3;
                    return Step::Done;
                }
                if (k + 3 < n && b[k + 2] == u'!' && b[k + 3] == u'>') {
                    pos = k + 4;
                    return Step::Done;
                }
            }
            return incomplete();
        }
    } else if (c != u'?') {
        return Step::Literal;
    }
    // Doctypes, processing instructions and other declarations run to the next '>'.
    const qsizetype close = b.indexOf(u'>', pos + 2);
    if (close < 0)
        return incomplete();
    pos = close + 1;
    return Step::Done;
}

namespace {

enum class Parse { Done, Incomplete };

// Reads attributes from b[i] up to and including the closing '>'.
// `base` is where b[0] stands in the whole document.
Parse tag_body(QStringView b, qsizetype base, qsizetype& i, HtmlAttributes& attributes,
               bool& self_closing) {
    const qsizetype n = b.size();
    for (;;) {
        if (i >= n)
            return Parse::Incomplete;
        const QChar c = b[i];
        if (c == u'>') {
            ++i;
            return Parse::Done;
        }
        if (c == u'/') {
            if (i + 1 >= n)
                return Parse::Incomplete;
            if (b[i + 1] == u'>') {
                self_closing = true;
                i += 2;
                return Parse::Done;
            }
            ++i;
            continue;
        }
        if (is_space(c)) {
            ++i;
            continue;
        }
        // A name may begin with '=' ("<p =x>"), so the first character is taken as it is.
        const qsizetype name_start = i++;
        while (i < n && !is_space(b[i]) && b[i] != u'/' && b[i] != u'>' && b[i] != u'=')
            ++i;
        if (i >= n)
            return Parse::Incomplete;
        const QString name = ascii_lower(b.mid(name_start, i - name_start));
        qsizetype j = i;
        while (j < n && is_space(b[j]))
            ++j;
        if (j >= n)
            return Parse::Incomplete;
        if (b[j] != u'=') {
            attributes.set(name, std::nullopt, {base + name_start, base + i});
            i = j;
            continue;
        }
        ++j;
        while (j < n && is_space(b[j]))
            ++j;
        if (j >= n)
            return Parse::Incomplete;
        QStringView value;
        if (b[j] == u'"' || b[j] == u'\'') {
            const qsizetype end = b.indexOf(b[j], j + 1);
            if (end < 0)
                return Parse::Incomplete;
            value = b.mid(j + 1, end - j - 1);
            i = end + 1;
        } else {
            const qsizetype start = j;
            while (j < n && !is_space(b[j]) && b[j] != u'>')
                ++j;
            if (j >= n)
                return Parse::Incomplete;
            value = b.mid(start, j - start);
            i = j;
        }
        attributes.set(name, decode_character_references(value, true),
                       {base + name_start, base + i});
    }
}

qsizetype tag_name_end(QStringView b, qsizetype i) {
    while (i < b.size() && !is_space(b[i]) && b[i] != u'/' && b[i] != u'>')
        ++i;
    return i;
}

}  // namespace

HtmlTokenizer::Step HtmlTokenizer::tag(qsizetype& pos, bool at_end) {
    const QStringView b(buffer_);
    qsizetype i = tag_name_end(b, pos + 1);
    const QString name = ascii_lower(b.mid(pos + 1, i - pos - 1));
    HtmlAttributes attributes;
    bool self_closing = false;
    if (tag_body(b, consumed_, i, attributes, self_closing) == Parse::Incomplete)
        return unfinished(pos, at_end);
    attributes.tag_span = {consumed_ + pos, consumed_ + i};
    pos = i;
    flush_text();
    handler_.start_tag(name, attributes, self_closing);
    // A self-closed script has no content; anything after it is ordinary markup again.
    if (!self_closing && (name == u"script" || name == u"style"))
        raw_tag_ = name;
    return Step::Done;
}

HtmlTokenizer::Step HtmlTokenizer::end_tag(qsizetype& pos, bool at_end) {
    const QStringView b(buffer_);
    qsizetype i = tag_name_end(b, pos + 2);
    const QString name = ascii_lower(b.mid(pos + 2, i - pos - 2));
    HtmlAttributes ignored;
    bool self_closing = false;
    if (tag_body(b, consumed_, i, ignored, self_closing) == Parse::Incomplete)
        return unfinished(pos, at_end);
    pos = i;
    flush_text();
    handler_.end_tag(name);
    return Step::Done;
}

// Inside script and style nothing is markup until their own end tag.
HtmlTokenizer::Step HtmlTokenizer::raw_text(qsizetype& pos, bool at_end) {
    const QStringView b(buffer_);
    const qsizetype n = b.size();
    qsizetype end = -1;
    for (qsizetype k = b.indexOf(u"</", pos); k >= 0; k = b.indexOf(u"</", k + 2)) {
        const qsizetype after = k + 2 + raw_tag_.size();
        if (after >= n) {
            if (!at_end)
                return Step::NeedMore;
            break;
        }
        if (ascii_lower(b.mid(k + 2, raw_tag_.size())) == raw_tag_ &&
            (is_space(b[after]) || b[after] == u'/' || b[after] == u'>')) {
            end = k;
            break;
        }
    }
    if (end < 0 && !at_end)
        return Step::NeedMore;
    if (end < 0)
        end = n;
    if (end > pos)
        handler_.text(b.mid(pos, end - pos).toString());
    pos = end;
    raw_tag_.clear();
    return Step::Done;
}

}  // namespace tellvane
