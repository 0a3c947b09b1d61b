#include "core/errors.h"
#include "core/zone.h"
#include "schedule/rules.h"
#include "schedule/schedule.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tellvane {

namespace {

const int WINDOW_DAYS = 8;  // today and up to the same weekday a week later
// About a year of days: enough for any real limit, and a bound when a clock set back leaves
// attempts in the future that fill day after day.
const int MAX_PASSES = 370;
const double HOUR = 3600.0;

const char* const NO_WINDOW = "Nie można wyznaczyć okna wysyłki.";
const char* const NO_MOMENT = "Nie można wyznaczyć terminu. Sprawdź zegar systemowy.";

// Invalid for a time that is not a number or lies outside the calendar Qt can show.
QDate local_date(const QTimeZone& zone, double epoch) {
    if (!std::isfinite(epoch) || std::abs(epoch) > 1e14) {
        return {};
    }
    return epoch_to_local(zone, epoch).date();
}

}  // namespace

double ScheduleRules::window(double timestamp) const {
    const QDate today = local_date(zone, timestamp);
    if (!today.isValid()) {
        throw ValidationError(QString::fromUtf8(NO_WINDOW));
    }
    for (int offset = 0; offset < WINDOW_DAYS; ++offset) {
        const QDate date = today.addDays(offset);
        if (!days[size_t(date.dayOfWeek() - 1)]) {
            continue;
        }
        const double opening = local_to_epoch(zone, date, start);
        const double closing = local_to_epoch(zone, date, end);
        const double candidate = std::max(timestamp, opening);
        if (candidate < closing) {
            return candidate;
        }
    }
    throw ValidationError(QString::fromUtf8(NO_WINDOW));
}

DayBounds ScheduleRules::day_bounds(double now) const {
    const QDate date = local_date(zone, now);
    if (!date.isValid()) {
        throw ValidationError(QString::fromUtf8(NO_MOMENT));
    }
    return {local_to_epoch(zone, date, QTime(0, 0)),
            local_to_epoch(zone, date.addDays(1), QTime(0, 0))};
}

double Schedule::window(double timestamp) const {
    return ScheduleRules::of(*this).window(timestamp);
}

DayBounds Schedule::day_bounds(double now) const {
    return ScheduleRules::of(*this).day_bounds(now);
}

double Schedule::eligible(double now, std::span<const double> given, double last_slot,
                          double not_before, bool ignore_window) const {
    // Validated even for tests, which skip the window: the limits must be sound to count.
    const ScheduleRules rules = ScheduleRules::of(*this);
    // Sorted once, so every pass counts with binary searches however long the history.
    std::vector<double> sorted;
    std::span<const double> attempts = given;
    if (!std::is_sorted(given.begin(), given.end())) {
        sorted.assign(given.begin(), given.end());
        std::sort(sorted.begin(), sorted.end());
        attempts = sorted;
    }
    const auto first_after = [&](double t) {
        return std::upper_bound(attempts.begin(), attempts.end(), t);
    };
    const auto first_at_or_after = [&](double t) {
        return std::lower_bound(attempts.begin(), attempts.end(), t);
    };

    double candidate = std::max({now, not_before, last_slot});
    for (int pass = 0; pass < MAX_PASSES; ++pass) {
        if (!ignore_window) {
            candidate = rules.window(candidate);
        }
        // The hour is (candidate - 3600, candidate]. Written as t + 3600 > candidate, the same
        // sum that moves the candidate below, so an attempt it moved past cannot count again
        // through rounding.
        const auto hour_begin = std::partition_point(
            attempts.begin(), attempts.end(), [&](double t) { return t + HOUR <= candidate; });
        const auto hour_end = first_after(candidate);
        const DayBounds day = rules.day_bounds(candidate);
        const auto day_count = first_at_or_after(day.end) - first_at_or_after(day.start);
        if (day_count >= daily) {
            candidate = day.end;
            continue;
        }
        if (hour_end - hour_begin >= hourly) {
            candidate = *(hour_end - hourly) + HOUR;
            continue;
        }
        return candidate;
    }
    throw ValidationError(QString::fromUtf8(NO_MOMENT));
}

}  // namespace tellvane
