/*
 * Screens the values of a few message headers before use, refusing malformed ones and rewriting
 * some into a stricter form. One throwing entry point picks the rule by header name, while two
 * quieter ones report refusal through their return value and share the same scanners. Each scanner
 * walks its list left to right, one bracketed item per turn, and stops at the first fault, so the
 * verdict is that of the earliest bad item. Headers without a rule pass through unchanged.
 */
#include "message/header_values.h"

#include "core/address.h"
#include "core/errors.h"

#include <cstring>

namespace tellvane {

namespace {

// Starts with a colon because the header's name is put in front when it is thrown; two headers
// share it.
const QString MESSAGE_IDS_REFUSED =
    QStringLiteral(": wymagany RFC Message-ID w nawiasach <…>, nie identyfikator Gmail API.");
const QString UNSUBSCRIBE_REFUSED =
    QStringLiteral("List-Unsubscribe: wymagane <https://…> lub <mailto:…>.");
const QString TOKEN_TOO_LONG =
    QStringLiteral(": pojedynczy adres lub identyfikator może mieć najwyżej %1 znaków.")
        .arg(MAX_HEADER_TOKEN);

enum class Scan { ok, malformed, too_long };

bool is_atext(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    // strchr also matches the string's terminating NUL, so 0 is excluded first. The 0x80 bound
    // keeps the narrowing honest: U+0121 cut to a char would be 0x21, "!".
    return u != 0 && u < 0x80 && std::strchr("!#$%&'*+-/=?^_`{|}~", char(u)) != nullptr;
}

// Printable ASCII except the brackets and the backslash.
bool is_dtext(QChar c) {
    const char16_t u = c.unicode();
    return u >= 33 && u <= 126 && u != '[' && u != ']' && u != '\\';
}

// The end of the dot-atom starting at `i`, or -1 when there is none (empty, or a dot at either
// end or twice in a row). Every character is looked at once.
qsizetype dot_atom_end(QStringView s, qsizetype i) {
    // True at the start and after each dot. In "a..b" the second dot breaks the loop while it is
    // still true, giving -1; "a.b@" stops at the "@" with it false, giving that index.
    bool need_atext = true;
    for (; i < s.size(); ++i) {
        if (is_atext(s[i]))
            need_atext = false;
        else if (s[i] == u'.' && !need_atext)
            need_atext = true;
        else
            break;
    }
    return need_atext ? -1 : i;
}

// Accepts one or more <left@right> items separated by spaces only. An empty value is malformed,
// and so is a trailing space, since after it the loop expects another "<".
Scan scan_message_ids(QStringView s) {
    qsizetype i = 0;
    for (;;) {
        const qsizetype start = i;
        if (i >= s.size() || s[i] != u'<')
            return Scan::malformed;
        i = dot_atom_end(s, i + 1);
        if (i < 0 || i >= s.size() || s[i] != u'@')
            return Scan::malformed;
        ++i;
        if (i < s.size() && s[i] == u'[') {
            for (++i; i < s.size() && is_dtext(s[i]);)
                ++i;
            if (i >= s.size() || s[i] != u']')
                return Scan::malformed;
            ++i;
        } else {
            i = dot_atom_end(s, i);
            if (i < 0)
                return Scan::malformed;
        }
        if (i >= s.size() || s[i] != u'>')
            return Scan::malformed;
        ++i;
        // The length counts both brackets: "<a@b>" is 5.
        if (i - start > MAX_HEADER_TOKEN)
            return Scan::too_long;
        if (i == s.size())
            return Scan::ok;
        if (s[i] != u' ')
            return Scan::malformed;
        while (i < s.size() && s[i] == u' ')
            ++i;
    }
}

// Encodes every byte it is given, so callers pass only what needs it: "ł" is C5 82 in UTF-8 and
// becomes "%C5%82".
void percent_encode(QStringView text, QString& out) {
    static const char HEX[] = "0123456789ABCDEF";
    for (const char byte : text.toUtf8()) {
        // Where char is signed, a byte from 0x80 up would give a negative index into HEX.
        const auto u = static_cast<unsigned char>(byte);
        out += u'%';
        out += QChar(HEX[u >> 4]);
        out += QChar(HEX[u & 15]);
    }
}

enum class Unsubscribe { ok, malformed, too_long };

// `out` must come in empty, because its being non-empty is what calls for a separator. On refusal
// it holds a partial list, which callers must discard.
Unsubscribe scan_unsubscribe(QStringView s, QString& out) {
    qsizetype i = 0;
    for (;;) {
        if (i >= s.size() || s[i] != u'<')
            return Unsubscribe::malformed;
        const qsizetype close = s.indexOf(u'>', i + 1);
        if (close < 0)
            return Unsubscribe::malformed;
        const QStringView target = s.sliced(i + 1, close - i - 1);
        // The scheme is matched in lower case only, and its length doubles as the test for a
        // target with nothing after it.
        const qsizetype scheme = target.startsWith(u"https://")  ? 8
                                 : target.startsWith(u"mailto:") ? 7
                                                                 : 0;
        if (scheme == 0 || target.size() == scheme)
            return Unsubscribe::malformed;
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        const qsizetype begin = out.size();
        out += u'<';
        for (qsizetype k = 0; k < target.size(); ++k) {
            const QChar c = target[k];
            if (c == u'<' || c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7F)
                return Unsubscribe::malformed;
            if (c.unicode() < 0x80) {
                out += c;
                continue;
            }
            // Both halves of a surrogate pair are encoded together, as neither has a UTF-8 form
            // alone: U+1F600 becomes "%F0%9F%98%80".
            const bool pair =
                c.isHighSurrogate() && k + 1 < target.size() && target[k + 1].isLowSurrogate();
            percent_encode(target.sliced(k, pair ? 2 : 1), out);
            k += pair ? 1 : 0;
        }
        out += u'>';
        if (out.size() - begin > MAX_HEADER_TOKEN)
            return Unsubscribe::too_long;
        i = close + 1;
        if (i == s.size())
            return Unsubscribe::ok;
        if (s[i] != u',')
            return Unsubscribe::malformed;
        // Space after the comma is optional on input and always one on output; a comma at the end
        // is malformed.
        for (++i; i < s.size() && s[i].isSpace();)
            ++i;
    }
}

}  // namespace

bool message_id_list(QStringView value) {
    return scan_message_ids(value) == Scan::ok;
}

// An empty result means refusal and nothing else, since an accepted list holds at least one
// target.
QString list_unsubscribe(QStringView value) {
    QString out;
    return scan_unsubscribe(value, out) == Unsubscribe::ok ? out : QString();
}

// Names are compared exactly, case included. Use the returned value, not the argument: an
// unsubscribe list comes back re-encoded.
QString checked_header_value(const QString& name, const QString& value) {
    if (name == u"Reply-To") {
        try {
            return address(value);
        } catch (const ValidationError& failure) {
            // Named, or it reads as a fault of the recipient's own address.
            throw ValidationError(QStringLiteral("Reply-To: ") + failure.message);
        }
    }
    if (name == u"In-Reply-To" || name == u"References") {
        const Scan scan = scan_message_ids(value);
        if (scan == Scan::too_long)
            throw ValidationError(name + TOKEN_TOO_LONG);
        if (scan != Scan::ok)
            throw ValidationError(name + MESSAGE_IDS_REFUSED);
        return value;
    }
    if (name == u"List-Unsubscribe") {
        QString out;
        const Unsubscribe scan = scan_unsubscribe(value, out);
        if (scan == Unsubscribe::too_long)
            throw ValidationError(name + TOKEN_TOO_LONG);
        if (scan != Unsubscribe::ok)
            throw ValidationError(UNSUBSCRIBE_REFUSED);
        return out;
    }
    return value;
}

}  // namespace tellvane
