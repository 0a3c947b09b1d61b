/*
 * Checks when a schedule lets a message go: the next moment inside a sending window, the bounds of
 * a local day, and the moment left once limits, pacing and the message's own earliest time are
 * applied. Expected moments are mostly written as wall-clock times in a zone and turned into epoch
 * seconds, which are compared exactly. A ValidationError is turned into its message, so one table
 * can hold both moments and refusals. The Warsaw clock changes of 29 March and 25 October 2026
 * show where local days and fixed 86400-second steps part ways.
 */
#include "schedule/schedule.h"

#include "core/errors.h"
#include "core/zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

namespace tellvane {
namespace {

// Expected from window() when the timestamp is NaN and no opening can be derived from it.
const QString NO_WINDOW = QString::fromUtf8("Nie można wyznaczyć okna wysyłki.");
// Expected from eligible() when the days ahead are full for longer than it is willing to search.
const QString NO_MOMENT =
    QString::fromUtf8("Nie można wyznaczyć terminu. Sprawdź zegar systemowy.");

// "2026-03-06T17:00" (Friday) as epoch seconds, read in `zone`.
double local(const char* text, const char* zone = "Europe/Warsaw") {
    // Only the date and the time of day are taken from this value; the zone comes from the
    // argument.
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
    // function returning double.
    EXPECT_TRUE(dt.isValid()) << text;
    return local_to_epoch(*find_zone(QString::fromLatin1(zone)), dt.date(), dt.time());
}

// The text has to end in Z; without it Qt would read the time in the machine's own zone. Dividing
// by 1000.0 keeps the milliseconds as a fraction.
double utc(const char* text) {
    return double(
               QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toMSecsSinceEpoch()) /
           1000.0;
}

// Rounds to the nearest millisecond, since a fraction such as .250 times 1000 may not be exact for
// other values and truncation could show one millisecond less. The weekday printed is the one in
// UTC.
std::string show(double epoch) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(epoch * 1000)), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z' (ddd)"))
        .toStdString();
}

// Nothing is validated here, so a deliberately broken record reaches the method under test
// unchanged.
Schedule with(const std::function<void(Schedule&)>& change) {
    Schedule s;
    change(s);
    return s;
}

// A moment, or the message of the ValidationError that came instead.
using Outcome = std::variant<double, QString>;

// Catches ValidationError alone; an exception of another type passes through and fails the test.
template <typename F>
Outcome outcome(F&& f) {
    try {
        return f();
    } catch (const ValidationError& e) {
        return e.message;
    }
}

// The branches differ only in what a failure prints. After the first two, got must hold a moment
// where a message was wanted, so reading the double is valid there.
void expect_outcome(const Outcome& got, const Outcome& want, const char* name) {
    if (std::holds_alternative<double>(want) && std::holds_alternative<double>(got)) {
        EXPECT_EQ(std::get<double>(got), std::get<double>(want))
            << name << ": got " << show(std::get<double>(got)) << ", want "
            << show(std::get<double>(want));
    } else if (std::holds_alternative<QString>(got)) {
        // Compares the whole variants, so a message never equals a moment.
        EXPECT_EQ(Outcome(got), want) << name << ": " << std::get<QString>(got).toStdString();
    } else {
        EXPECT_EQ(Outcome(got), want) << name << ": got " << show(std::get<double>(got));
    }
}

TEST(Window, EarliestMomentInsideASendingWindow) {
    struct Case {
        const char* name;
        Schedule schedule;
        double timestamp;
        Outcome expected;
    };
    // Days count from Monday as 0, which makes 4 Friday.
    const Schedule friday_only = with([](Schedule& s) { s.days = {4}; });
    // 02:30 does not exist in Warsaw on 29 March 2026: read with the offset before the change,
    // UTC+1, it is 01:30Z, or 03:30 on the clock. On 25 October it comes twice, and the first, at
    // UTC+2, is 00:30Z.
    const Schedule night = with(
        [](Schedule& s) { s.start = "02:30", s.end = "05:00", s.days = {0, 1, 2, 3, 4, 5, 6}; });
    // The window includes its opening and excludes its closing: 09:00 is returned as it is, while
    // Friday 16:00 moves to Monday 09:00. With one weekday allowed, the search has to reach the
    // same weekday a week later, from 6 to 13 March.
    const Case cases[] = {
        {"at the opening", {}, local("2026-03-06T09:00"), local("2026-03-06T09:00")},
        {"inside", {}, local("2026-03-06T12:34:56.250"), local("2026-03-06T12:34:56.250")},
        {"before the opening", {}, local("2026-03-04T07:15"), local("2026-03-04T09:00")},
        {"at the closing, Friday", {}, local("2026-03-06T16:00"), local("2026-03-09T09:00")},
        {"after the closing, Friday", {}, local("2026-03-06T17:00"), local("2026-03-09T09:00")},
        {"Saturday", {}, local("2026-03-07T12:00"), local("2026-03-09T09:00")},
        {"only today's weekday, closed", friday_only, local("2026-03-06T16:30"),
         local("2026-03-13T09:00")},
        {"window opening in the skipped hour", night, local("2026-03-29T00:00"),
         utc("2026-03-29T01:30:00Z")},
        {"window opening in the repeated hour", night, local("2026-10-25T00:00"),
         utc("2026-10-25T00:30:00Z")},
        {"Sydney, another zone's weekday", with([](Schedule& s) { s.zone = "Australia/Sydney"; }),
         utc("2026-03-06T23:00:00Z"),  // Saturday 10:00 in Sydney
         local("2026-03-09T09:00", "Australia/Sydney")},
        {"not a time", {}, std::nan(""), NO_WINDOW},
        {"invalid record", with([](Schedule& s) { s.days.clear(); }), local("2026-03-06T09:00"),
         QString::fromUtf8("Wybierz co najmniej jeden dzień tygodnia.")},
    };
    for (const Case& c : cases) {
        expect_outcome(outcome([&] { return c.schedule.window(c.timestamp); }), c.expected, c.name);
    }
}

TEST(DayBounds, CalendarDayOfTheZone) {
    const Schedule s;
    // Warsaw is at UTC+1 in early March, so a local day begins at 23:00Z of the date before. Local
    // midnight belongs to the day it opens, and the end is the next local midnight, not the start
    // plus 24 hours.
    const struct {
        double now;
        const char* start;
        const char* end;
    } cases[] = {
        {local("2026-03-06T12:00"), "2026-03-05T23:00:00Z", "2026-03-06T23:00:00Z"},
        {local("2026-03-06T00:00"), "2026-03-05T23:00:00Z", "2026-03-06T23:00:00Z"},
        {local("2026-03-29T12:00"), "2026-03-28T23:00:00Z", "2026-03-29T22:00:00Z"},  // 23 h
        {local("2026-10-25T23:59"), "2026-10-24T22:00:00Z", "2026-10-25T23:00:00Z"},  // 25 h
    };
    for (const auto& c : cases) {
        const DayBounds day = s.day_bounds(c.now);
        EXPECT_EQ(show(day.start), show(utc(c.start))) << show(c.now);
        EXPECT_EQ(show(day.end), show(utc(c.end))) << show(c.now);
    }
}

TEST(Eligible, LimitsSpacingAndWindow) {
    struct Case {
        const char* name;
        Schedule schedule;
        double now;
        // In any order, and possibly later than now.
        std::vector<double> attempts;
        // Pacing moment that the result may not precede; 0 sets no bound.
        double last_slot;
        // Earliest time of the message itself, 0 for none. The window still applies after it:
        // Saturday 7 March 08:00 becomes Monday 9 March 09:00.
        double not_before;
        // Set for a test send. It lifts the window, but validation and the daily limit still hold.
        bool ignore_window;
        Outcome expected;
    };
    // The hour is the span from now - 3600, excluded, to now, included. With attempts at 10:00 and
    // 10:20, 10:30 is full until 10:00 + 1 h = 11:00, when only 10:20 still counts.
    const Schedule two_an_hour = with([](Schedule& s) { s.hourly = 2; });
    // Of 10:00, 10:10, 10:20 and 10:25 the third most recent is 10:10, giving 11:10. Using the
    // oldest would give 11:00, when three attempts still fill the hour.
    const Schedule three_an_hour = with([](Schedule& s) { s.hourly = 3; });
    // A full day moves a campaign to the next opening, 09:00 on an allowed weekday, but a test
    // send only to the next local midnight.
    const Schedule two_a_day = with([](Schedule& s) { s.daily = 2; });
    // One attempt at 10:00 reaches both limits at 10:30. The result is the next day's 09:00 rather
    // than the 11:00 the hourly limit alone would give.
    const Schedule one_and_one = with([](Schedule& s) { s.hourly = 1, s.daily = 1; });
    // Wednesday 4 March 2026 unless stated.
    const std::vector<double> ten_and_twenty = {local("2026-03-04T10:00"),
                                                local("2026-03-04T10:20")};
    // A moment pushed back by a limit or by pacing must still fall inside the window: 15:30 + 1 h
    // is 16:30, past the 16:00 closing, so the answer is 09:00 the next day.
    const Case cases[] = {
        {"nothing in the way",
         {},
         local("2026-03-04T10:30"),
         {},
         0,
         0,
         false,
         local("2026-03-04T10:30")},
        {"hour full: the earlier attempt leaves it", two_an_hour, local("2026-03-04T10:30"),
         ten_and_twenty, 0, 0, false, local("2026-03-04T11:00")},
        {"hour's lower end is excluded", two_an_hour, local("2026-03-04T11:00"), ten_and_twenty, 0,
         0, false, local("2026-03-04T11:00")},
        {"hour's upper end is included", two_an_hour, local("2026-03-04T10:20"), ten_and_twenty, 0,
         0, false, local("2026-03-04T11:00")},
        {"the hourly-th most recent sets the moment, unsorted input",
         three_an_hour,
         local("2026-03-04T10:30"),
         {local("2026-03-04T10:25"), local("2026-03-04T10:00"), local("2026-03-04T10:20"),
          local("2026-03-04T10:10")},
         0,
         0,
         false,
         local("2026-03-04T11:10")},
        {"later attempts do not fill the hour",
         with([](Schedule& s) { s.hourly = 1; }),
         local("2026-03-04T10:30"),
         {local("2026-03-04T10:45")},
         0,
         0,
         false,
         local("2026-03-04T10:30")},
        {"hour moves past the closing",
         with([](Schedule& s) { s.hourly = 1; }),
         local("2026-03-04T15:45"),
         {local("2026-03-04T15:30")},
         0,
         0,
         false,
         local("2026-03-05T09:00")},
        {"daily reached: next opening, not midnight",
         two_a_day,
         local("2026-03-04T10:00"),
         {local("2026-03-04T09:10"), local("2026-03-04T09:20")},
         0,
         0,
         false,
         local("2026-03-05T09:00")},
        {"daily reached on Friday: Monday",
         two_a_day,
         local("2026-03-06T10:00"),
         {local("2026-03-06T09:10"), local("2026-03-06T09:20")},
         0,
         0,
         false,
         local("2026-03-09T09:00")},
        {"daily reached, test send: next local midnight",
         two_a_day,
         local("2026-03-04T10:00"),
         {local("2026-03-04T09:10"), local("2026-03-04T09:20")},
         0,
         0,
         true,
         local("2026-03-05T00:00")},
        {"daily is tested before hourly",
         one_and_one,
         local("2026-03-04T10:30"),
         {local("2026-03-04T10:00")},
         0,
         0,
         false,
         local("2026-03-05T09:00")},
        {"yesterday's attempts do not count today",
         two_a_day,
         local("2026-03-04T09:30"),
         {local("2026-03-03T15:00"), local("2026-03-03T15:50")},
         0,
         0,
         false,
         local("2026-03-04T09:30")},
        {"test send ignores the window",
         {},
         local("2026-03-08T03:00"),
         {},
         0,
         0,
         true,
         local("2026-03-08T03:00")},
        {"pacing time",
         {},
         local("2026-03-04T10:00"),
         {},
         local("2026-03-04T10:05"),
         0,
         false,
         local("2026-03-04T10:05")},
        {"pacing time after the closing",
         {},
         local("2026-03-04T15:58"),
         {},
         local("2026-03-04T16:03"),
         0,
         false,
         local("2026-03-05T09:00")},
        {"message's own earliest time",
         {},
         local("2026-03-04T10:00"),
         {},
         0,
         local("2026-03-07T08:00"),
         false,
         local("2026-03-09T09:00")},
        {"window opening in the skipped hour",
         with([](Schedule& s) { s.start = "02:30", s.end = "05:00", s.days = {6}; }),
         local("2026-03-28T12:00"),
         {},
         0,
         0,
         false,
         utc("2026-03-29T01:30:00Z")},
        {"invalid record, even for a test",
         with([](Schedule& s) { s.hourly = 0; }),
         local("2026-03-04T10:00"),
         {local("2026-03-04T09:59")},
         0,
         0,
         true,
         QString::fromUtf8("Limity: 1\u20131000/h i 1\u201310 000/dzień.")},
    };
    for (const Case& c : cases) {
        expect_outcome(outcome([&] {
                           return c.schedule.eligible(c.now, c.attempts, c.last_slot, c.not_before,
                                                      c.ignore_window);
                       }),
                       c.expected, c.name);
    }
}

// A clock set back leaves attempts ahead of "now": each of them fills its own future day.
TEST(Eligible, GivesUpAfterAYearOfFullDays) {
    // All weekdays are allowed, so a day can be passed over only because it is full.
    const Schedule one_a_day =
        with([](Schedule& s) { s.daily = 1, s.days = {0, 1, 2, 3, 4, 5, 6}; });
    const double now = local("2026-03-04T10:00");
    std::vector<double> attempts;
    for (int day = 0; day < 371; ++day) {
        // One attempt per local day, an hour after now's time of day. Summer time shifts it from
        // 11:00 to 12:00, never across midnight. Unlike the hourly count, the daily one includes
        // attempts later than now.
        attempts.push_back(now + day * 86400.0 + 3600);
    }
    for (const bool ignore_window : {false, true}) {
        expect_outcome(
            outcome([&] { return one_a_day.eligible(now, attempts, 0, 0, ignore_window); }),
            NO_MOMENT, ignore_window ? "test send" : "campaign");
    }
    // A shorter run of full days is waited out.
    attempts.resize(360);
    // Attempts 0 to 359 fill 4 March 2026 to 26 February 2027, so the first free day is 27
    // February. A test send may use it from midnight.
    expect_outcome(outcome([&] { return one_a_day.eligible(now, attempts, 0, 0, true); }),
                   local("2027-02-27T00:00"), "360 full days");
}

}  // namespace
}  // namespace tellvane
