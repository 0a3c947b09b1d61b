/*
 * Formats epoch seconds as local time, rounding down rather than towards zero: -0.5 becomes second
 * -1.
 */
#include "ui/pages/display_time.h"

#include <QDateTime>

#include <cmath>

namespace tellvane {

QString local_time_text(double timestamp, const QString& format) {
    const auto seconds = static_cast<qint64>(std::floor(timestamp));
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString(format);
}

}  // namespace tellvane
