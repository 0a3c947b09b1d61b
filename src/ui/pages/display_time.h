#pragma once

#include <QString>

namespace tellvane {

// `timestamp` (seconds since the epoch) in this computer's local time, written with a
// QDateTime format such as "dd.MM.yyyy HH:mm:ss". Fractions of a second are dropped.
QString local_time_text(double timestamp, const QString& format);

}  // namespace tellvane
