/*
 * Works out the Polish form of address for a recipient and builds the greeting and closing
 * sentences from it. guess_honorific tries an explicit value, then the gender, then the first
 * name, and build_salutation_and_closing picks its wording by the result. An empty honorific means
 * nothing was known, and leads to the plural, neutral closing.
 */
#include "content/salutation.h"

#include <QStringList>

#include <algorithm>

namespace tellvane {

QString title_case(const QString& text) {
    // Works on code points, so letters outside the 16-bit range are changed too. A hyphen,
    // apostrophe or digit starts a new word: "ANNA-MARIA" becomes "Anna-Maria".
    const QList<uint> code_points = text.toUcs4();
    QString result;
    result.reserve(text.size());
    bool in_word = false;
    for (uint c : code_points) {
        if (QChar::isLetter(c)) {
            c = in_word ? QChar::toLower(c) : QChar::toTitleCase(c);
            in_word = true;
        } else if (!(in_word && QChar::isMark(c))) {
            in_word = false;
        }
        if (QChar::requiresSurrogates(c)) {
            result += QChar(QChar::highSurrogate(c));
            result += QChar(QChar::lowSurrogate(c));
        } else {
            result += QChar(static_cast<char16_t>(c));
        }
    }
    return result;
}

namespace {

const QString PANI = QStringLiteral("Pani");
const QString PANIE = QStringLiteral("Panie");

// The comparison is exact, so the name has to be in title case already.
bool is_male_exception(const QString& first_name) {
    return std::any_of(POLISH_MALE_EXCEPTIONS.begin(), POLISH_MALE_EXCEPTIONS.end(),
                       [&](const char16_t* name) { return first_name == QStringView(name); });
}

}  // namespace

QString guess_honorific(const QString& name, const QString& gender, const QString& explicit_value) {
    const QString word = title_case(explicit_value.trimmed());
    // The case of the value does not matter after title_case. Words other than these two are
    // ignored and the gender decides.
    if (word == u"Pan")
        return PANIE;
    if (word == PANI)
        return PANI;

    const QString sex = gender.trimmed().toLower();
    if (sex == u"f" || sex == u"female" || sex == u"kobieta")
        return PANI;
    if (sex == u"m" || sex == u"male" || sex == u"mężczyzna" || sex == u"mezczyzna")
        return PANIE;

    const QStringList parts = name.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    // Only the first word counts: "anna nowak" gives "Anna", which ends in "a", so Pani. Male
    // names with that ending have to be caught by the exception list before the rule applies.
    const QString first = title_case(parts.front());
    if (is_male_exception(first))
        return PANIE;
    return first.endsWith(u'a') ? PANI : PANIE;
}

Fields build_salutation_and_closing(const Fields& values) {
    const QString name = values.value(QStringLiteral("name")).trimmed();
    const QString honorific = guess_honorific(name, values.value(QStringLiteral("gender")),
                                              values.value(QStringLiteral("honorific")));
    Fields result;
    // A name that is not empty always yields an honorific, so the greeting has no gap. Without a
    // name, gender may still have set one for the closing.
    result.set(QStringLiteral("greeting"),
               name.isEmpty() ? QStringLiteral("Dzień dobry,")
                              : QStringLiteral("Dzień dobry %1 %2,").arg(honorific, name));
    if (honorific == PANI)
        result.set(QStringLiteral("closing"),
                   QStringLiteral("Woli Pani kontakt mailowy czy telefoniczny?"));
    else if (honorific == PANIE)
        result.set(QStringLiteral("closing"),
                   QStringLiteral("Woli Pan kontakt mailowy czy telefoniczny?"));
    else
        result.set(QStringLiteral("closing"),
                   QStringLiteral("Czy wolą Państwo kontakt mailowy czy telefoniczny?"));
    result.set(QStringLiteral("honorific"), honorific);
    return result;
}

}  // namespace tellvane
