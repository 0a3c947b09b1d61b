/*
 * Runs readings of the user's mailboxes on a thread of its own and publishes the outcome through
 * atomics and a shared note. The thread alternates between check(), which reads one mailbox after
 * another, and a timed wait that check_now() or stop() cuts short. The mutex guards only the wish
 * for a reading and is not held while mail is read. One mailbox's failure does not keep the others
 * from being read.
 */
#include "inbox/inbox_worker.h"

#include "core/errors.h"
#include "inbox/inbox_texts.h"
#include "inbox/mailbox_readers.h"
#include "storage/store.h"

#include <QSet>
#include <QThread>

namespace tellvane {

namespace {

double system_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::vector<Account> mailboxes_to_read(const Store& store) {
    // The connected account comes first, so for a repeated address its descriptor is the one kept.
    std::vector<Account> candidates{Account::from_json(store.get("account", Json::object()))};
    for (const Campaign& campaign : store.campaigns())  // newest first
        candidates.push_back(Account::from_json(campaign.account));
    const InboxSettings settings = store.inbox_settings();
    std::vector<Account> mailboxes;
    QSet<QString> seen;
    for (const Account& account : candidates) {
        if (account.email.isEmpty() || seen.contains(account.email))
            continue;
        // Marked before the setting is asked, so an older campaign's descriptor cannot bring back
        // an address whose first descriptor has reading off.
        seen.insert(account.email);
        if (reading_on(settings, account))
            mailboxes.push_back(account);
    }
    return mailboxes;
}

InboxWorker::InboxWorker(const Store& store, CredentialStore& vault, Classify classify,
                         std::function<double()> clock)
    : store_(store),
      vault_(vault),
      classify_(std::move(classify)),
      clock_(clock ? std::move(clock) : std::function<double()>(system_seconds)) {
    // Runs at each progress step; a reading below the threshold leaves the note alone.
    progress.on_step = [this] {
        if (progress.total() >= INBOX_LONG_READING)
            note.set(INBOX_PROGRESS_NOTE.arg(progress.done()).arg(progress.total()));
    };
}

InboxWorker::~InboxWorker() {
    if (thread_ && thread_->isRunning()) {
        stop();
        thread_->wait();
    }
    // Pairs with the release store at the thread's end, so its last writes are visible before the
    // members are destroyed.
    if (thread_)
        static_cast<void>(ended_.load(std::memory_order_acquire));
}

void InboxWorker::start() {
    // thread_ stays set after the thread ends, so a stopped worker cannot be started again.
    if (thread_)
        return;
    thread_.reset(QThread::create([this] {
        run();
        ended_.store(true, std::memory_order_release);
    }));
    thread_->setObjectName(INBOX_THREAD_NAME);
    thread_->start();
}

void InboxWorker::check_now() {
    {
        std::lock_guard guard(mutex_);
        wanted_ = true;
    }
    wake_.notify_all();
}

void InboxWorker::stop() {
    // The flag is set without the mutex, so the empty lock below waits out a thread that is
    // between testing its condition and falling asleep. Without it the wake-up could be lost until
    // the interval ran out.
    exit_.set();
    { std::lock_guard guard(mutex_); }
    wake_.notify_all();
}

bool InboxWorker::join(std::chrono::milliseconds limit) {
    return !thread_ ||
           (thread_->wait(QDeadlineTimer(limit.count())) && ended_.load(std::memory_order_acquire));
}

void InboxWorker::run() {
    while (!exit_.is_set()) {
        check();
        std::unique_lock guard(mutex_);
        wake_.wait_for(guard, INBOX_CHECK_INTERVAL, [this] { return wanted_ || exit_.is_set(); });
        // Cleared under the lock, so several requests made before this point lead to one reading.
        wanted_ = false;
    }
}

void InboxWorker::check() {
    busy = true;
    bool any_failed = false;
    QString last_note;
    std::vector<Account> mailboxes;
    try {
        mailboxes = mailboxes_to_read(store_);
    } catch (...) {
        // The database is the worker's to report; the next reading tries again.
    }
    for (const Account& account : mailboxes) {
        if (exit_.is_set())
            break;
        try {
            const auto reader =
                mailbox_reader(account, store_, vault_, classify_, exit_.token(), endpoints);
            if (!reader)
                continue;
            const InboxScan scan = reader->read(account, clock_(), &progress);
            // Another mailbox's failure stays the word of this reading.
            if (!any_failed)
                last_note = scan.more_left ? INBOX_MORE_LEFT_NOTE.arg(scan.read) : INBOX_DONE_NOTE;
        } catch (const Cancelled&) {
            break;
        } catch (const AppError& error) {
            any_failed = true;
            last_note = INBOX_FAILURE_PREFIX + error.message;
        } catch (const std::exception&) {
            // A database that refuses the reading's write: what was recorded stays recorded,
            // the rest is read again next time.
            any_failed = true;
            last_note = INBOX_FAILURE_PREFIX + INBOX_NOT_STORED;
        }
    }
    // Empty when stopped before any mailbox finished; the previous note then stays.
    if (!mailboxes.empty() && !last_note.isEmpty())
        note.set(last_note);
    failed = any_failed;
    last_checked = clock_();
    // Cleared last, so whoever sees busy turn false finds this reading's failed and last_checked
    // already set.
    busy = false;
}

}  // namespace tellvane
