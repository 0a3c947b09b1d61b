#pragma once

#include <atomic>
#include <exception>
#include <functional>

namespace tellvane {

// Thrown by long work at a point where it has been asked to stop; it is the user's choice
// and never a failure to report.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

// How far one piece of long work has come, and whether it is to stop. The thread (or threads)
// doing the work count their steps and poll; the one watching reads the count and may ask for
// a stop at any moment. The work decides where stopping is safe: it calls `check` only where
// throwing leaves nothing half done.
class Progress {
  public:
    // Called on the working thread after every step, with the count already raised. Set
    // before the work starts and never changed after; tests hold the work at a step with it.
    std::function<void()> on_step;

    // Starts counting a stretch of `total` steps; 0 says that its length is not known.
    void begin(long long total) {
        done_.store(0, std::memory_order_relaxed);
        total_.store(total, std::memory_order_relaxed);
    }
    void advance(long long steps = 1) {
        done_.fetch_add(steps, std::memory_order_relaxed);
        if (on_step)
            on_step();
    }
    long long done() const { return done_.load(std::memory_order_relaxed); }
    long long total() const { return total_.load(std::memory_order_relaxed); }

    // Asks the work to stop. It stops at its next check, unless it has sealed its result
    // already, and the answer says which: false once nothing can be stopped any more.
    bool cancel() {
        stop_asked_.store(true);
        int running = RUNNING;
        return state_.compare_exchange_strong(running, CANCELLED) || running == CANCELLED;
    }
    // Whether a stop was asked for, whether or not it came in time.
    bool stop_asked() const { return stop_asked_.load(); }
    bool cancelled() const { return state_.load() == CANCELLED; }
    // Throws Cancelled once a stop has been asked for.
    void check() const {
        if (cancelled())
            throw Cancelled();
    }
    // Called by the work at the last point where stopping leaves nothing behind: after it, a
    // cancel is refused, so the work can finish what it started (a commit). Throws Cancelled
    // when the stop came first.
    void seal() {
        int running = RUNNING;
        if (!state_.compare_exchange_strong(running, SEALED))
            throw Cancelled();
    }

  private:
    std::atomic<long long> done_{0};
    std::atomic<long long> total_{0};
    enum { RUNNING, CANCELLED, SEALED };
    std::atomic<int> state_{RUNNING};
    std::atomic<bool> stop_asked_{false};
};

// For work that may run with or without someone watching.
inline void count_steps(Progress* progress, long long steps = 1) {
    if (progress)
        progress->advance(steps);
}
inline void stop_if_cancelled(const Progress* progress) {
    if (progress)
        progress->check();
}
inline void seal(Progress* progress) {
    if (progress)
        progress->seal();
}

}  // namespace tellvane
