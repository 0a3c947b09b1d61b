#pragma once

#include "core/progress.h"
#include "core/thread_signals.h"
#include "inbox/mailbox_reading.h"
#include "providers/provider.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace tellvane {

class CredentialStore;
class Store;

inline constexpr const char* INBOX_THREAD_NAME = "Tellvane-inbox";
inline constexpr std::chrono::minutes INBOX_CHECK_INTERVAL{15};
// A reading longer than this many messages shows its progress in the status bar.
inline constexpr long long INBOX_LONG_READING = 200;

// The thread that reads what comes back: once at start, then every 15 minutes while the
// program runs, and whenever asked ("Sprawdź teraz"). It shares nothing with the send worker
// but the database, whose short transactions it takes between a send's own, so a send never
// waits for a reading; a failure is one sentence in `note`, never a box, never a paused
// campaign.
//
// The published members are safe to read from any thread.
class InboxWorker {
  public:
    // An empty `clock` is the system clock.
    InboxWorker(const Store& store, CredentialStore& vault, Classify classify,
                std::function<double()> clock = {});
    ~InboxWorker();
    InboxWorker(const InboxWorker&) = delete;
    InboxWorker& operator=(const InboxWorker&) = delete;

    // Starts the thread "Tellvane-inbox"; once only.
    void start();
    // Asks for a reading now; one under way is not repeated.
    void check_now();
    // Tells the thread to stop: a reading under way ends within a moment, what it recorded
    // stays recorded.
    void stop();
    // Waits up to `limit` for the thread to end; true when it has (or never started).
    bool join(std::chrono::milliseconds limit);

    // Reads every mailbox whose reading is on, on the caller's thread.
    void check();

    // Where the web mailboxes are read; tests point it at a peer. Set before `start`.
    ProviderEndpoints endpoints;

    SharedText note{QString()};
    std::atomic<bool> busy{false};
    std::atomic<bool> failed{false};      // the last reading of some mailbox failed
    std::atomic<double> last_checked{0};  // when the last reading ended
    Progress progress;                    // messages of the reading under way

  private:
    void run();
    void read(const Account& account);

    const Store& store_;
    CredentialStore& vault_;
    Classify classify_;
    std::function<double()> clock_;
    ExitEvent exit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> ended_{false};
};

// The mailboxes to read: the connected one, and those earlier campaigns went out from, each
// once (the connected descriptor winning), whose reading is on (mailbox_readers.h).
std::vector<Account> mailboxes_to_read(const Store& store);

}  // namespace tellvane
