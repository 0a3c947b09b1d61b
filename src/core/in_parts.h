#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tellvane {

// Shares items [0, count) out over the cores in parts of at most `part_size`, one part per
// thread at a time, and hands each part's result to `use` on the calling thread in the order
// of the items: what comes out is what one pass from the first item to the last gives, while
// only two blocks of parts are held at once. The next block is worked on while `use` takes the
// results of the one before. A failure of `work` reaches the caller after every earlier part
// has been used, as it would in one pass.
template <class Result>
void in_parts(std::size_t count, std::size_t part_size,
              const std::function<Result(std::size_t begin, std::size_t end)>& work,
              const std::function<void(Result&)>& use) {
    struct Block {
        std::vector<std::optional<Result>> results;
        std::vector<std::exception_ptr> failures;
        std::vector<std::jthread> threads;
    };
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    const std::size_t block_size = threads * part_size;
    auto start = [&](std::size_t first) {
        auto block = std::make_unique<Block>();
        const std::size_t parts =
            (std::min(count, first + block_size) - first + part_size - 1) / part_size;
        block->results.resize(parts);
        block->failures.resize(parts);
        for (std::size_t i = 0; i < parts; ++i) {
            const std::size_t begin = first + i * part_size;
            const std::size_t end = std::min(count, begin + part_size);
            Block* b = block.get();
            block->threads.emplace_back([&work, b, i, begin, end] {
                try {
                    b->results[i].emplace(work(begin, end));
                } catch (...) {
                    b->failures[i] = std::current_exception();
                }
            });
        }
        return block;
    };
    std::unique_ptr<Block> current = count > 0 ? start(0) : nullptr;
    for (std::size_t first = 0; current; first += block_size) {
        for (std::jthread& thread : current->threads)
            thread.join();
        // Should `use` throw, the next block's threads are joined as it is destroyed.
        std::unique_ptr<Block> next =
            first + block_size < count ? start(first + block_size) : nullptr;
        for (std::size_t i = 0; i < current->results.size(); ++i) {
            if (current->failures[i])
                std::rethrow_exception(current->failures[i]);
            use(*current->results[i]);
        }
        current = std::move(next);
    }
}

}  // namespace tellvane
