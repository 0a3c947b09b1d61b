#pragma once

#include <cstddef>
#include <functional>

namespace tellvane {

// The most threads on_workers spreads work over.
std::size_t worker_count();

// Runs task(0) … task(count - 1) on the program's worker threads and returns once every one has
// ended, rethrowing the first failure. The same few threads serve every call for the life of
// the program, so what they allocate always lies in the same heaps: a list of 50,000 records
// built again after every change in the wizard reuses the room the previous one left, where
// fresh threads would each take a heap of their own and leave the old ones half full. A task
// must not itself call on_workers.
void on_workers(std::size_t count, const std::function<void(std::size_t index)>& task);

// Shares items [0, count) out over the worker threads as contiguous ranges of at least `least`
// items, calling work(begin, end) for each; a list too short for two such ranges is done on
// the calling thread in one.
void in_ranges(std::size_t count, std::size_t least,
               const std::function<void(std::size_t begin, std::size_t end)>& work);

}  // namespace tellvane
