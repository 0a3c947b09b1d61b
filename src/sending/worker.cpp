#include "sending/worker.h"

#include "consent/gmail_consent.h"
#include "core/errors.h"
#include "core/moment_text.h"
#include "inbox/refused_recipient.h"
#include "providers/cancellation.h"
#include "providers/mailbox_limits.h"
#include "sending/dispatch.h"
#include "sending/fault_log.h"
#include "storage/store.h"

#include <QDateTime>
#include <QThread>

#include <cmath>

namespace tellvane {

namespace {

constexpr std::chrono::milliseconds STEP_INTERVAL{500};
// One slice of the store's reclaim per step: back to back, slices would keep a writer that
// waits for the lock out for as long as the whole reclaim lasts.
constexpr int RECLAIM_SLICES_PER_STEP = 1;

QString local_time(double seconds) {
    const auto whole = static_cast<qint64>(std::floor(seconds));
    return QDateTime::fromSecsSinceEpoch(whole).toLocalTime().toString("dd.MM HH:mm:ss");
}

// A quota that names no time of its own is back a day after the refusal.
constexpr double QUOTA_PAUSE = 24 * 3600;

// The transport can only say that the campaign resumes by itself; here it is known when.
QString with_resume_time(QString message, double until, double now) {
    const QString when = QStringLiteral(" Kampania wznowi się sama %1.").arg(at_text(until, now));
    const QString general = QString::fromUtf8(MAILBOX_QUOTA_RESUMES);
    if (message.contains(general))
        return message.replace(general, when);
    return message + when;
}

// `busy` must drop however a delivery ends, or the window would wait for it forever.
class BusyFlag {
  public:
    explicit BusyFlag(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~BusyFlag() { flag_ = false; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

  private:
    std::atomic<bool>& flag_;
};

}  // namespace

double system_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

Worker::Worker(const Store& store, CredentialStore& vault, SendFunction send, Clock clock)
    : store_(store),
      vault_(vault),
      send_(send ? std::move(send)
                 : SendFunction(
                       [&store](const Json& account, CredentialStore& v, const Record& record) {
                           return send_record(account, v, record, default_provider_factory(),
                                              content_reader(store));
                       })),
      clock_(clock ? std::move(clock) : Clock(system_clock_seconds)) {}

Worker::~Worker() {
    give_up_.request_stop();
    if (thread_ && thread_->isRunning()) {
        exit_event.set();
        thread_->wait();
    }
    if (thread_)
        static_cast<void>(ended_.load(std::memory_order_acquire));
}

void Worker::start() {
    if (thread_)
        return;
    thread_.reset(QThread::create([this] {
        run();
        // QThread orders its end before wait() and isFinished() return through a lock of its
        // own that ThreadSanitizer cannot see; this flag, read back by join(), is_alive() and
        // the destructor, states the same order in a form it checks.
        ended_.store(true, std::memory_order_release);
    }));
    thread_->setObjectName(WORKER_THREAD_NAME);  // Qt gives the system thread this name
    thread_->start();
}

bool Worker::is_alive() const {
    return thread_ && !(thread_->isFinished() && ended_.load(std::memory_order_acquire));
}

bool Worker::join(std::chrono::milliseconds limit) {
    return !thread_ ||
           (thread_->wait(QDeadlineTimer(limit.count())) && ended_.load(std::memory_order_acquire));
}

void Worker::run() {
    // Twice a second the steps below open and close the database; while one connection is held,
    // closing leaves the log in place instead of folding it into the file each time. It is let
    // go for one wait every `held_steps` steps: under Wine a Windows program's file locks are
    // the host's POSIX locks, so the Wine server keeps the descriptors of every connection
    // closed beside the held one (closing them would drop the held one's locks) until nothing
    // has the file open. Held for good, that cost about twenty descriptors a second, and within
    // minutes every opening of the database failed ("unable to open database file").
    std::unique_ptr<sqlite::Connection> held;
    int held_for = 0;
    while (!exit_event.is_set()) {
        if (!held) {
            held = store_.hold_open();
            held_for = 0;
        }
        try {
            step();
        } catch (...) {
            stop_for_good(WORKER_QUEUE_FAULT_NOTE, QStringLiteral("Sending stopped"));
        }
        if (reclaim_wanted.load() && !exit_event.is_set())
            reclaim();
        if (++held_for >= held_steps)
            held.reset();
        exit_event.wait(STEP_INTERVAL);
    }
}

void Worker::stop_for_good(const QString& sentence, const QString& what) {
    // Whatever broke, sending on without a trustworthy queue could repeat or lose a message;
    // stop for good and say so. The user sees one sentence; what was thrown goes to the log for
    // whoever has to find out why.
    log_fault(store_.path, what, std::current_exception());
    fatal = true;
    note.set(sentence);
    exit_event.set();
    // The campaign must not go on reading "running" under a worker that has stopped.
    try {
        store_.pause_all(sentence);
    } catch (...) {
        log_fault(store_.path, QStringLiteral("Pausing after the fault failed"),
                  std::current_exception());
    }
}

void Worker::reclaim() {
    try {
        if (!store_.reclaim_space(RECLAIM_SLICES_PER_STEP))
            reclaim_wanted = false;
    } catch (...) {
        // Only disk space is at stake, never a row: the pages stay free in the file until the
        // next deletion asks again or the next start gives them back.
        reclaim_wanted = false;
    }
}

void Worker::step() {
    std::lock_guard guard(lock_);
    if (exit_event.is_set() || holds_.load() > 0)
        return;
    std::optional<qint64> cid = store_.active();
    if (!cid)
        cid = store_.resume_due(clock_());
    if (!cid)
        return;
    if (!has_campaign_consent(store_, *cid)) {
        note.set(WORKER_CONSENT_NOTE);
        store_.state(*cid, "paused", WORKER_CONSENT_NOTE);
        return;
    }
    // Looked at again at the last moment: a question opened meanwhile must stop this one too.
    if (holds_.load() > 0)
        return;
    const Reservation reservation = store_.reserve(clock_(), *cid);
    mailbox_waits = reservation.mailbox_waits;
    if (!reservation) {
        next_at = reservation.next_at;
        note.set(reservation.note);
        return;
    }
    next_at = 0;
    const Delivery delivery = deliver(reservation, {});
    mailbox_waits = delivery.first == u"wait" || delivery.first == u"quota";
}

Delivery Worker::deliver(const Reservation& reservation) {
    return deliver(reservation, {});
}

Delivery Worker::deliver(const Reservation& reservation, const std::stop_token& cancel) {
    BusyFlag busy_flag(busy);
    Outcome outcome;
    outcome.kind = QStringLiteral("sent");
    QString message = WORKER_SENT_NOTE;
    std::optional<QString> nonexistent;  // the recipient's address leads nowhere
    std::stop_source stop;
    try {
        // The transport's one long wait, for the server's verdict on the content, ends when the
        // user gives up on a test, or when the program has been closing for a while; the
        // outcome is then unknown, as after a crash.
        const auto end_wait = [&stop] { stop.request_stop(); };
        const std::stop_callback on_give_up(give_up_.get_token(), end_wait);
        const std::stop_callback on_cancel(cancel, end_wait);
        CancellationScope scope(stop.get_token());
        outcome.provider_id = send_(reservation.account, vault_, reservation.record);
    } catch (const SendError& error) {
        outcome.kind = error.kind;
        outcome.reason = error.message;
        outcome.reply = error.reply;
        outcome.about_recipient = error.about_recipient;
        outcome.until = error.until;
        message = error.message;
        nonexistent = nonexistent_recipient_status(error);
        if (error.kind == u"quota") {
            const double now = clock_();
            outcome.until = error.until > now ? error.until : now + QUOTA_PAUSE;
            message = outcome.reason = with_resume_time(error.message, outcome.until, now);
        }
        if (error.kind == u"uncertain" && cancel.stop_requested() && !give_up_.stop_requested())
            message = outcome.reason = WORKER_TEST_CANCELLED_MESSAGE;
    } catch (...) {
        // Something we could not classify may have happened after the content left; only the
        // user can tell, so it must never be retried on its own.
        outcome.kind = QStringLiteral("uncertain");
        message = WORKER_UNKNOWN_NOTE;
        outcome.reason = WORKER_UNEXPECTED_REASON;
    }
    try {
        const QString said = store_.finish(*reservation.attempt_id, outcome, clock_());
        if (!said.isEmpty())
            message = said;
    } catch (...) {
        stop_for_good(WORKER_HISTORY_FAULT_NOTE, QStringLiteral("Recording an outcome failed"));
        throw RuntimeError(WORKER_HISTORY_FAULT_NOTE);
    }
    if (nonexistent) {
        // A hard bounce known at once: the next campaign leaves the address out.
        try {
            store_.record_refused_recipient(*reservation.attempt_id, *nonexistent, outcome.reply);
        } catch (...) {
            // The outcome is recorded; only the suppression is missed.
        }
    }
    note.set(message);
    return {outcome.kind, message};
}

Delivery Worker::test(const Record& record, const Json& account, const Schedule& schedule,
                      std::stop_token cancel) {
    std::lock_guard guard(lock_);
    if (exit_event.is_set() || fatal)
        throw RuntimeError(WORKER_STOPPING_MESSAGE);
    if (!test_recipient_is_connected_google_account(account, record.email))
        throw ValidationError(WORKER_GMAIL_TEST_MESSAGE);
    const Reservation reservation = store_.reserve(clock_(), record, account, schedule);
    if (!reservation && reservation.mailbox_waits)
        throw ValidationError(reservation.note);
    if (!reservation)
        throw ValidationError(WORKER_TEST_LIMIT_PREFIX + local_time(reservation.next_at));
    return deliver(reservation, cancel);
}

void Worker::shutdown() {
    try {
        store_.pause_all(WORKER_SHUTDOWN_NOTE);
    } catch (...) {
        // The thread must stop even when the database refuses the pause.
        exit_event.set();
        give_up_later();
        throw;
    }
    exit_event.set();
    give_up_later();
}

void Worker::give_up_later() {
    std::lock_guard guard(give_up_mutex_);
    if (give_up_timer_.joinable())
        return;
    give_up_timer_ = std::jthread([this, limit = closing_answer_wait](std::stop_token destroyed) {
        std::unique_lock lock(give_up_mutex_);
        // Woken early only when the worker itself goes away.
        give_up_wait_.wait_for(lock, destroyed, limit, [] { return false; });
        give_up_.request_stop();
    });
}

}  // namespace tellvane
