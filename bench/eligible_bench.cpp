// The cost of one `eligible` call for a mailbox at the top of its limits: 48 hours of attempts
// at 1000 an hour, which the reservation hands over on every step of the worker.
#include "core/errors.h"
#include "core/zone.h"
#include "schedule/schedule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace tellvane {
namespace {

const int HOURLY = 1000;
const int HOURS = 48;

double warsaw(QDate date, QTime time) {
    return local_to_epoch(*find_zone(QStringLiteral("Europe/Warsaw")), date, time);
}

// Wednesday 15:00: today already holds 15 hours of attempts, far over the daily limit.
const double NOW = warsaw(QDate(2026, 3, 4), QTime(15, 0));

// `count` attempts spaced evenly over `span` seconds starting at `from`, ascending.
std::vector<double> evenly(double from, double span, int count) {
    std::vector<double> attempts;
    attempts.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        attempts.push_back(from + span * i / count);
    }
    return attempts;
}

Schedule at_the_top(int daily) {
    Schedule s;
    s.hourly = HOURLY;
    s.daily = daily;
    return s.validate();
}

// The daily limit sends the search from today's full day to tomorrow's opening.
void heavy_history(benchmark::State& state, bool ignore_window) {
    const Schedule s = at_the_top(10000);
    const auto attempts = evenly(NOW - HOURS * 3600.0, HOURS * 3600.0, HOURS * HOURLY);
    const double tomorrow = s.day_bounds(NOW).end;
    const double expected = ignore_window ? tomorrow : s.window(tomorrow);
    if (s.eligible(NOW, attempts, NOW, 0, ignore_window) != expected) {
        state.SkipWithError("unexpected moment; the case no longer measures what it says");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.eligible(NOW, attempts, NOW, 0, ignore_window));
    }
}
BENCHMARK_CAPTURE(heavy_history, campaign, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(heavy_history, test_send, true)->Unit(benchmark::kMicrosecond);

// The same number of attempts handed over unsorted, which costs one sorted copy.
void heavy_history_unsorted(benchmark::State& state) {
    const Schedule s = at_the_top(10000);
    auto attempts = evenly(NOW - HOURS * 3600.0, HOURS * 3600.0, HOURS * HOURLY);
    std::reverse(attempts.begin(), attempts.end());
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.eligible(NOW, attempts, NOW));
    }
}
BENCHMARK(heavy_history_unsorted)->Unit(benchmark::kMicrosecond);

// The worst number of passes: a clock set back leaves the history ahead of "now", so every
// day of the coming year is full and the search runs all its passes before giving up.
void year_of_full_days(benchmark::State& state) {
    Schedule s = at_the_top(100);
    s.days = {0, 1, 2, 3, 4, 5, 6};
    // About 129 attempts on each day from today's midnight on.
    const auto attempts = evenly(s.day_bounds(NOW).start, 371 * 86400.0, HOURS * HOURLY);
    try {
        s.eligible(NOW, attempts);
        state.SkipWithError("the search found a moment; the case no longer runs every pass");
        return;
    } catch (const ValidationError&) {
    }
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(s.eligible(NOW, attempts));
        } catch (const ValidationError&) {
        }
    }
}
BENCHMARK(year_of_full_days)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tellvane
