#include "core/zone.h"

#include <cmath>
#include <vector>

namespace tellvane {

namespace {

const qint64 MSECS_PER_DAY = 86'400'000;
// 2440588 is the Julian day of 1970-01-01.
const qint64 EPOCH_JULIAN_DAY = 2'440'588;

// The wall-clock reading as if it were UTC; subtracting an offset gives a real instant.
qint64 naive_msecs(QDate date, QTime time) {
    return (date.toJulianDay() - EPOCH_JULIAN_DAY) * MSECS_PER_DAY + time.msecsSinceStartOfDay();
}

int offset_at(const QTimeZone& zone, qint64 utc_msecs) {
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utc_msecs, QTimeZone::utc()));
}

struct Resolved {
    qint64 utc_msecs;
    bool exists;
};

// The zone's offsets around `naive` as spans of UTC time; each span shows a stretch of local
// readings, and a reading that no span shows fell into the gap of a clock change.
Resolved resolve(const QTimeZone& zone, qint64 naive) {
    // No offset in use exceeds a day, so two days either side hold every span that matters.
    const qint64 from = naive - 2 * MSECS_PER_DAY;
    const qint64 to = naive + 2 * MSECS_PER_DAY;
    int offset = offset_at(zone, from);
    if (!zone.hasTransitions()) {
        return {naive - offset * qint64(1000), true};
    }
    struct Span {
        qint64 begin;  // UTC; the span lasts until the next one begins
        int offset;
    };
    std::vector<Span> spans{{from, offset}};
    for (const QTimeZone::OffsetData& change :
         zone.transitions(QDateTime::fromMSecsSinceEpoch(from, QTimeZone::utc()),
                          QDateTime::fromMSecsSinceEpoch(to, QTimeZone::utc()))) {
        const qint64 at = change.atUtc.toMSecsSinceEpoch();
        if (at > from && change.offsetFromUtc != spans.back().offset) {
            spans.push_back({at, change.offsetFromUtc});
        }
    }
    // Spans in UTC order, so the first that shows the reading is its first occurrence.
    for (size_t i = 0; i < spans.size(); ++i) {
        const qint64 utc = naive - spans[i].offset * qint64(1000);
        const qint64 end = i + 1 < spans.size() ? spans[i + 1].begin : to;
        if (utc >= spans[i].begin && utc < end) {
            return {utc, true};
        }
    }
    // Skipped: use the offset of the span that ends where the reading would have been.
    for (size_t i = 1; i < spans.size(); ++i) {
        const qint64 change = spans[i].begin;
        if (naive >= change + spans[i - 1].offset * qint64(1000) &&
            naive < change + spans[i].offset * qint64(1000)) {
            return {naive - spans[i - 1].offset * qint64(1000), false};
        }
    }
    return {naive - offset_at(zone, naive) * qint64(1000), false};
}

bool is_zone_name(const QString& name) {
    if (name.isEmpty() || name.contains(QStringLiteral(".."))) {
        return false;
    }
    for (const QChar c : name) {
        const bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                             (c >= u'0' && c <= u'9') || c == u'/' || c == u'_' || c == u'-' ||
                             c == u'+';
        if (!allowed) {
            return false;
        }
    }
    return !name.startsWith(u'/');
}

}  // namespace

std::optional<QTimeZone> find_zone(const QString& name) {
    // Qt takes an empty id for the system zone and reads ids as paths, so only names shaped
    // like the database's own reach it.
    if (!is_zone_name(name)) {
        return std::nullopt;
    }
    QTimeZone zone(name.toUtf8());
    if (!zone.isValid()) {
        return std::nullopt;
    }
    return zone;
}

QString system_zone_name() {
    const QString system = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return find_zone(system) ? system : QStringLiteral("Europe/Warsaw");
}

qint64 local_to_utc_msecs(const QTimeZone& zone, QDate date, QTime time) {
    return resolve(zone, naive_msecs(date, time)).utc_msecs;
}

double local_to_epoch(const QTimeZone& zone, QDate date, QTime time) {
    return double(local_to_utc_msecs(zone, date, time)) / 1000.0;
}

bool local_time_exists(const QTimeZone& zone, QDate date, QTime time) {
    return resolve(zone, naive_msecs(date, time)).exists;
}

QDateTime epoch_to_local(const QTimeZone& zone, double epoch) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(epoch * 1000.0)), zone);
}

}  // namespace tellvane
