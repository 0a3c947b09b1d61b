/*
 * Searches mail text for phrases, addresses, status codes and quoted header fields. Folding turns
 * text into lower case without accents, one character for one, so a position found in folded text
 * also holds in the original. The scanners look at the characters next to a candidate to reject
 * pieces of longer words or numbers, and give an empty result or 0 when nothing fits. Phrase
 * search expects text that is already folded.
 */
#include "inbox/text_scan.h"

#include "core/address.h"
#include "core/errors.h"
#include "inbox/received_mail.h"

namespace tellvane {

namespace {

QChar folded_char(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') ? QChar(u + 32) : c;
    // These letters have no canonical decomposition, so the step below would leave them as they
    // are. "ß" becomes a single "s" to keep the length.
    switch (u) {
        case u'ł':
        case u'Ł':
            return u'l';
        case u'ß':
            return u's';
        case u'đ':
        case u'Đ':
            return u'd';
        default:
            break;
    }
    // An accented letter comes apart into its base letter and its marks, and the first is kept:
    // "ń" gives "n".
    if (c.decompositionTag() == QChar::Canonical) {
        const QString parts = c.decomposition();
        if (!parts.isEmpty() && !parts.front().isSurrogate())
            return parts.front().toLower();
    }
    return c.isSurrogate() ? c : c.toLower();
}

bool word_char(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// Characters that may stand before the "@"; any beyond ASCII ends the address.
bool local_char(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0x80)
        return false;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           QStringView(u"!#$%&'*+/=?^_`{|}~.-").contains(c);
}

bool domain_char(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
           u == '-';
}

// Indexes outside the text are allowed and give false, so callers may ask about the neighbours of
// the first and last character.
bool digit(QStringView text, qsizetype i) {
    return i >= 0 && i < text.size() && text[i] >= u'0' && text[i] <= u'9';
}

// The digits of one part of a status code from `i`: how many (1 to 3), or 0.
int digits_at(QStringView text, qsizetype i) {
    // Counts up to 4 so that a longer run is noticed and refused: "1234" gives 0, not its first
    // three digits.
    int n = 0;
    while (n < 4 && digit(text, i + n))
        ++n;
    return n >= 1 && n <= 3 ? n : 0;
}

}  // namespace

QString fold(QStringView text) {
    QString out(text.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (const QChar c : text)
        *to++ = folded_char(c);
    return out;
}

// Phrases must be written folded, as they are not folded here. They are indexed by their first
// character, and one that is empty or begins beyond ASCII is left out because the index is looked
// up below 128 only.
PhraseList::PhraseList(std::initializer_list<const char*> phrases) {
    for (const char* phrase : phrases) {
        const QString text = QString::fromUtf8(phrase);
        if (text.isEmpty() || text.front().unicode() >= 128)
            continue;
        by_first_char_[text.front().unicode()].push_back(static_cast<int>(phrases_.size()));
        phrases_ << text;
    }
}

// The earliest place with a match wins, and among the phrases that fit there the longest. Only
// phrases sharing the character at that place are compared.
PhraseList::Match PhraseList::first(QStringView folded, qsizetype from) const {
    for (qsizetype at = std::max<qsizetype>(from, 0); at < folded.size(); ++at) {
        const char16_t c = folded[at].unicode();
        if (c >= 128 || by_first_char_[c].empty())
            continue;
        // A phrase that begins with a letter begins a word.
        if (word_char(folded[at]) && at > 0 && word_char(folded[at - 1]))
            continue;
        Match best;
        for (const int i : by_first_char_[c]) {
            const QString& phrase = phrases_[i];
            const qsizetype end = at + phrase.size();
            if (end > folded.size() || !folded.sliced(at).startsWith(phrase))
                continue;
            // A phrase ending in a letter must end a word: "wypisz" is not found in "wypiszcie".
            if (word_char(phrase.back()) && end < folded.size() && word_char(folded[end]))
                continue;
            if (!best || end > best.end)
                best = {at, end, phrase};
        }
        if (best)
            return best;
    }
    return {};
}

// Works outwards from each "@", left over local characters and right over domain characters, then
// lets address() decide. Each walk is bounded by REACH, so a long run without spaces stays cheap.
QStringList addresses_in(QStringView text) {
    QStringList out;
    constexpr qsizetype REACH = 254;
    for (qsizetype at = text.indexOf(u'@'); at >= 0; at = text.indexOf(u'@', at + 1)) {
        qsizetype begin = at;
        while (begin > 0 && at - begin < REACH && local_char(text[begin - 1]))
            --begin;
        qsizetype end = at + 1;
        while (end < text.size() && end - at < REACH && domain_char(text[end]))
            ++end;
        QStringView local = text.sliced(begin, at - begin);
        QStringView domain = text.sliced(at + 1, end - at - 1);
        // Quotes and full stops around an address belong to the sentence, not to it.
        while (!local.isEmpty() && (local.front() == u'\'' || local.front() == u'`' ||
                                    local.front() == u'.' || local.front() == u'='))
            local = local.sliced(1);
        while (!domain.isEmpty() && (domain.back() == u'.' || domain.back() == u'-'))
            domain.chop(1);
        if (local.isEmpty() || domain.isEmpty())
            continue;
        try {
            // address() throws for what is no address; the candidate is dropped and the search
            // goes on. Repeats are compared in the form it returns.
            const QString found = address(local.toString() + u'@' + domain.toString());
            if (!out.contains(found))
                out << found;
        } catch (const ValidationError&) {
        }
        // The next search starts at `end`, so an "@" that stopped the domain walk is itself looked
        // at.
        at = end - 1;
    }
    return out;
}

// In "550 5.1.1 unknown" this returns "5.1.1" and sets `at` to 4; `at` is left alone when nothing
// is found.
QString enhanced_status_in(QStringView text, qsizetype* at) {
    for (qsizetype i = 0; i + 4 < text.size(); ++i) {
        if ((text[i] != u'4' && text[i] != u'5') || digit(text, i - 1) ||
            (i > 0 && text[i - 1] == u'.') || text[i + 1] != u'.')
            continue;
        const int subject = digits_at(text, i + 2);
        if (subject == 0 || i + 2 + subject >= text.size() || text[i + 2 + subject] != u'.')
            continue;
        const qsizetype detail_at = i + 3 + subject;
        const int detail = digits_at(text, detail_at);
        if (detail == 0)
            continue;
        const qsizetype end = detail_at + detail;
        // Not a piece of an IP address or of a version number.
        if (end < text.size() && text[end] == u'.' && digit(text, end + 1))
            continue;
        if (at)
            *at = i;
        return text.sliced(i, end - i).toString();
    }
    return {};
}

// Takes the first three-digit code beginning with 4 or 5 that stands apart, as in "550 no" or
// "550-5.1.1". It needs a space, hyphen or colon after it, and "host:550 " is passed over for the
// colon in front.
int smtp_code_in(QStringView text, qsizetype* at) {
    for (qsizetype i = 0; i + 3 < text.size(); ++i) {
        if ((text[i] != u'4' && text[i] != u'5') ||
            (i > 0 && (word_char(text[i - 1]) || text[i - 1] == u'.' || text[i - 1] == u':')))
            continue;
        if (!digit(text, i + 1) || !digit(text, i + 2) ||
            (text[i + 3] != u' ' && text[i + 3] != u'-' && text[i + 3] != u':'))
            continue;
        if (at)
            *at = i;
        return text.sliced(i, 3).toInt();
    }
    return 0;
}

QString collapsed(QStringView text) {
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), 300));
    bool space = false;
    for (const QChar c : text) {
        if (c.isSpace() || c.unicode() < 0x20) {
            // The space is only noted and is written before the next visible character, so none
            // stands at either end.
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += u' ';
        space = false;
        out += c;
        if (out.size() >= 300)
            break;
    }
    return out;
}

QString line_at(QStringView text, qsizetype at) {
    // Position 0 needs its own case, since a start of -1 would make lastIndexOf search from the
    // end. Without a line break before `at` the result is -1 + 1 = 0.
    const qsizetype start = at <= 0 ? 0 : text.lastIndexOf(u'\n', at - 1) + 1;
    qsizetype end = text.indexOf(u'\n', at);
    if (end < 0)
        end = text.size();
    return collapsed(text.sliced(start, end - start));
}

// The name is matched with its colon at the start of a line, after quote marks and spaces, so "> >
// Message-ID: <a@b>" gives "<a@b>".
QStringList quoted_fields(QStringView text, QStringView name) {
    QStringList out;
    for (qsizetype line = 0; line < text.size();) {
        qsizetype end = text.indexOf(u'\n', line);
        if (end < 0)
            end = text.size();
        QStringView rest = text.sliced(line, end - line);
        while (!rest.isEmpty() && (rest.front() == u'>' || rest.front().isSpace()))
            rest = rest.sliced(1);
        if (rest.startsWith(name, Qt::CaseInsensitive)) {
            QStringView value = rest.sliced(name.size()).trimmed();
            // A long value may stand folded on the line below its name, so that line is taken when
            // nothing follows the colon.
            if (value.isEmpty() && end < text.size()) {
                qsizetype next = text.indexOf(u'\n', end + 1);
                value = text.sliced(end + 1, (next < 0 ? text.size() : next) - end - 1).trimmed();
            }
            out << value.toString();
        }
        line = end + 1;
    }
    return out;
}

QStringList quoted_message_ids(QStringView text) {
    QStringList out;
    for (const QString& value : quoted_fields(text, u"message-id:")) {
        const qsizetype open = value.indexOf(u'<');
        const qsizetype close = open < 0 ? -1 : value.indexOf(u'>', open);
        // One test covers a missing bracket, where close is -1, and an empty "<>".
        if (close <= open + 1)
            continue;
        const QString id = value.sliced(open + 1, close - open - 1);
        // An identifier needs an "@", at most 900 characters, and no white space or second "<"
        // inside.
        bool clean = id.contains(u'@') && id.size() <= 900;
        for (const QChar c : id)
            clean = clean && !c.isSpace() && c != u'<';
        if (clean && !out.contains(id))
            out << id;
        if (out.size() == MAX_REFERENCED_IDS)
            break;
    }
    return out;
}

}  // namespace tellvane
