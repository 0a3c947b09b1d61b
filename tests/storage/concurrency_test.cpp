#include "store_fixture.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace tellvane::testing {
namespace {

// The worker's reservation loop and the window's operations hit one file at the same time, as
// they do in the program: nothing may fail with "database is locked", no address may ever have
// two transmissions in flight, and every recorded outcome must be there at the end.
class Concurrency : public StoreFixture {
  protected:
    std::mutex failures_lock;
    std::vector<std::string> failures;
    std::atomic<int> most_in_flight{0};

    void fail(const std::string& what) {
        std::lock_guard lock(failures_lock);
        failures.push_back(what);
    }
    void watch_in_flight(sqlite::Connection& c) {
        const int n = int(c.scalar_integer(
            "SELECT COUNT(*) FROM attempts WHERE status = 'inflight' GROUP BY account "
            "ORDER BY 1 DESC LIMIT 1"));
        int seen = most_in_flight.load();
        while (n > seen && !most_in_flight.compare_exchange_weak(seen, n)) {
        }
    }
};

TEST_F(Concurrency, ReservationLoopAndWindowOperationsShareOneFile) {
    std::vector<Record> queue;
    for (int i = 0; i < 150; ++i)
        queue.push_back(record(QStringLiteral("q%1@example.com").arg(i)));
    const qint64 sending = campaign_of(queue);
    const qint64 other = campaign_of({record("other@example.com")}, open_schedule(), false);

    std::atomic<bool> done{false};
    std::atomic<bool> finished_while_paused{false};
    const QString UNRESOLVED = "Najpierw rozstrzygnij niepewne wysyłki w Historii.";
    const QString NOTHING_QUEUED =
        "Brak wiadomości w kolejce. Użyj „Ponów błędy”, aby świadomie przywrócić błędne rekordy.";
    const QString ALREADY_DONE =
        "Kampania została już zakończona i nie ma wiadomości do wznowienia.";
    std::map<QString, int> recorded;  // outcome → finish calls that returned

    std::thread worker([&] {
        sqlite::Connection watcher(store.path);
        watcher.busy_timeout(15000);
        const char* outcomes[] = {"sent", "sent", "retry", "sent", "failed", "sent", "sent"};
        double now = NOW;
        int turn = 0;
        try {
            while (!done) {
                now += 4;  // past the 3.6 s spacing of 1000 an hour
                const Reservation r = store.reserve(now, sending);
                if (!r) {
                    if (r.note == "Kampania zakończona.")
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                watch_in_flight(watcher);
                const char* outcome = outcomes[turn++ % 7];
                store.finish(*r.attempt_id, outcome, "", "", now + 1);
                ++recorded[outcome];
            }
        } catch (const std::exception& error) {
            fail(std::string("worker: ") + error.what());
        }
        done = true;
    });

    std::thread window([&] {
        sqlite::Connection watcher(store.path);
        watcher.busy_timeout(15000);
        int round = 0;
        try {
            while (!done) {
                ++round;
                store.state(other, round % 2 ? "stopped" : "paused", "Okno");
                store.update_schedule(other, open_schedule(100 + round), NOW);
                store.suppress(QStringLiteral("x%1@elsewhere.example").arg(round));
                std::vector<Record> draft(40, record(QStringLiteral("d%1@example.com").arg(round)));
                store.annotate(draft);
                store.create_campaign("Szkic", account(), open_schedule(), draft);
                store.unfinished_campaigns();
                store.history(200);
                store.pause_all("Pauza z okna.");
                // Resuming is refused while the worker has a message in flight; the user clicks
                // again, and so do we.
                while (!done) {
                    try {
                        store.state(sending, "running", "Wznowiono");
                        break;
                    } catch (const ValidationError& error) {
                        // The worker may settle the last message between the pause and this
                        // click: a campaign with nothing left to send rightly refuses to run.
                        if (error.message == NOTHING_QUEUED || error.message == ALREADY_DONE ||
                            store.campaign(sending).state == "completed") {
                            finished_while_paused = true;
                            done = true;
                            break;
                        }
                        if (error.message != UNRESOLVED)
                            throw;
                    }
                }
                watch_in_flight(watcher);
            }
        } catch (const std::exception& error) {
            fail(std::string("window: ") + error.what());
            done = true;
        }
    });

    worker.join();
    window.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_LE(most_in_flight.load(), 1);

    EXPECT_EQ(integer("SELECT COUNT(*) FROM attempts WHERE status = 'inflight'"), 0);
    for (const auto& [outcome, count] : recorded)
        EXPECT_EQ(
            integer(
                QStringLiteral("SELECT COUNT(*) FROM attempts WHERE status = '%1'").arg(outcome)),
            count)
            << outcome.toStdString();
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM messages WHERE campaign_id = %1 AND "
                                     "status NOT IN ('sent', 'failed')")
                          .arg(sending)),
              0);
    // Only a reservation completes a campaign, so one paused after its last outcome stays paused.
    const QString state = store.campaign(sending).state;
    EXPECT_TRUE(state == "completed" || (finished_while_paused && state == "paused"))
        << state.toStdString();
}

}  // namespace
}  // namespace tellvane::testing
