#include "core/in_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tellvane {
namespace {

// Parts take uneven times, as on a busy machine; whatever order they finish in, they are used
// in the items' order, and no more than the promised number is ever ahead of the user.
TEST(InParts, UsesEveryPartInOrderWithFewAheadOfIt) {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        SCOPED_TRACE(count);
        std::vector<std::size_t> seen;
        std::atomic<int> ahead = 0;
        std::atomic<int> most_ahead = 0;
        in_parts<std::vector<std::size_t>>(
            count, 7,
            [&](std::size_t begin, std::size_t end) {
                const int now = ++ahead;
                int most = most_ahead.load();
                while (now > most && !most_ahead.compare_exchange_weak(most, now)) {
                }
                if (begin % 3 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200 + begin % 500));
                std::vector<std::size_t> items;
                for (std::size_t i = begin; i < end; ++i)
                    items.push_back(i);
                return items;
            },
            [&](std::vector<std::size_t>& items) {
                seen.insert(seen.end(), items.begin(), items.end());
                --ahead;
            });
        ASSERT_EQ(seen.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(seen[i], i);
        EXPECT_LE(most_ahead.load(), static_cast<int>(parts_in_flight(8)));
    }
}

// A failure, of the work or of the user, ends the run where one pass would have ended it.
TEST(InParts, AFailureStopsAtItsPart) {
    for (const bool in_work : {true, false}) {
        SCOPED_TRACE(in_work);
        std::vector<std::size_t> used;
        std::atomic<std::size_t> started_after = 0;
        auto run = [&] {
            in_parts<std::size_t>(
                4000, 10,
                [&](std::size_t begin, std::size_t) {
                    if (begin > 500)
                        ++started_after;
                    if (in_work && begin == 500)
                        throw std::runtime_error("part 50");
                    return begin;
                },
                [&](std::size_t& begin) {
                    if (!in_work && begin == 500)
                        throw std::runtime_error("part 50");
                    used.push_back(begin);
                });
        };
        EXPECT_THROW(run(), std::runtime_error);
        ASSERT_EQ(used.size(), 50u);
        EXPECT_EQ(used.back(), 490u);
        // Only the parts already under way when the failure was reached went on.
        EXPECT_LE(started_after.load(), parts_in_flight(8));
    }
}

}  // namespace
}  // namespace tellvane
