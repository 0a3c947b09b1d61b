// The frame's 500 ms tick, which keeps the shown page and the status bar current, and the
// orderly close that the tick completes once the worker and every job have ended.
#include "sending/worker.h"
#include "storage/store.h"
#include "ui/contain.h"
#include "ui/inbox_labels.h"
#include "ui/window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>

namespace tellvane {

void Window::tick() {
    follow_jobs();

    if (closing) {
        if (nothing_left_to_wait_for())
            close();
        return;
    }

    ++refresh_counter;
    if (refresh_counter % 4 == 0) {
        contain([this] { refresh_monitor(); });
        const QString shown = current_page();
        if (shown == "campaigns")
            contain([this] { refresh_campaigns(); });
        else if (shown == "history")
            contain([this] { refresh_history(); });
        else if (shown == "home")
            contain([this] { refresh_home(); });
    }
    const QString reading = inbox ? inbox_reading_line(*inbox) : QString();
    inbox_status->setText(reading);
    inbox_status->setVisible(!reading.isEmpty());
    if (jobs.empty())
        statusBar()->showMessage(current_note());
    else if (watched_job())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(JOB_RUNNING_STATUS);
}

QString Window::current_note() {
    const QString note = worker.note.get();
    const auto now = std::chrono::steady_clock::now();
    if (note != seen_note_) {
        seen_note_ = note;
        note_changed_ = now;
    }
    if (now - note_changed_ < note_lasts)
        return note;
    // Asked only of an old note, so that the tick does not read the database twice a second.
    try {
        if (store.active())
            return note;
    } catch (...) {
        return note;
    }
    return {};
}

bool Window::nothing_left_to_wait_for() const {
    return !worker.is_alive() && !jobs_alive();
}

bool Window::work_under_way() const {
    if (worker.busy.load() || jobs_alive())
        return true;
    // A database that cannot say whether a campaign runs is no reason to skip the question.
    try {
        return store.active().has_value();
    } catch (...) {
        return true;
    }
}

void Window::closeEvent(QCloseEvent* event) {
    if (closing) {
        nothing_left_to_wait_for() ? event->accept() : event->ignore();
        return;
    }
    {
        // Nothing more leaves while the user decides, nor before the worker is told to stop;
        // a delivery already under way finishes.
        const Worker::Hold hold = worker.hold();
        if (work_under_way() && !confirm(CLOSE_QUESTION)) {
            event->ignore();
            return;
        }
        contain([this] { save_draft(); });
        contain([this] { remember_place(); });
        contain([this] { worker.shutdown(); });
    }
    // Long work the user started is stopped rather than waited for: what it would have made
    // is not stored, and the draft it came from was just saved.
    for (const Job& job : jobs) {
        if (job.progress)
            job.progress->cancel();
    }
    closing = true;
    centralWidget()->setEnabled(false);
    statusBar()->showMessage(CLOSING_STATUS);
    nothing_left_to_wait_for() ? event->accept() : event->ignore();
}

}  // namespace tellvane
