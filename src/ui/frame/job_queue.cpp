// The frame's job queue and its part of the status bar: background jobs are started here, their
// results are taken on the GUI thread, and the newest long job shows its progress and a cancel.
#include "ui/contain.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace tellvane {

namespace {

constexpr int JOB_POLL_MS = 50;
// A job that ends sooner is over before a bar could say anything; showing one would only
// flicker.
constexpr std::chrono::milliseconds JOB_PANEL_DELAY{250};
constexpr std::chrono::seconds CANCEL_NOTICE_TIME{3};
constexpr int JOB_BAR_STEPS = 1000;

}  // namespace

QString job_progress_text(const QString& description, long long done, long long total) {
    if (total <= 0)
        return description;
    // A share, not a count: a step is not always a row (rendering takes two a row).
    return QStringLiteral("%1 %2%").arg(description).arg(std::min(done, total) * 100 / total);
}

void Window::build_job_panel() {
    job_timer = new QTimer(this);
    job_timer->setInterval(JOB_POLL_MS);
    connect(job_timer, &QTimer::timeout, this, [this] { contain([this] { follow_jobs(); }); });
    // A finished job is taken at once: the timer only paces the progress bar.
    events->on_push([this] {
        QMetaObject::invokeMethod(
            this, [this] { contain([this] { follow_jobs(); }); }, Qt::QueuedConnection);
    });

    job_panel = new QWidget;
    auto* layout = new QHBoxLayout(job_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    job_label = label({}, {}, false);
    job_bar = new QProgressBar;
    // The count is in the label beside it: no text colour reads on both parts of a bar.
    job_bar->setTextVisible(false);
    job_bar->setFixedWidth(180);
    // A link, not a full button: the status bar keeps its height whether a job runs or not.
    cancel_job_button = link_button(CANCEL_JOB_CAPTION, [this] {
        const Job* job = watched_job();
        if (!job)
            return;
        job->progress->cancel();
        cancelled_by_user_ = job->progress;
        show_job_progress();
    });
    layout->addWidget(job_label);
    layout->addWidget(job_bar);
    layout->addWidget(cancel_job_button);
    job_panel->hide();
    statusBar()->addPermanentWidget(job_panel);
    // Beside whatever the sending says: a reading that failed stays in view until one works.
    inbox_status = label({}, {}, false);
    inbox_status->hide();
    statusBar()->addPermanentWidget(inbox_status);
}

void Window::start_job(const QString& description, JobBody body, JobFailed failed,
                       std::shared_ptr<Progress> progress, JobMessage message) {
    // A long job's own part of the status bar says what it does, once it has run a moment.
    if (progress)
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(description);
    Job job = launch_job(events, std::move(body), std::move(failed), message, std::move(progress));
    job.description = description;
    jobs.push_back(std::move(job));
    job_timer->start();
}

void Window::handle(JobResult& result) {
    if (closing)
        return;
    if (result.cancelled) {
        if (result.progress && result.progress == cancelled_by_user_) {
            cancelled_by_user_.reset();
            cancel_notice_until_ = std::chrono::steady_clock::now() + CANCEL_NOTICE_TIME;
        }
        if (result.failed)
            contain([&] { result.failed(CANCELLED_STATUS); });
        return;
    }
    if (result.progress && result.progress == cancelled_by_user_)
        cancelled_by_user_.reset();  // the work was done before it saw the cancel
    if (result.success) {
        if (!result.done)
            return;
        try {
            result.done();
        } catch (...) {
            error(DONE_CALLBACK_FAILURE_MESSAGE);
        }
        return;
    }
    // The callback re-enables what the caller disabled; the job's own message follows even
    // when the callback itself fails.
    if (result.failed)
        contain([&] { result.failed(result.message); });
    error(result.message);
}

void Window::follow_jobs() {
    while (std::optional<JobResult> result = events->take())
        handle(*result);
    std::erase_if(jobs, [](const Job& job) { return job.ended(); });
    show_job_progress();
    if (jobs.empty() && std::chrono::steady_clock::now() >= cancel_notice_until_)
        job_timer->stop();
}

const Job* Window::watched_job() const {
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
        if (it->progress && !it->ended())
            return &*it;
    }
    return nullptr;
}

void Window::show_job_progress() {
    const auto now = std::chrono::steady_clock::now();
    const Job* job = watched_job();
    if (closing || (!job && now >= cancel_notice_until_)) {
        job_panel->hide();
        return;
    }
    if (!job) {
        job_label->setText(CANCELLED_STATUS);
        job_bar->hide();
        cancel_job_button->hide();
        job_panel->show();
        return;
    }
    if (now - job->started < JOB_PANEL_DELAY)
        return;
    const Progress& progress = *job->progress;
    const long long total = progress.total();
    if (total > 0) {
        job_bar->setRange(0, JOB_BAR_STEPS);
        job_bar->setValue(
            static_cast<int>(std::min(progress.done(), total) * JOB_BAR_STEPS / total));
    } else {
        job_bar->setRange(0, 0);  // a length not known yet: the bar only shows that work goes on
    }
    const bool stopping = progress.stop_asked();
    job_label->setText(progress.cancelled()
                           ? CANCELLING_STATUS
                           : job_progress_text(job->description, progress.done(), total));
    cancel_job_button->setEnabled(!stopping);
    job_bar->show();
    cancel_job_button->show();
    job_panel->show();
}

bool Window::jobs_alive() const {
    return std::any_of(jobs.begin(), jobs.end(), [](const Job& job) { return !job.ended(); });
}

}  // namespace tellvane
