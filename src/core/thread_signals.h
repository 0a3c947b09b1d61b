#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tellvane {

// The one signal that tells a background thread (the send worker, the inbox reader) to stop. Its
// wait returns the moment the event is set, so stopping never costs a whole polling interval; its
// stop token, which the inbox reader hands to its reading, is stopped at the same moment.
class ExitEvent {
  public:
    void set() {
        {
            std::lock_guard guard(mutex_);
            set_.store(true);
        }
        changed_.notify_all();
        stop_.request_stop();
    }
    bool is_set() const { return set_.load(); }
    std::stop_token token() const { return stop_.get_token(); }
    // True when the event is set, whether it already was or became so within `limit`.
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [this] { return set_.load(); });
    }

  private:
    std::atomic<bool> set_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::stop_source stop_;
};

// A sentence written by one thread and read by another on every timer tick. The copy is taken
// under a lock of its own, never the worker's, so the GUI does not wait for a transmission.
class SharedText {
  public:
    explicit SharedText(QString text) : text_(std::move(text)) {}
    QString get() const {
        std::lock_guard guard(mutex_);
        return text_;
    }
    void set(const QString& text) {
        std::lock_guard guard(mutex_);
        text_ = text;
    }

  private:
    mutable std::mutex mutex_;
    QString text_;
};

}  // namespace tellvane
