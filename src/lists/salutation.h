#pragma once

#include "core/fields.h"

#include <QString>
#include <QStringView>

#include <array>

namespace tellvane {

// Male first names that end in "a" and would otherwise be greeted as women. (The leading
// underscore of a "private" name is reserved before a capital in C++, hence none here.)
inline constexpr std::array<const char16_t*, 10> POLISH_MALE_EXCEPTIONS = {
    u"Noa",    u"Ilya",   u"Kuba",    u"Kosma",   u"Sasza",
    u"Atilla", u"Nikita", u"Barnaba", u"Mustafa", u"Bonawentura"};

// Every letter that starts a run of letters upper-case (title case), every other letter
// lower-case: "ANNA-MARIA o'BRIEN" becomes "Anna-Maria O'Brien". A combining accent belongs
// to the letter before it, so a name written in decomposed form is not split at the accent.
QString title_case(QStringView text);

// "Pani", "Panie" or empty: from an explicit "Pan"/"Pani", else the gender, else the first
// name. Not guessed: a name alone always yields one of the two.
QString guess_honorific(const QString& name, const QString& gender, const QString& explicit_value);

struct Salutation {
    QString greeting;
    QString closing;
    QString honorific;
};

// The computed "greeting", "closing" and "honorific" for one recipient's values.
Salutation salutation(const Fields& values);
Fields build_salutation_and_closing(const Fields& values);

}  // namespace tellvane
