#pragma once

#include "core/progress.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace tellvane::testing {

// Holds the first long job whose stretch is `total` steps long (0: of no known length) at its
// first step until it is opened; hand hook() to the window's job_steps.
class Gate {
  public:
    explicit Gate(long long total) : total_(total) {}
    std::function<void(const Progress&)> hook() {
        return [this](const Progress& progress) {
            std::unique_lock hold(mutex_);
            if (reached_ || progress.total() != total_)
                return;
            reached_ = true;
            changed_.wait(hold, [this] { return open_; });
        };
    }
    bool reached() {
        std::lock_guard hold(mutex_);
        return reached_;
    }
    void open() {
        std::lock_guard hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    const long long total_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

}  // namespace tellvane::testing
