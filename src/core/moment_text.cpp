/*
 * Words a moment for a sentence in local time, choosing the format by whether it shares a local
 * date with `now`.
 */
#include "core/moment_text.h"

#include <QDateTime>

#include <cmath>

namespace tellvane {

namespace {

// Rounded up: a wait that ends at 14:05:30 has not ended at 14:05.
QDateTime local(double seconds) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::ceil(seconds)), Qt::LocalTime);
}

// Both sides are rounded up to whole seconds first, so 23:59:59.5 already counts as the next day.
bool same_day(double at, double now) {
    return local(at).date() == local(now).date();
}

}  // namespace

QString until_text(double at, double now) {
    return local(at).toString(same_day(at, now) ? QStringLiteral("HH:mm")
                                                : QStringLiteral("dd.MM HH:mm"));
}

QString at_text(double at, double now) {
    return local(at).toString(same_day(at, now) ? QStringLiteral("'o' HH:mm")
                                                : QStringLiteral("dd.MM 'o' HH:mm"));
}

}  // namespace tellvane
