#include "ui/frame/jobs.h"

#include "ui/frame/failure.h"

#include <exception>
#include <thread>

namespace tellvane {

void JobEvents::push(JobResult result) {
    std::lock_guard guard(mutex_);
    results_.push_back(std::move(result));
    // Under the lock, so that on_push({}) returns only once no wake can still be running.
    if (wake_)
        wake_();
}

void JobEvents::on_push(std::function<void()> wake) {
    std::lock_guard guard(mutex_);
    wake_ = std::move(wake);
}

std::optional<JobResult> JobEvents::take() {
    std::lock_guard guard(mutex_);
    if (results_.empty())
        return std::nullopt;
    JobResult result = std::move(results_.front());
    results_.pop_front();
    return result;
}

Job launch_job(std::shared_ptr<JobEvents> events, JobBody body, JobFailed failed,
               JobMessage message, std::shared_ptr<Progress> progress) {
    Job job;
    job.progress = progress;
    std::thread([events = std::move(events), body = std::move(body), failed = std::move(failed),
                 message, progress = std::move(progress), ended = job.ended_]() mutable {
        JobResult result;
        result.progress = std::move(progress);
        try {
            result.done = body();
            result.success = true;
        } catch (const Cancelled&) {
            result.cancelled = true;
        } catch (...) {
            result.message = message(std::current_exception());
        }
        // Callbacks belong to the GUI thread, so they are handed back there in every case.
        result.failed = std::move(failed);
        // The body may hold what the task captured; let it go here, not on the GUI thread
        // whenever the result happens to be drained.
        body = nullptr;
        events->push(std::move(result));
        ended->store(true);
    }).detach();
    return job;
}

}  // namespace tellvane
