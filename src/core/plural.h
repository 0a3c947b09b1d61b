#pragma once

#include <QString>
#include <QStringView>

namespace tellvane {

// The Polish form of a word or phrase that follows `count`: `one` for 1, `few` for 2 to 4 and
// any number ending in 2 to 4 but not in 12 to 14 (22, 103, 1004), `many` for the rest, 0
// included: "1 błąd", "2 błędy", "5 błędów", "12 błędów", "22 błędy".
QString plural(qint64 count, QStringView one, QStringView few, QStringView many);

// The count, a space and its form: count_of(5, u"błąd", u"błędy", u"błędów") is "5 błędów".
QString count_of(qint64 count, QStringView one, QStringView few, QStringView many);

}  // namespace tellvane
