/*
 * Spreads indexed tasks over a fixed set of detached threads that share one queue. on_workers
 * queues an item per index and blocks its caller until the last has ended; in_ranges cuts a list
 * into ranges and hands them to on_workers, or does a short list itself. One mutex guards the
 * queue and the batches' counters, and is released while a task runs.
 */
#include "core/workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace tellvane {

namespace {

// One on_workers call: its tasks, how many are still to end, and the first failure.
struct Batch {
    const std::function<void(std::size_t)>* task = nullptr;
    std::size_t left = 0;
    std::exception_ptr failure;
    std::condition_variable ended;
};

class Workers {
  public:
    explicit Workers(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            std::thread([this] { serve(); }).detach();
    }

    void run(std::size_t count, const std::function<void(std::size_t)>& task) {
        // Queued items point to this local, so the wait below must last until every task has
        // ended, even after one has failed.
        Batch batch;
        batch.task = &task;
        batch.left = count;
        std::unique_lock lock(mutex_);
        for (std::size_t i = 0; i < count; ++i)
            queue_.push_back({&batch, i});
        waiting_.notify_all();
        // A task that waited here would occupy its own worker; once all workers did so, none would
        // be left to empty the queue.
        batch.ended.wait(lock, [&] { return batch.left == 0; });
        if (batch.failure)
            std::rethrow_exception(batch.failure);
    }

  private:
    struct Item {
        Batch* batch;
        std::size_t index;
    };

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            waiting_.wait(lock, [&] { return !queue_.empty(); });
            const Item item = queue_.front();
            queue_.pop_front();
            lock.unlock();
            std::exception_ptr failure;
            try {
                (*item.batch->task)(item.index);
            } catch (...) {
                // An exception leaving the thread's function would end the program, so it is
                // carried to the caller instead.
                failure = std::current_exception();
            }
            lock.lock();
            if (failure && !item.batch->failure)
                item.batch->failure = failure;
            // Notified with the mutex held, so the caller cannot wake and destroy the batch before
            // notify_all is done.
            if (--item.batch->left == 0)
                item.batch->ended.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable waiting_;
    std::deque<Item> queue_;
};

}  // namespace

std::size_t worker_count() {
    // hardware_concurrency may give 0 when the number is unknown; that becomes one thread.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

void on_workers(std::size_t count, const std::function<void(std::size_t index)>& task) {
    if (count == 0)
        return;
    // Never destroyed: its threads wait on it until the program ends.
    static Workers* const workers = new Workers(worker_count());
    workers->run(count, task);
}

void in_ranges(std::size_t count, std::size_t least,
               const std::function<void(std::size_t begin, std::size_t end)>& work) {
    // With 8 workers, 5000 items and a least of 1000 give 5 parts of 1000; 1500 items give one.
    const std::size_t parts = std::clamp<std::size_t>(count / least, 1, worker_count());
    if (parts == 1) {
        work(0, count);
        return;
    }
    const std::size_t share = (count + parts - 1) / parts;
    on_workers(parts,
               [&](std::size_t part) { work(part * share, std::min(count, (part + 1) * share)); });
}

}  // namespace tellvane
