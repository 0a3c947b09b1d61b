#pragma once

#include "core/progress.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tellvane {

using JobFailed = std::function<void(const QString& message)>;
// What the GUI thread runs for a finished job: the `done` callback already bound to the
// task's result, or nothing.
using JobDone = std::function<void()>;
// A job's work as run on its own thread: the task, then the binding of its result.
using JobBody = std::function<JobDone()>;

// One finished job, waiting for the GUI thread.
struct JobResult {
    bool success = false;
    bool cancelled = false;              // stopped at the user's request: no failure to show
    JobDone done;                        // on success
    QString message;                     // on failure
    JobFailed failed;                    // called on failure and on a cancel
    std::shared_ptr<Progress> progress;  // the job's, when it has one
};

// The sentence a failed job's exception gives.
using JobMessage = QString (*)(const std::exception_ptr&);

// The one channel from job threads back to the GUI: first in, first out, each entry taken
// exactly once even when a modal box lets a second tick run inside the first.
class JobEvents {
  public:
    void push(JobResult result);
    std::optional<JobResult> take();
    // Runs on the job's thread after each push, so that the GUI thread takes the result at
    // once rather than at its next look. Set it to nothing before what it reaches goes away.
    void on_push(std::function<void()> wake);

  private:
    std::mutex mutex_;
    std::deque<JobResult> results_;
    std::function<void()> wake_;
};

// A started job, until it is seen to have ended.
class Job {
  public:
    bool ended() const { return ended_->load(); }

    QString description;
    // Null for a job that neither reports how far it is nor can be stopped.
    std::shared_ptr<Progress> progress;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  private:
    friend Job launch_job(std::shared_ptr<JobEvents>, JobBody, JobFailed, JobMessage,
                          std::shared_ptr<Progress>);
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
};

// Runs `body` on a detached thread, which therefore never keeps the process alive, and puts
// exactly one result into `events` before the job counts as ended. A body that throws
// Cancelled gives a cancelled result; any other failure the sentence `message` makes of it.
Job launch_job(std::shared_ptr<JobEvents> events, JobBody body, JobFailed failed,
               JobMessage message, std::shared_ptr<Progress> progress = nullptr);

}  // namespace tellvane
