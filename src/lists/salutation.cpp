/*
 * Builds the Polish greeting, closing question and honorific for one row of a list. The honorific
 * comes from the first source that settles it: the explicit value, then the gender, then a guess
 * from the first name. Words are brought to title case before they are compared, so the
 * comparisons can be exact. The honorific then selects the closing, and an empty one selects a
 * neutral wording.
 */
#include "lists/salutation.h"

#include <algorithm>

namespace tellvane {

// Capitalises the first letter of each run of letters and lowers the rest, with `in_word` carrying
// the state from one character to the next. Anything that is neither a letter nor a mark inside a
// word ends the run, so "anna-MARIA" becomes "Anna-Maria".
QString title_case(QStringView text) {
    // Written in place rather than through toUcs4(): a list asks this three times a row.
    const qsizetype size = text.size();
    QString result(size, Qt::Uninitialized);
    QChar* out = result.data();
    qsizetype used = 0;
    bool in_word = false;
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            // Setting bit 0x20 folds ASCII capitals onto small letters, and no other ASCII
            // character lands between a and z by it. Clearing the bit gives the capital.
            const char32_t lower = c | 0x20;
            if (lower >= u'a' && lower <= u'z') {
                c = in_word ? lower : (c & ~char32_t{0x20});
                in_word = true;
            } else {
                in_word = false;
            }
        } else {
            if (QChar::isSurrogate(c)) {
                // A broken pair reads as one replacement character, as toUcs4() reads it.
                if (QChar::isHighSurrogate(c) && i + 1 < size && text[i + 1].isLowSurrogate())
                    c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[++i].unicode());
                else
                    c = QChar::ReplacementCharacter;
            }
            if (QChar::isLetter(c)) {
                c = in_word ? QChar::toLower(c) : QChar::toTitleCase(c);
                in_word = true;
            } else if (!(in_word && QChar::isMark(c))) {
                // A combining mark after a letter does not end the word; otherwise the letter
                // following a decomposed accent would be capitalised.
                in_word = false;
            }
        }
        // A letter's other case may lie outside the Basic Multilingual Plane when it does not.
        if (used + 2 > result.size()) {
            // Room for two units is kept before every write, so even "jan" grows from 3 to 8 at
            // its last letter. Resizing may move the buffer, hence the fresh `out`.
            result.resize(result.size() + size + 2);
            out = result.data();
        }
        if (QChar::requiresSurrogates(c)) {
            out[used++] = QChar(QChar::highSurrogate(c));
            out[used++] = QChar(QChar::lowSurrogate(c));
        } else {
            out[used++] = QChar(static_cast<char16_t>(c));
        }
    }
    // Drops the tail that was never written.
    result.truncate(used);
    return result;
}

namespace {

const QString PANI = QStringLiteral("Pani");
const QString PANIE = QStringLiteral("Panie");

// Compares exactly, so `first_name` must already be in title case.
bool is_male_exception(const QString& first_name) {
    return std::any_of(POLISH_MALE_EXCEPTIONS.begin(), POLISH_MALE_EXCEPTIONS.end(),
                       [&](const char16_t* name) { return first_name == QStringView(name); });
}

// The first word of `name`, as name.simplified().split(u' ') would give it, without making
// the list of every word.
QStringView first_word(QStringView name) {
    qsizetype begin = 0;
    while (begin < name.size() && name[begin].isSpace())
        ++begin;
    qsizetype end = begin;
    while (end < name.size() && !name[end].isSpace())
        ++end;
    // A view into the caller's string, valid only as long as that is; empty when `name` is blank.
    return name.sliced(begin, end - begin);
}

}  // namespace

// A value that is given but not recognised does not stop the search: it falls through to the next
// source. The result is "Pani", "Panie" or, with no name to guess from, empty.
QString guess_honorific(const QString& name, const QString& gender, const QString& explicit_value) {
    if (const QStringView given = QStringView(explicit_value).trimmed(); !given.isEmpty()) {
        const QString word = title_case(given);
        if (word == u"Pan")
            return PANIE;
        if (word == PANI)
            return PANI;
    }

    if (const QStringView given = QStringView(gender).trimmed(); !given.isEmpty()) {
        const QString sex = given.toString().toLower();
        if (sex == u"f" || sex == u"female" || sex == u"kobieta")
            return PANI;
        if (sex == u"m" || sex == u"male" || sex == u"mężczyzna" || sex == u"mezczyzna")
            return PANIE;
    }

    const QStringView word = first_word(name);
    if (word.isEmpty())
        return {};
    const QString first = title_case(word);
    // Asked before the ending is looked at, since a listed name ending in "a" would otherwise get
    // "Pani". Unlisted, "ANNA Nowak" gives "Anna" and so "Pani", while "jan" gives "Panie".
    if (is_male_exception(first))
        return PANIE;
    return first.endsWith(u'a') ? PANI : PANIE;
}

Salutation salutation(const Fields& values) {
    const QString name = values.value(QStringLiteral("name")).trimmed();
    Salutation result;
    result.honorific = guess_honorific(name, values.value(QStringLiteral("gender")),
                                       values.value(QStringLiteral("honorific")));
    // Without a name the greeting leaves out the honorific even when the gender settled one; the
    // closing below still uses it.
    if (name.isEmpty()) {
        result.greeting = QStringLiteral("Dzień dobry,");
    } else {
        const QString start = QStringLiteral("Dzień dobry ");
        // The 2 is for the space and the comma.
        result.greeting.reserve(start.size() + result.honorific.size() + name.size() + 2);
        result.greeting += start;
        result.greeting += result.honorific;
        result.greeting += u' ';
        result.greeting += name;
        result.greeting += u',';
    }
    if (result.honorific == PANI)
        result.closing = QStringLiteral("Woli Pani kontakt mailowy czy telefoniczny?");
    else if (result.honorific == PANIE)
        result.closing = QStringLiteral("Woli Pan kontakt mailowy czy telefoniczny?");
    else
        result.closing = QStringLiteral("Czy wolą Państwo kontakt mailowy czy telefoniczny?");
    return result;
}

// Returns just these three fields and leaves `values` as it was, so merging them into the row is
// up to the caller.
Fields build_salutation_and_closing(const Fields& values) {
    Salutation computed = salutation(values);
    Fields result;
    result.set(QStringLiteral("greeting"), computed.greeting);
    result.set(QStringLiteral("closing"), computed.closing);
    result.set(QStringLiteral("honorific"), computed.honorific);
    return result;
}

}  // namespace tellvane
