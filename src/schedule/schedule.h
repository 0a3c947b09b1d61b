#pragma once

#include "core/json.h"

#include <QString>

#include <span>
#include <vector>

namespace tellvane {

struct DayBounds {
    double start;  // local midnight that begins the day, epoch seconds
    double end;    // local midnight that begins the next day
};

// A campaign's sending rules for one mailbox. The fields keep this order everywhere they are
// written out (stored JSON, the wizard's draft).
struct Schedule {
    int hourly = 12;  // attempts in any rolling 60 minutes; spacing is 3600 / hourly seconds
    int daily = 50;   // attempts in one calendar day of `zone`
    QString start = QStringLiteral("09:00");  // window opens (inclusive), local "HH:MM"
    QString end = QStringLiteral("16:00");    // window closes (exclusive), same day
    std::vector<int> days{0, 1, 2, 3, 4};     // Monday is 0, Sunday 6
    QString zone = QStringLiteral("Europe/Warsaw");
    bool jitter = true;  // vary the spacing between attempts

    // Throws ValidationError at the first rule broken; returns the record so that building
    // and checking can be chained.
    const Schedule& validate() const&;
    Schedule validate() &&;

    Json asdict() const;
    // Rebuilds a record from asdict()'s object; absent keys keep their defaults. Does not
    // validate. Throws ValidationError when a field has the wrong type.
    static Schedule from_dict(const Json& object);

    // The earliest moment at or after `timestamp` inside a sending window. Validates first.
    double window(double timestamp) const;
    // The calendar day of `zone` holding `now`; 23 or 25 hours long at clock changes.
    DayBounds day_bounds(double now) const;

    // The earliest moment at or after `now` at which the mailbox's next attempt may start.
    // `attempts`: start times of the mailbox's attempts of the last 48 hours, of every kind and
    // outcome; ascending order saves a sorted copy; `last_slot`: its pacing time (0 when none);
    // `not_before`: the message's own earliest time (0 for tests); `ignore_window`: for test sends.
    double eligible(double now, std::span<const double> attempts, double last_slot = 0,
                    double not_before = 0, bool ignore_window = false) const;

    bool operator==(const Schedule&) const = default;
};

}  // namespace tellvane
