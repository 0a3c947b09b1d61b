#include "core/per_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace tellvane {
namespace {

std::atomic<int> alive{0};

struct Counted {
    Counted() { ++alive; }
    ~Counted() { --alive; }
    std::string text = std::string(100, 'x');
};

Counted& counted() {
    return per_thread<Counted>([] { return Counted(); });
}

// Threads that end must each take their own object with them, and nothing else: where the
// destructor ran on freed storage, the second round of threads crashed in the allocator.
TEST(PerThread, EachThreadHasItsOwnAndItGoesWithTheThread) {
    const int before = alive;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        std::vector<Counted*> seen(4);
        std::latch together(4);  // all alive at once, so no object's memory is reused
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&seen, &together, i] {
                Counted& mine = counted();
                together.arrive_and_wait();
                EXPECT_EQ(&mine, &counted());
                mine.text.assign(200, static_cast<char>('a' + i));
                seen[static_cast<std::size_t>(i)] = &mine;
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(alive, before);
        for (int i = 1; i < 4; ++i)
            EXPECT_NE(seen[0], seen[static_cast<std::size_t>(i)]);
    }
}

}  // namespace
}  // namespace tellvane
