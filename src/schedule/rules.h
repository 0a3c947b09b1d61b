#pragma once

#include "schedule/schedule.h"

#include <QTime>
#include <QTimeZone>

#include <array>

namespace tellvane {

// A validated schedule in the form the time computations use, so a search of many passes
// reads the zone and the times once.
struct ScheduleRules {
    QTimeZone zone;
    QTime start;
    QTime end;
    std::array<bool, 7> days{};  // indexed Monday = 0

    // Validates `schedule` and prepares its rules; throws ValidationError.
    static ScheduleRules of(const Schedule& schedule);

    double window(double timestamp) const;
    DayBounds day_bounds(double now) const;
};

}  // namespace tellvane
