#include "core/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tellvane {
namespace {

// Callers on several threads share the same few workers: each call returns once its own tasks
// have ended, every task ran exactly once, and a failing task fails only its own call.
TEST(Workers, EachCallRunsItsOwnTasksOnceAndGetsItsOwnFailure) {
    constexpr std::size_t CALLERS = 6;
    constexpr std::size_t TASKS = 40;
    std::vector<std::vector<std::atomic<int>>> runs;
    for (std::size_t c = 0; c < CALLERS; ++c)
        runs.emplace_back(TASKS);
    std::vector<int> failed(CALLERS, 0);
    {
        std::vector<std::jthread> callers;
        for (std::size_t c = 0; c < CALLERS; ++c)
            callers.emplace_back([&, c] {
                for (int round = 0; round < 20; ++round) {
                    try {
                        on_workers(TASKS, [&](std::size_t i) {
                            ++runs[c][i];
                            if (c % 2 == 1 && i == TASKS - 1 - c)
                                throw std::runtime_error("task failed");
                        });
                    } catch (const std::runtime_error&) {
                        ++failed[c];
                    }
                }
            });
    }
    for (std::size_t c = 0; c < CALLERS; ++c) {
        EXPECT_EQ(failed[c], c % 2 == 1 ? 20 : 0) << "caller " << c;
        for (std::size_t i = 0; i < TASKS; ++i)
            EXPECT_EQ(runs[c][i].load(), 20) << "caller " << c << ", task " << i;
    }
    on_workers(0, [](std::size_t) { FAIL() << "no task was asked for"; });
}

}  // namespace
}  // namespace tellvane
