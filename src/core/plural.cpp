/*
 * Picks a Polish count form from the number's last digits, its sign ignored.
 */
#include "core/plural.h"

namespace tellvane {

QString plural(qint64 count, QStringView one, QStringView few, QStringView many) {
    const qint64 n = count < 0 ? -count : count;
    if (n == 1)
        return one.toString();
    const qint64 last = n % 10;
    // 112 ends in 2, but its last two digits are 12, so it takes `many`.
    const qint64 last_two = n % 100;
    if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14))
        return few.toString();
    return many.toString();
}

QString count_of(qint64 count, QStringView one, QStringView few, QStringView many) {
    return QString::number(count) + u' ' + plural(count, one, few, many);
}

}  // namespace tellvane
