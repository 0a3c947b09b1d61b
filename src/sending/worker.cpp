#include "sending/worker.h"

#include "consent/gmail_consent.h"
#include "core/errors.h"
#include "inbox/refused_recipient.h"
#include "providers/cancellation.h"
#include "sending/dispatch.h"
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
    // Twice a second the steps below open and close the database; while this is held, closing
    // leaves the log in place instead of folding it into the file each time.
    const auto held_open = store_.hold_open();
    while (!exit_event.is_set()) {
        try {
            step();
        } catch (...) {
            // Whatever broke, sending on without a trustworthy queue could repeat or lose a
            // message; stop for good and say so.
            fatal = true;
            note.set(WORKER_QUEUE_FAULT_NOTE);
            exit_event.set();
        }
        if (reclaim_wanted.load() && !exit_event.is_set())
            reclaim();
        exit_event.wait(STEP_INTERVAL);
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
    if (exit_event.is_set())
        return;
    const std::optional<qint64> cid = store_.active();
    if (!cid)
        return;
    if (!has_campaign_consent(store_, *cid)) {
        note.set(WORKER_CONSENT_NOTE);
        store_.state(*cid, "paused", WORKER_CONSENT_NOTE);
        return;
    }
    const Reservation reservation = store_.reserve(clock_(), *cid);
    if (!reservation) {
        next_at = reservation.next_at;
        note.set(reservation.note);
        return;
    }
    next_at = 0;
    deliver(reservation);
}

Delivery Worker::deliver(const Reservation& reservation) {
    BusyFlag busy_flag(busy);
    QString kind = "sent";
    QString message = WORKER_SENT_NOTE;
    QString reason;
    QString provider_id;
    std::optional<QString> nonexistent;  // the recipient's address leads nowhere
    QString server_reply;
    try {
        // Closing the program ends a transport's long wait for the server's verdict on the
        // content (the outcome is then unknown, as after a crash) instead of holding the
        // window open for minutes.
        CancellationScope scope(exit_event.token());
        provider_id = send_(reservation.account, vault_, reservation.record);
    } catch (const SendError& error) {
        kind = error.kind;
        message = error.message;
        reason = error.message;
        nonexistent = nonexistent_recipient_status(error);
        server_reply = error.reply;
    } catch (...) {
        // Something we could not classify may have happened after the content left; only the
        // user can tell, so it must never be retried on its own.
        kind = "uncertain";
        message = WORKER_UNKNOWN_NOTE;
        reason = WORKER_UNEXPECTED_REASON;
    }
    try {
        store_.finish(*reservation.attempt_id, kind, reason, provider_id, clock_());
    } catch (...) {
        fatal = true;
        exit_event.set();
        note.set(WORKER_HISTORY_FAULT_NOTE);
        throw RuntimeError(WORKER_HISTORY_FAULT_NOTE);
    }
    if (nonexistent) {
        // A hard bounce known at once: the next campaign leaves the address out.
        try {
            store_.record_refused_recipient(*reservation.attempt_id, *nonexistent, server_reply);
        } catch (...) {
            // The outcome is recorded; only the suppression is missed.
        }
    }
    note.set(message);
    return {kind, message};
}

Delivery Worker::test(const Record& record, const Json& account, const Schedule& schedule) {
    std::lock_guard guard(lock_);
    if (exit_event.is_set() || fatal)
        throw RuntimeError(WORKER_STOPPING_MESSAGE);
    if (!test_recipient_is_connected_google_account(account, record.email))
        throw ValidationError(WORKER_GMAIL_TEST_MESSAGE);
    const Reservation reservation = store_.reserve(clock_(), record, account, schedule);
    if (!reservation)
        throw ValidationError(WORKER_TEST_LIMIT_PREFIX + local_time(reservation.next_at));
    return deliver(reservation);
}

void Worker::shutdown() {
    try {
        store_.pause_all(WORKER_SHUTDOWN_NOTE);
    } catch (...) {
        // The thread must stop even when the database refuses the pause.
        exit_event.set();
        throw;
    }
    exit_event.set();
}

}  // namespace tellvane
