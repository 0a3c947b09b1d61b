#pragma once

#include "core/json.h"
#include "core/thread_signals.h"
#include "message/record.h"
#include "schedule/schedule.h"
#include "storage/reservation.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

class QThread;

namespace tellvane {

class CredentialStore;
class Store;

// One transmission: the descriptor to send with, the credentials, the message. Returns the
// provider's identifier (possibly empty) or throws.
using SendFunction =
    std::function<QString(const Json& account, CredentialStore& vault, const Record& record)>;
// Seconds since the epoch.
using Clock = std::function<double()>;

double system_clock_seconds();

// What became of one delivery: the outcome kind ("sent" or a send-error kind) and the
// sentence for the user.
using Delivery = std::pair<QString, QString>;

inline constexpr const char* WORKER_THREAD_NAME = "Tellvane-queue";
// How long start-up waits for the thread to end once the window has closed.
inline constexpr std::chrono::seconds WORKER_JOIN_LIMIT{60};
// How long, once the program is closing, a delivery may still wait for the server's verdict on
// its content before it is given up as "uncertain": most content filters answer within it, and
// the outcome is still recorded before start-up stops waiting for the thread.
inline constexpr std::chrono::seconds WORKER_CLOSING_ANSWER_WAIT =
    WORKER_JOIN_LIMIT - std::chrono::seconds(5);

inline const QString WORKER_READY_NOTE = QStringLiteral("Gotowy");
inline const QString WORKER_SENT_NOTE = QStringLiteral("Wiadomość przyjęta przez dostawcę.");
inline const QString WORKER_UNKNOWN_NOTE = QStringLiteral("Wynik nieznany. Sprawdź Historię.");
inline const QString WORKER_UNEXPECTED_REASON =
    QStringLiteral("Nieoczekiwany błąd podczas wysyłki. Sprawdź wynik przed ponowieniem.");
inline const QString WORKER_CONSENT_NOTE = QStringLiteral(
    "Gmail / Google Workspace: wymagane potwierdzenie zgody odbiorców dla tej kampanii.");
inline const QString WORKER_QUEUE_FAULT_NOTE = QStringLiteral(
    "Wysyłka zatrzymana przez błąd lokalnej kolejki. Uruchom aplikację ponownie i sprawdź "
    "historię.");
inline const QString WORKER_HISTORY_FAULT_NOTE = QStringLiteral(
    "Błąd zapisu historii. Wysyłka zatrzymana. Zamknij aplikację i sprawdź wolne miejsce na "
    "dysku.");
inline const QString WORKER_STOPPING_MESSAGE =
    QStringLiteral("Aplikacja zatrzymuje się. Otwórz ją ponownie.");
inline const QString WORKER_GMAIL_TEST_MESSAGE = QStringLiteral(
    "Przez Gmail / Google Workspace test bez potwierdzenia jest dozwolony wyłącznie na adres "
    "aktualnie podłączonego konta Google.");
inline const QString WORKER_TEST_LIMIT_PREFIX =
    QStringLiteral("Limit lub odstęp wysyłki. Test będzie możliwy po ");
inline const QString WORKER_SHUTDOWN_NOTE =
    QStringLiteral("Aplikacja zamknięta. Wznów kampanię po uruchomieniu.");
inline const QString WORKER_TEST_CANCELLED_MESSAGE = QStringLiteral(
    "Przerwano oczekiwanie na odpowiedź serwera. Wiadomość testowa mogła już dotrzeć: sprawdź "
    "skrzynkę odbiorcy.");

// The one thread that sends campaign messages. Twice a second it reserves the running
// campaign's next message, transmits it and records the outcome; test sends from background
// jobs go through the same lock, so only one transmission at a time ever leaves the program
// and pacing cannot be bypassed. A fault of the local database stops it for good.
//
// The published members (`note`, `next_at`, `busy`, `fatal`, `exit_event`) are safe to read
// from any thread without the worker's lock; the GUI also writes `next_at` (to 0) and `note`.
class Worker {
  public:
    // An empty `send` means dispatch's `send_record`, an empty `clock` the system clock.
    Worker(const Store& store, CredentialStore& vault, SendFunction send = {}, Clock clock = {});
    // Stops and joins a thread that is still running. Start-up never destroys a worker whose
    // thread outlived the final join; it lets the process end around it instead.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts the thread "Tellvane-queue" running `run`; once only.
    void start();
    // Whether the thread was started and has not ended yet.
    bool is_alive() const;
    // Waits up to `limit` for the thread to end; true when it has (or never started).
    bool join(std::chrono::milliseconds limit);

    // One campaign step, entirely under the lock.
    void step();
    // Transmits a reservation and records its outcome. Throws RuntimeError with the history
    // fault note, after setting `fatal` and the exit event, when the outcome cannot be stored.
    Delivery deliver(const Reservation& reservation);
    // One test send of `record` from `account`, on the caller's thread. Throws the user's
    // sentence when the test may not go out now. A stop requested on `cancel` ends the wait
    // for the server's verdict on the content; the test's outcome is then unknown.
    Delivery test(const Record& record, const Json& account, const Schedule& schedule,
                  std::stop_token cancel = {});
    // The thread's body: steps until the exit event, a fault ending it for good.
    void run();
    // Pauses the running campaigns and tells the thread to stop; does not wait for a delivery.
    // A delivery still waiting for the server's verdict on its content waits for it up to
    // `closing_answer_wait` more and is then recorded "uncertain"; every other wait of a
    // delivery is short and runs out.
    void shutdown();

    // While one is held (a question to the user is open whose answer may stop sending), the
    // delivery under way finishes and no other starts.
    class Hold {
      public:
        explicit Hold(Worker& worker) : worker_(&worker) { ++worker.holds_; }
        ~Hold() {
            if (worker_)
                --worker_->holds_;
        }
        Hold(Hold&& other) noexcept : worker_(std::exchange(other.worker_, nullptr)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;

      private:
        Worker* worker_;
    };
    [[nodiscard]] Hold hold() { return Hold(*this); }

    SharedText note{WORKER_READY_NOTE};
    std::atomic<double> next_at{0};
    std::atomic<bool> busy{false};
    std::atomic<bool> fatal{false};
    // The running campaign waits because its mailbox's server said so (or could not be reached).
    std::atomic<bool> mailbox_waits{false};
    ExitEvent exit_event;
    std::chrono::milliseconds closing_answer_wait = WORKER_CLOSING_ANSWER_WAIT;
    // How many steps the thread holds the database open before it lets go for one wait.
    int held_steps = 20;
    // Set after a deletion: the thread gives the freed space back to the disk between its
    // steps, a few megabytes at a time, so it never waits for that work itself and the
    // window never does it.
    std::atomic<bool> reclaim_wanted{false};

  private:
    void reclaim();
    // Within a catch: logs what was caught, sets `fatal` and `note`, stops the thread and
    // pauses the running campaign.
    void stop_for_good(const QString& sentence, const QString& what);
    Delivery deliver(const Reservation& reservation, const std::stop_token& cancel);
    // Gives up a delivery's wait for the verdict `closing_answer_wait` after the first call.
    void give_up_later();

    const Store& store_;
    CredentialStore& vault_;
    SendFunction send_;
    Clock clock_;
    std::mutex lock_;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> ended_{false};  // set by the thread as the last thing it does
    std::atomic<int> holds_{0};
    std::stop_source give_up_;
    std::mutex give_up_mutex_;
    std::condition_variable_any give_up_wait_;
    std::jthread give_up_timer_;
};

}  // namespace tellvane
