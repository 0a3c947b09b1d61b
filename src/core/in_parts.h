#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tellvane {

// The most parts in_parts has done or under way and not yet used, for `threads` threads.
inline std::size_t parts_in_flight(std::size_t threads) {
    return 2 * threads;
}

// Shares items [0, count) out over the cores in parts of at most `part_size` and hands each
// part's result to `use` on the calling thread in the order of the items: what comes out is
// what one pass from the first item to the last gives. Each thread takes the next part as soon
// as it is free, so one slow part (a busy core) holds up nothing but its own place in the
// order, and at most parts_in_flight() parts are done or under way ahead of `use`. A failure
// of `work` reaches the caller after every earlier part has been used, as it would in one
// pass; no later part is used, and no new part is started once the failure is reached.
template <class Result>
void in_parts(std::size_t count, std::size_t part_size,
              const std::function<Result(std::size_t begin, std::size_t end)>& work,
              const std::function<void(Result&)>& use) {
    const std::size_t parts = (count + part_size - 1) / part_size;
    if (parts == 0)
        return;
    const std::size_t threads =
        std::min(parts, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8));
    const std::size_t window = parts_in_flight(threads);

    struct Slot {
        std::optional<Result> result;
        std::exception_ptr failure;
        bool done = false;
    };
    // Part p waits in slot p % window; it is started only once part p - window has been used.
    std::vector<Slot> waiting(window);
    std::mutex mutex;
    std::condition_variable finished;  // a part is done
    std::condition_variable room;      // a part was used, or everything stops
    std::size_t next = 0;              // the next part to start
    std::size_t used = 0;              // parts handed to `use`
    bool stop = false;

    auto worker = [&] {
        for (;;) {
            std::size_t part = 0;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return stop || next >= parts || next < used + window; });
                if (stop || next >= parts)
                    return;
                part = next++;
            }
            Slot slot;
            try {
                const std::size_t begin = part * part_size;
                slot.result.emplace(work(begin, std::min(count, begin + part_size)));
            } catch (...) {
                slot.failure = std::current_exception();
            }
            slot.done = true;
            {
                const std::lock_guard lock(mutex);
                waiting[part % window] = std::move(slot);
            }
            finished.notify_all();
        }
    };

    // Declared after everything the threads use, so they are joined before any of it goes.
    std::vector<std::jthread> pool;
    auto halt = [&] {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        room.notify_all();
    };
    try {
        for (std::size_t i = 0; i < threads; ++i)
            pool.emplace_back(worker);
        for (std::size_t part = 0; part < parts; ++part) {
            Slot slot;
            {
                std::unique_lock lock(mutex);
                finished.wait(lock, [&] { return waiting[part % window].done; });
                slot = std::move(waiting[part % window]);
                waiting[part % window] = Slot{};
            }
            if (slot.failure)
                std::rethrow_exception(slot.failure);
            use(*slot.result);
            {
                const std::lock_guard lock(mutex);
                ++used;
            }
            room.notify_all();
        }
    } catch (...) {
        halt();
        throw;
    }
}

}  // namespace tellvane
