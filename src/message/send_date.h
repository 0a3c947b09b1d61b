#pragma once

#include <QString>
#include <QTimeZone>

#include <optional>

namespace tellvane {

// A recipient's individual earliest send time, as seconds since the epoch; 0 for an empty
// value. Accepts YYYY-MM-DD (midnight) and a date with "T" or a space and HH:MM or HH:MM:SS,
// an optional fraction of seconds and an optional +HH:MM / -HH:MM offset ("Z" meaning UTC).
// Without an offset the time is read in `zone`, a repeated time at its first occurrence.
// Throws ValidationError for anything else, for a local time that a clock change skips, and
// for an unknown zone.
double send_date(const QString& value, const QString& zone);

// The same with the zone already looked up; nothing stands for an unknown zone.
double send_date(const QString& value, const std::optional<QTimeZone>& zone);

}  // namespace tellvane
