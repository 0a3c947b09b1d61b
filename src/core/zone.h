#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace tellvane {

// Local wall-clock times in an IANA zone, with the rules the sending window and the send dates
// need at clock changes: a time skipped by the change is read with the offset in force before
// it (02:30 on the spring-forward day in Warsaw is 01:30 UTC), and a time that occurs twice is
// its first occurrence. QDateTime(date, time, zone) gives an invalid value for the first and
// the second occurrence for the other, so everything local goes through here.

// The zone called `name` (e.g. "Europe/Warsaw"), or nothing when the name is not a zone.
std::optional<QTimeZone> find_zone(const QString& name);

// The operating system's zone name, or "Europe/Warsaw" when the system names none we know.
QString system_zone_name();

// Milliseconds since the epoch of the local time `time` on `date` in `zone`.
qint64 local_to_utc_msecs(const QTimeZone& zone, QDate date, QTime time);

// The same, as seconds since the epoch.
double local_to_epoch(const QTimeZone& zone, QDate date, QTime time);

// False when a clock change skips `time` on `date`.
bool local_time_exists(const QTimeZone& zone, QDate date, QTime time);

// The local date and time in `zone` at `epoch` seconds.
QDateTime epoch_to_local(const QTimeZone& zone, double epoch);

}  // namespace tellvane
