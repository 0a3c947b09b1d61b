/*
 * Pulls tokens straight from UTF-8 bytes in memory, taking a strict subset of XML and calling
 * give_up(), which does not return, at what lies outside it. Construction reads the prolog and the
 * root's start tag, so a new document reader already stands on the root; next() then moves token
 * by token, and next_child(), skip() and element_text() loop over it. Names, values and text are
 * views of the input unless they needed decoding, so the bytes must outlive the reader. open_ and
 * namespaces_ grow and shrink together as elements open and close.
 */
#include "lists/plain_xml.h"

#include <cstring>

namespace tellvane {

namespace {

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool name_char(char c) {
    return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Where an attribute's value starts, `p` standing just after its name: white space, "=", white
// space and the opening quote, which `quote` is given. Null when they are not all before `end`.
const char* value_start(const char* p, const char* end, char& quote) {
    while (p < end && space(*p))
        ++p;
    if (p == end || *p != '=')
        return nullptr;
    ++p;
    while (p < end && space(*p))
        ++p;
    if (p == end || (*p != '"' && *p != '\''))
        return nullptr;
    quote = *p;
    return p + 1;
}

// The bytes character data can hold as they are, in one table: this is the inner loop.
struct PlainBytes {
    // Indexed by byte. False does not mean forbidden: it sends the byte to the slower branches of
    // read_text() and read_start_tag(), which check it, decode it or give up.
    bool text[256] = {};
    bool value[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 0x80; ++c)
            text[c] = value[c] = true;
        text['<'] = text['&'] = text['>'] = text[']'] = false;
        value['<'] = value['&'] = value['"'] = value['\''] = false;
        // Plain in text but not in values, where XML turns a raw newline or tab into a space.
        text['\n'] = text['\t'] = true;
    }
};
constexpr PlainBytes PLAIN;

bool plain_text(char c) {
    return PLAIN.text[static_cast<unsigned char>(c)];
}

bool plain_value(char c) {
    return PLAIN.value[static_cast<unsigned char>(c)];
}

// The code has passed referenced(), so it is no surrogate and at most 0x10FFFF. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The character a reference stands for, `body` being what stands between "&" and ";"; 0 when
// it is none this reader takes.
char32_t referenced(QByteArrayView body) {
    if (same_name(body, "lt"))
        return '<';
    if (same_name(body, "gt"))
        return '>';
    if (same_name(body, "amp"))
        return '&';
    if (same_name(body, "quot"))
        return '"';
    if (same_name(body, "apos"))
        return '\'';
    if (body.size() < 2 || body[0] != '#')
        return 0;
    // "#65" and "#x41" both give 65. A capital "X" is taken for a decimal digit and refused.
    const bool hex = body[1] == 'x';
    const QByteArrayView digits = body.sliced(hex ? 2 : 1);
    // Eight digits cannot overflow the 32 bits of the code, the largest being 0xFFFFFFFF, so the
    // range test below sees the true value.
    if (digits.isEmpty() || digits.size() > 8)
        return 0;
    char32_t code = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return 0;
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    // Characters XML allows, less the controls a spreadsheet has no use for.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) ||
                         (code >= 0x10000 && code <= 0x10FFFF);
    return allowed ? code : 0;
}

}  // namespace

PlainXml::PlainXml(QByteArrayView xml)
    : begin_(xml.data()), p_(xml.data()), end_(xml.data() + xml.size()) {
    read_prolog();
}

// Reads a run: the bytes between two offsets of the outer document, holding siblings whose parent
// began before it. open_ starts empty, so an unmatched end tag is the parent's and ends the run.
// Inherited declarations get depth 0, which is never greater than open_.size(), so they are not
// popped.
PlainXml::PlainXml(const PlainXml& outer, qsizetype from, qsizetype to)
    : begin_(outer.begin_),
      p_(outer.begin_ + from),
      end_(outer.begin_ + to),
      run_(true),
      token_(characters),
      namespaces_(outer.namespaces_) {
    // The outer declarations stay in scope for the whole run.
    for (Namespace& declared : namespaces_)
        declared.depth = 0;
}

// Jumps forward from a start tag that was just read. The element stays open, so its end tag must
// still come at or after the offset, and the bytes jumped over are not checked here. A self-closed
// element has no content to jump, hence the refusal while its end is pending.
void PlainXml::resume(qsizetype offset) {
    if (token_ != start_element || pending_end_ || offset < this->offset() ||
        begin_ + offset > end_)
        give_up();
    p_ = begin_ + offset;
    token_ = characters;
}

// A byte-order mark, an XML declaration that says UTF-8 if it names an encoding, white space,
// and the root element.
void PlainXml::read_prolog() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
        p_ += 3;
    if (end_ - p_ >= 6 && std::memcmp(p_, "<?xml", 5) == 0 && space(p_[5])) {
        const qsizetype close_at = QByteArrayView(p_, end_ - p_).indexOf("?>");
        if (close_at < 0)
            give_up();
        const char* const close = p_ + close_at;
        // version, then encoding and standalone if they are there, in that order.
        int next_allowed = 0;
        for (const char* p = p_ + 5;;) {
            const char* q = p;
            while (q < close && space(*q))
                ++q;
            if (q == close)
                break;
            if (q == p)
                give_up();
            const char* const key = q;
            while (q < close && name_char(*q))
                ++q;
            const QByteArrayView name(key, q - key);
            const int index = same_name(name, "version")      ? 0
                              : same_name(name, "encoding")   ? 1
                              : same_name(name, "standalone") ? 2
                                                              : -1;
            // An unknown name has index -1 and fails here, as do repeats and a wrong order: after
            // standalone next_allowed is 3, so an encoding with index 1 is refused.
            if (index < next_allowed || (next_allowed == 0 && index != 0))
                give_up();
            char quote = 0;
            const char* const value = value_start(q, close, quote);
            if (!value)
                give_up();
            q = value;
            while (q < close && *q != quote)
                ++q;
            if (q == close)
                give_up();
            const QByteArrayView v(value, q - value);
            const bool good = index == 0   ? same_name(v, "1.0")
                              : index == 1 ? v.compare("UTF-8", Qt::CaseInsensitive) == 0
                                           : same_name(v, "yes") || same_name(v, "no");
            if (!good)
                give_up();
            next_allowed = index + 1;
            p = q + 1;
        }
        if (next_allowed == 0)
            give_up();
        p_ = close + 2;
    }
    while (p_ < end_ && space(*p_))
        ++p_;
    if (end_ - p_ < 2 || *p_ != '<' || !name_start(p_[1]))
        give_up();
    read_start_tag();
}

PlainXml::Token PlainXml::next() {
    // A tag such as `<a/>` gives two tokens: its start came from read_start_tag(), and its end is
    // supplied here without moving p_. This is tested first because such a tag may be the last
    // thing in the input.
    if (pending_end_) {
        pending_end_ = false;
        open_.pop_back();
        // A declaration made at depth n goes once fewer than n elements are open. resolved_ may
        // still hold it, so that cache is emptied too.
        while (!namespaces_.empty() && namespaces_.back().depth > open_.size()) {
            namespaces_.pop_back();
            resolved_.clear();
        }
        // A run may hold many elements side by side, so an empty open_ does not finish it.
        root_done_ = !run_ && open_.empty();
        return token_ = end_element;
    }
    if (root_done_) {
        while (p_ < end_ && space(*p_))
            ++p_;
        if (p_ != end_)
            give_up();
        return token_ = end_document;
    }
    if (p_ == end_) {
        if (run_ && open_.empty())
            return token_ = end_document;
        give_up();  // cut short
    }
    if (*p_ != '<') {
        read_text();
        return token_ = characters;
    }
    if (end_ - p_ < 2)
        give_up();
    if (p_[1] == '/') {
        if (run_ && open_.empty())
            return token_ = end_document;  // the end of the element the run is part of
        read_end_tag();
        return token_ = end_element;
    }
    if (!name_start(p_[1]))
        give_up();  // comments, CDATA, processing instructions
    read_start_tag();
    return token_ = start_element;
}

// Returns the position after a name and splits it at the colon: "table:name" gives the prefix
// "table" and the local name "name". Without a colon the prefix is a null view, which callers test
// with isNull().
const char* PlainXml::name_end(const char* p, QByteArrayView& prefix, QByteArrayView& local) const {
    const char* const start = p;
    if (p == end_ || !name_start(*p))
        give_up();
    while (p < end_ && name_char(*p))
        ++p;
    if (p < end_ && *p == ':') {
        prefix = QByteArrayView(start, p - start);
        const char* const second = ++p;
        if (p == end_ || !name_start(*p))
            give_up();
        while (p < end_ && name_char(*p))
            ++p;
        local = QByteArrayView(second, p - second);
    } else {
        prefix = {};
        local = QByteArrayView(start, p - start);
    }
    if (p == end_ || *p == ':')
        give_up();
    return p;
}

// Checks the reference without decoding it, so that decoded() can later count on finding the ";"
// and a valid body.
const char* PlainXml::reference_end(const char* p) const {
    const char* q = p + 1;
    // The bound keeps a stray "&" from being searched to the end of the part. The longest body
    // accepted, "#x" with eight digits, is ten bytes.
    while (q < end_ && q - p <= 12 && *q != ';')
        ++q;
    if (q == end_ || *q != ';' || !referenced(QByteArrayView(p + 1, q - p - 1)))
        give_up();
    return q + 1;
}

// Past one well-formed UTF-8 sequence of a character XML allows; no C1 controls either.
const char* PlainXml::utf8_end(const char* p) const {
    // Past the end this gives 0, which no range below admits, so a sequence cut off there is
    // refused without a length test of its own.
    const auto byte = [&](qsizetype i) {
        return p + i < end_ ? static_cast<unsigned char>(p[i]) : 0u;
    };
    const unsigned lead = byte(0);
    const auto follows = [&](qsizetype i, unsigned low = 0x80, unsigned high = 0xBF) {
        const unsigned b = byte(i);
        return b >= low && b <= high;
    };
    // Lead bytes 80 to C1 and F5 to FF match no branch and reach the last give_up(). C2 followed
    // by 80 to 9F is a C1 control.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!follows(1) || (lead == 0xC2 && byte(1) < 0xA0))
            give_up();
        return p + 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 with a second byte below A0 would be an overlong form; ED with one above 9F would
        // encode U+D800 to U+DFFF.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
        if (!follows(1, low, high) || !follows(2))
            give_up();
        if (lead == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE)
            give_up();  // U+FFFE, U+FFFF
        return p + 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        if (!follows(1, low, high) || !follows(2) || !follows(3))
            give_up();
        return p + 4;
    }
    give_up();
}

// A null view means that the prefix is not declared. It cannot mean an empty namespace name, since
// read_start_tag() refuses those for prefixes.
QByteArrayView PlainXml::uri_of(QByteArrayView prefix) const {
    if (same_name(prefix, "xml"))
        return "http://www.w3.org/XML/1998/namespace";
    // A document declares its namespaces once, on the root, and names a few of them on every
    // element: those few are looked up once.
    for (const Namespace& known : resolved_)
        if (same_name(known.prefix, prefix))
            return known.uri;
    // From the innermost outwards, so that an inner declaration hides an outer one of the same
    // prefix. The result is cached, so code that adds or removes a declaration must clear
    // resolved_.
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it)
        if (same_name(it->prefix, prefix)) {
            resolved_.push_back(*it);
            return it->uri;
        }
    return {};
}

// Works on a local position and moves p_ once the tag has passed. The attribute list and the
// decoded values are cleared here, so a caller must copy a value it needs beyond the next start
// tag.
void PlainXml::read_start_tag() {
    const char* p = p_ + 1;
    const char* const qname = p;
    QByteArrayView prefix;
    p = name_end(p, prefix, local_);
    const QByteArrayView name(qname, p - qname);
    attributes_.clear();
    values_.clear();
    declares_ = false;
    const std::size_t depth = open_.size() + 1;
    bool empty = false;
    bool default_declared = false;
    int declarations = 0;
    for (;;) {
        const char* const before = p;
        while (p < end_ && space(*p))
            ++p;
        if (p == end_)
            give_up();
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            if (end_ - p < 2 || p[1] != '>')
                give_up();
            p += 2;
            empty = true;
            break;
        }
        if (p == before)
            give_up();  // attributes stand apart
        Attribute a;
        p = name_end(p, a.prefix, a.local);
        char quote = 0;
        const char* const value = value_start(p, end_, quote);
        if (!value)
            give_up();
        p = value;
        bool references = false;
        for (;;) {
            if (p == end_)
                give_up();
            const char c = *p;
            if (plain_value(c)) {
                ++p;
            } else if (c == quote) {
                break;
            } else if (c == '"' || c == '\'') {
                ++p;
            } else if (c == '&') {
                p = reference_end(p);
                references = true;
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                p = utf8_end(p);
            } else {
                give_up();  // "<", and white space the value would have normalised
            }
        }
        a.value = QByteArrayView(value, p - value);
        ++p;
        if (references) {
            values_.emplace_back();
            a.value = decoded(a.value.data(), a.value.data() + a.value.size(), values_.back());
        }

        const bool default_declaration = a.prefix.isNull() && same_name(a.local, "xmlns");
        const bool declaration = default_declaration || same_name(a.prefix, "xmlns");
        if (declaration ? ++declarations > MAX_XML_ATTRIBUTES
                        : attributes_.size() == MAX_XML_ATTRIBUTES)
            give_up();  // before they are compared with each other
        if (default_declaration) {
            // The default namespace is not entered in namespaces_: uri_of() is asked about
            // prefixes alone, and unprefixed names are reported by their local name.
            if (default_declared || same_name(a.value, "http://www.w3.org/XML/1998/namespace") ||
                same_name(a.value, "http://www.w3.org/2000/xmlns/"))
                give_up();
            default_declared = true;
            declares_ = true;
        } else if (declaration) {
            if (same_name(a.local, "xml") || same_name(a.local, "xmlns") || a.value.isEmpty() ||
                same_name(a.value, "http://www.w3.org/XML/1998/namespace") ||
                same_name(a.value, "http://www.w3.org/2000/xmlns/"))
                give_up();
            // Declarations of this depth stand at the back and are this tag's own, since an
            // earlier sibling's were popped with it. Redeclaring an outer element's prefix is
            // therefore no clash.
            for (std::size_t i = namespaces_.size(); i > 0 && namespaces_[i - 1].depth == depth;
                 --i)
                if (same_name(namespaces_[i - 1].prefix, a.local))
                    give_up();
            if (references)
                give_up();  // the name must outlive this tag
            namespaces_.push_back({a.local, a.value, depth});
            resolved_.clear();
            declares_ = true;
        } else {
            attributes_.push_back(a);
        }
    }
    // Prefixes are looked up after the whole tag is read, because a declaration may follow its
    // use, as in `<t:a t:b="1" xmlns:t="u">`.
    if (!prefix.isNull() &&
        (same_name(prefix, "xml") || same_name(prefix, "xmlns") || uri_of(prefix).isNull()))
        give_up();
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        const Attribute& a = attributes_[i];
        if (!a.prefix.isNull() && uri_of(a.prefix).isNull())
            give_up();
        // One name twice: the same local name with the same prefix, or with two prefixes of
        // one namespace.
        for (std::size_t j = 0; j < i; ++j) {
            const Attribute& other = attributes_[j];
            // "x" and "t:x" differ, since an unprefixed attribute is in no namespace; "s:x" and
            // "t:x" clash when both prefixes name the same one.
            if (same_name(other.local, a.local) &&
                (a.prefix.isNull() || other.prefix.isNull()
                     ? a.prefix.isNull() && other.prefix.isNull()
                     : same_name(uri_of(a.prefix), uri_of(other.prefix))))
                give_up();
        }
    }
    open_.push_back(name);
    p_ = p;
    pending_end_ = empty;
    token_ = start_element;
}

void PlainXml::read_end_tag() {
    const char* p = p_ + 2;
    const char* const qname = p;
    QByteArrayView prefix;
    p = name_end(p, prefix, local_);
    const QByteArrayView name(qname, p - qname);
    while (p < end_ && space(*p))
        ++p;
    // The end tag must repeat the start tag's name as written; another prefix for the same
    // namespace does not match. open_ is tested for emptiness before back() is used.
    if (p == end_ || *p != '>' || open_.empty() || !same_name(open_.back(), name))
        give_up();
    p_ = p + 1;
    open_.pop_back();
    while (!namespaces_.empty() && namespaces_.back().depth > open_.size()) {
        namespaces_.pop_back();
        resolved_.clear();
    }
    root_done_ = !run_ && open_.empty();
}

// next() calls this in front of a byte other than "<", so the text is never empty. It stays a view
// of the input unless a reference or a carriage return calls for decoding into text_buffer_, which
// the next decoded text overwrites.
void PlainXml::read_text() {
    const char* const start = p_;
    const char* p = p_;
    bool decode = false;
    while (p < end_) {
        const char c = *p;
        if (plain_text(c)) {
            ++p;
        } else if (c == '<') {
            break;
        } else if (c == '&') {
            p = reference_end(p);
            decode = true;
        } else if (c == ']') {
            if (end_ - p >= 3 && p[1] == ']' && p[2] == '>')
                give_up();  // "]]>" may not stand in text
            ++p;
        } else if (c == '>') {
            ++p;
        } else if (c == '\r') {
            decode = true;  // line ends read as "\n"
            ++p;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            p = utf8_end(p);
        } else {
            give_up();
        }
    }
    p_ = p;
    text_ = decode ? decoded(start, p, text_buffer_) : QByteArrayView(start, p - start);
}

// References resolved and, in text, "\r\n" and a lone "\r" as "\n" (values hold no raw "\r").
QByteArrayView PlainXml::decoded(const char* from, const char* to, QByteArray& into) const {
    into.clear();
    // A reference is longer than the character it gives, as "&lt;" is four bytes for one, so the
    // output never outgrows the input's length.
    into.reserve(to - from);
    for (const char* p = from; p < to;) {
        if (*p == '&') {
            const char* const semicolon = static_cast<const char*>(std::memchr(p, ';', to - p));
            append_utf8(into, referenced(QByteArrayView(p + 1, semicolon - p - 1)));
            p = semicolon + 1;
        } else if (*p == '\r') {
            // A raw "\r\n" becomes one newline, while a carriage return written as "&#13;" takes
            // the branch above and stays as it is.
            into += '\n';
            p += p + 1 < to && p[1] == '\n' ? 2 : 1;
        } else {
            into += *p++;
        }
    }
    return into;
}

// Null when the attribute is missing, whereas one present but empty is a non-null view of length
// zero. Prefixes are compared by their namespace, so a document may choose its own.
QByteArrayView PlainXml::attribute(QByteArrayView ns, QByteArrayView local) const {
    for (const Attribute& a : attributes_)
        if (same_name(a.local, local) && !a.prefix.isNull() && same_name(uri_of(a.prefix), ns))
            return a.value;
    return {};
}

// The prefix is not looked at: with "a:x" and "b:x" on one tag, the one written first is returned.
QByteArrayView PlainXml::attribute(QByteArrayView local) const {
    for (const Attribute& a : attributes_)
        if (same_name(a.local, local))
            return a.value;
    return {};
}

// To be called just inside an element, or after its last child was read to the end by skip(),
// element_text() or a loop of its own; with a child still open it goes down into that child. False
// means the parent's end, already consumed, or the end of the input. Text on the way is dropped.
bool PlainXml::next_child() {
    for (;;) {
        switch (next()) {
            case start_element:
                return true;
            case end_element:
            case end_document:
                return false;
            case characters:
                break;
        }
    }
}

// Depth 1 stands for the element whose start tag was just read. Text of nested elements is joined
// in order, so the content `a<b>c</b>d` gives "acd".
void PlainXml::read_to_end(QByteArray* text) {
    for (int depth = 1; depth > 0;) {
        switch (next()) {
            case start_element:
                ++depth;
                break;
            case end_element:
                --depth;
                break;
            case end_document:
                give_up();
            case characters:
                if (text)
                    *text += text_;
                break;
        }
    }
}

void PlainXml::skip() {
    read_to_end(nullptr);
}

// Belongs after the root's end has been returned, and reads on to make sure that nothing but white
// space follows. A run never sets root_done_, so it would give up here.
void PlainXml::finish() {
    if (!root_done_ || next() != end_document)
        give_up();
}

QByteArray PlainXml::element_text() {
    QByteArray text;
    read_to_end(&text);
    return text;
}

}  // namespace tellvane
