/*
 * Drives the worker against a store in a temporary folder, with a transport each test can replace
 * and a clock that moves only when a test sets it. Some tests call step() on their own thread and
 * see one result at a time; others start the worker's thread and follow it through eventually(), a
 * gate inside the transport, or join(). A message goes from the store through a reservation to the
 * transport, and its outcome comes back into the message, the attempt, the campaign and the
 * worker's note, which are what the tests compare. The transport has to be set before the thread
 * starts, since nothing guards its replacement.
 */
#include "sending/worker.h"

#include "consent/gmail_consent.h"
#include "core/errors.h"
#include "security/synthetic_vault.h"
#include "storage/sqlite.h"
#include "storage/store.h"
#include "testsupport/open_files.h"
#include "worker_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <future>
#include <stdexcept>
#include <thread>

namespace tellvane {
namespace {

using testing::eventually;
using testing::offer;

// Local times in messages are checked as written, so the zone is fixed for the whole run.
const bool LOCAL_ZONE = [] {
    qputenv("TZ", "Europe/Warsaw");
    // The C runtime takes up the new TZ here. As the initializer of a namespace constant, this
    // runs before the first test formats a time.
    tzset();
    return true;
}();

constexpr double WEDNESDAY_10_00 = 1718179200;  // 2024-06-12 10:00 in Warsaw, inside the window
// 36,000 s, or ten hours, after the first moment; the opening below is another 46,800 s, or
// thirteen hours, later.
constexpr double WEDNESDAY_20_00 = 1718215200;  // the same day after the window closed
constexpr double THURSDAY_09_00 = 1718262000;   // when the window opens again

// Holds a transmission until the test lets it go, so a test can act while one is under way.
class Gate {
  public:
    // Called from the transport, on the thread that delivers. The wait gives up the mutex, so
    // wait_entered() and open() can take it meanwhile. Neither flag is reset: once the gate is
    // open, later deliveries pass straight through.
    void enter() {
        std::unique_lock guard(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this] { return open_; });
    }
    // False if no delivery arrives within 10 s. The flag is checked before waiting, so an entry
    // that came earlier is not missed.
    bool wait_entered() {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [this] { return entered_; });
    }
    void open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    // Guards both flags; they change only under it, so no wake-up is lost between a waiter's check
    // and its sleep.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// The key follows the kind, "smtp" giving "smtp:x". Nothing is stored in the vault under it, as
// the tests' transport ignores its credentials.
Json account(const char* kind) {
    return {{"kind", kind}, {"email", "jan@firma.pl"}, {"vault_key", std::string(kind) + ":x"}};
}

Schedule office_hours() {
    Schedule schedule;
    schedule.jitter = false;  // spacing exactly 3600 / 12 = 300 s
    return schedule;
}

// Members are built in this order and destroyed in reverse: the store needs the folder, and the
// worker, holding references to the store and the vault and callbacks into the fixture, has to go
// before them.
class WorkerTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    Store store{dir.filePath("campaigns.sqlite3")};
    SyntheticVault vault;
    // Atomic, like the counter below, because the worker's thread reads the clock and counts sends
    // while the test's thread looks on.
    std::atomic<double> now{WEDNESDAY_10_00};
    std::atomic<int> sends{0};
    std::function<QString(const Record&)> transport = [](const Record&) { return "id-1"; };
    std::unique_ptr<Worker> worker = std::make_unique<Worker>(
        store, vault,
        [this](const Json&, CredentialStore&, const Record& record) {
            // Counted before the transport runs, so a delivery that throws counts too, and a count
            // of 0 means that no transmission was even tried.
            ++sends;
            return transport(record);
        },
        [this] { return now.load(); });

    int recipients =
        0;  // a fresh address per message keeps earlier sends from counting as duplicates

    // Stores a campaign of `count` messages and sets it running; nothing is sent until the worker
    // steps. Addresses go on across calls: after a campaign of two, anna0 and anna1, the next one
    // starts at anna2.
    qint64 running(const char* kind = "smtp", int count = 1) {
        std::vector<Record> records;
        for (int i = 0; i < count; ++i)
            records.push_back(offer(QString("anna%1@klient.pl").arg(recipients++)));
        const qint64 cid = store.create_campaign("Wiosna", account(kind), office_hours(), records);
        store.state(cid, "running");
        return cid;
    }

    QString campaign_state(qint64 cid) const { return store.campaign(cid).state; }
    Record first_message(qint64 cid) const { return store.messages(cid).at(0); }

    // Makes each later UPDATE of an attempt fail, while inserts still work. Called from inside a
    // transport, it strikes after the attempt was written as in flight and before its outcome can
    // be. The trigger lives in the database file, so it binds the store's connections as well as
    // this one.
    void fail_history_writes() {
        sqlite::Connection c(store.path);
        c.exec(
            "CREATE TRIGGER full_disk BEFORE UPDATE ON attempts "
            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    }
    void restore_history_writes() {
        sqlite::Connection c(store.path);
        c.exec("DROP TRIGGER full_disk");
    }
};

TEST_F(WorkerTest, WithoutARunningCampaignAStepChangesNothing) {
    const qint64 cid = running();
    // The one campaign has a pending message and an open window, so only its pause can keep the
    // steps from sending.
    store.state(cid, "paused", "Wstrzymana.");
    worker->step();
    worker->step();
    EXPECT_EQ(worker->note.get(), "Gotowy");
    EXPECT_EQ(worker->next_at.load(), 0);
    EXPECT_EQ(sends, 0);
    EXPECT_TRUE(store.history().empty());
}

TEST_F(WorkerTest, OutsideTheWindowEveryStepWaitsForTheOpening) {
    const qint64 cid = running();
    now = WEDNESDAY_20_00;
    // The second step shows that waiting is stable: it neither moves the opening time nor leaves
    // an attempt behind.
    for (int i = 0; i < 2; ++i) {
        worker->step();
        EXPECT_EQ(worker->note.get(), "Oczekiwanie na harmonogram lub limit wysyłki.");
        EXPECT_EQ(worker->next_at.load(), THURSDAY_09_00);
    }
    EXPECT_EQ(sends, 0);
    EXPECT_TRUE(store.history().empty());
    EXPECT_EQ(campaign_state(cid), "running");

    // A reservation clears the expectation again.
    now = THURSDAY_09_00;
    worker->step();
    EXPECT_EQ(worker->next_at.load(), 0);
    EXPECT_EQ(sends, 1);
}

TEST_F(WorkerTest, AGmailCampaignWithoutADeclarationIsPausedBeforeAnyReservation) {
    const qint64 cid = running("gmail");
    worker->step();
    const QString consent =
        "Gmail / Google Workspace: wymagane potwierdzenie zgody odbiorców dla tej kampanii.";
    EXPECT_EQ(worker->note.get(), consent);
    EXPECT_EQ(campaign_state(cid), "paused");
    EXPECT_EQ(store.campaign(cid).note, consent);
    EXPECT_TRUE(store.history().empty());
    // The message was not used up by the refusal, so the same campaign can send it once the
    // declaration is recorded.
    EXPECT_EQ(first_message(cid).status, "pending");

    ASSERT_TRUE(record_campaign_consent(store, cid));
    // The declaration does not lift the pause by itself here; the campaign is set running again
    // before the step.
    store.state(cid, "running");
    worker->step();
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(first_message(cid).status, "sent");
}

TEST_F(WorkerTest, EveryResultOfATransmissionIsRecorded) {
    struct Case {
        const char* name;
        std::function<QString(const Record&)> transport;
        QString attempt;  // the attempt's and the message's outcome
        QString message;  // the message's status
        QString reason;
        QString provider_id;
        QString campaign;  // the campaign's state afterwards
        QString note;
    };
    const QString busy_server = "Serwer chwilowo niedostępny.";
    // Builds a transport that throws the given kind of error. It captures copies, since the
    // returned function is called long after `text` has gone out of scope.
    const auto raise = [](const char* kind, const QString& text) {
        return [=](const Record&) -> QString { throw SendError(kind, text); };
    };
    const std::vector<Case> cases = {
        {"sent", [](const Record&) { return "<id-7@firma.pl>"; }, "sent", "sent", "",
         "<id-7@firma.pl>", "running", "Wiadomość przyjęta przez dostawcę."},
        {"sent without id", [](const Record&) { return ""; }, "sent", "sent", "", "", "running",
         "Wiadomość przyjęta przez dostawcę."},
        {"retry", raise("retry", busy_server), "retry", "retry", busy_server, "", "running",
         busy_server},
        {"failed", raise("failed", "Adres odrzucony."), "failed", "failed", "Adres odrzucony.", "",
         "running", "Adres odrzucony."},
        {"auth", raise("auth", "Zaloguj się ponownie."), "auth", "pending", "Zaloguj się ponownie.",
         "", "paused", "Zaloguj się ponownie."},
        {"uncertain", raise("uncertain", "Brak potwierdzenia."), "uncertain", "uncertain",
         "Brak potwierdzenia.", "", "paused", "Brak potwierdzenia."},
        {"unexpected",
         [](const Record&) -> QString { throw std::runtime_error("socket vanished"); }, "uncertain",
         "uncertain", "Nieoczekiwany błąd podczas wysyłki. Sprawdź wynik przed ponowieniem.", "",
         "paused", "Wynik nieznany. Sprawdź Historię."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Campaigns from earlier cases may still be running, and the "retry" one still has its
        // message to send. Pausing them leaves only the new campaign for the step.
        store.pause_all();
        const qint64 cid = running();
        transport = c.transport;
        worker->step();

        const Record stored = first_message(cid);
        EXPECT_EQ(stored.status, c.message);
        EXPECT_EQ(stored.reason, c.reason);
        EXPECT_EQ(stored.provider_message_id, c.provider_id);
        // History lists the newest attempt first, so index 0 is this case's even after the earlier
        // ones.
        const Attempt attempt = store.history().at(0);
        EXPECT_EQ(attempt.status, c.attempt);
        EXPECT_EQ(attempt.reason, c.reason);
        EXPECT_EQ(attempt.finished, now.load());
        EXPECT_EQ(campaign_state(cid), c.campaign);
        EXPECT_EQ(worker->note.get(), c.note);
        EXPECT_FALSE(worker->busy);
        EXPECT_FALSE(worker->fatal);
        // All cases share one mailbox, whose spacing is 300 s. Seven cases 400 s apart end at
        // 10:40, still inside the window.
        now = now + 400;  // past the spacing, for the next campaign
    }
}

TEST_F(WorkerTest, TheThreadSurvivesAnUnexpectedTransportFailure) {
    const qint64 cid = running();
    transport = [](const Record&) -> QString { throw std::logic_error("bug in a transport"); };
    worker->start();
    ASSERT_TRUE(eventually([&] { return campaign_state(cid) == "paused"; }));
    EXPECT_EQ(worker->note.get(), "Wynik nieznany. Sprawdź Historię.");
    EXPECT_TRUE(worker->is_alive());
    EXPECT_FALSE(worker->fatal);

    // Shutdown only asks the thread to end; join() tells whether it did so within the time given.
    worker->shutdown();
    EXPECT_TRUE(worker->join(std::chrono::seconds(5)));
    EXPECT_FALSE(worker->is_alive());
}

// Between its steps, never in the middle of one, and only when asked after a deletion.
TEST_F(WorkerTest, TheThreadGivesTheSpaceOfADeletedCampaignBack) {
    // 1500 bodies of 3000 bytes come to about 4.5 MB, enough for the deletion to leave over 1000
    // free pages.
    std::vector<Record> records;
    for (int i = 0; i < 1500; ++i) {
        Record r = offer(QString("r%1@klient.pl").arg(i));
        r.html = QByteArray(3000, 'x');
        records.push_back(r);
    }
    const qint64 cid = store.create_campaign("Duża", account("smtp"), office_hours(), records);
    store.delete_campaign(cid);
    auto free_pages = [&] {
        return sqlite::Connection(store.path).scalar_integer("PRAGMA freelist_count");
    };
    ASSERT_GT(free_pages(), 1000);
    worker->start();
    // Nobody asked: the pages stay free.
    ASSERT_TRUE(eventually([&] { return worker->note.get() == "Gotowy"; }));
    // Gives the idle thread time to reclaim the space unasked, which the next check would notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_GT(free_pages(), 1000);

    // The flag is both request and receipt: the thread clears it once the work is done, so the
    // pages can be counted right after.
    worker->reclaim_wanted = true;
    ASSERT_TRUE(eventually([&] { return !worker->reclaim_wanted.load(); }));
    EXPECT_EQ(free_pages(), 0);
    // An empty free list alone would not show that the file shrank.
    EXPECT_LT(QFileInfo(store.path).size(), 1'000'000);
    worker->shutdown();
    EXPECT_TRUE(worker->join(std::chrono::seconds(5)));
}

// Between its steps the thread holds the database open. Under Wine every connection opened and
// closed beside it left its descriptors with the Wine server for as long as anything had the
// file open: a window refreshing beside a running campaign ran the program out of descriptors
// within minutes, and from then on every opening of the database failed and the worker stopped.
TEST_F(WorkerTest, TheDatabaseHeldOpenLeavesNoFilesBehind) {
    // Three messages and a clock that stands still: the first is sent and the others wait for the
    // spacing, so the campaign stays running throughout.
    const qint64 cid = running("smtp", 3);
    worker->held_steps = 2;
    worker->start();
    ASSERT_TRUE(eventually([&] { return sends.load() > 0; }));
    // Only this test's files: others share the Wine server of the prefix.
    const QString folder = QFileInfo(store.path).dir().dirName();
    // Counted after the first send, so that what the worker opened to get going belongs to the
    // baseline.
    const int before = testing::open_files(folder);
    ASSERT_GE(before, 0) << "the open files cannot be counted here";
    for (int i = 0; i < 1500; ++i)  // what the window's refreshes do over a few minutes
        store.campaign(cid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the thread lets go meanwhile
    // One descriptor left per read would add 1500; the margin of 100 allows for files open at the
    // moment of counting.
    EXPECT_LT(testing::open_files(folder) - before, 100);
    EXPECT_FALSE(worker->fatal);
    worker->shutdown();
    EXPECT_TRUE(worker->join(std::chrono::seconds(5)));
}

// Reads the names the Linux kernel keeps for this process's threads. A thread may end between the
// listing and the opening, so a file that will not open is skipped. The kernel cuts names to 15
// characters; "Tellvane-queue" has 14.
QStringList thread_names() {
    QStringList names;
    for (const QString& task :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

TEST_F(WorkerTest, ShutdownDuringADeliveryPausesAtOnceAndTheOutcomeIsStillRecorded) {
    const qint64 cid = running("smtp", 2);
    Gate gate;
    transport = [&](const Record&) {
        gate.enter();
        return QString("id-1");
    };
    worker->start();
    ASSERT_TRUE(gate.wait_entered());
    EXPECT_TRUE(worker->busy);
    EXPECT_TRUE(thread_names().contains("Tellvane-queue"));

    // The gate is opened further down on this same thread, so a shutdown that waited for the
    // delivery would hang the test here.
    worker->shutdown();  // must not wait for the delivery
    EXPECT_EQ(campaign_state(cid), "paused");
    EXPECT_EQ(store.campaign(cid).note, "Aplikacja zamknięta. Wznów kampanię po uruchomieniu.");
    EXPECT_TRUE(worker->exit_event.is_set());
    EXPECT_TRUE(worker->is_alive());

    gate.open();
    EXPECT_TRUE(worker->join(std::chrono::seconds(5)));
    EXPECT_FALSE(worker->busy);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(first_message(cid).status, "sent");
    EXPECT_EQ(store.history().at(0).status, "sent");
    // The second message shows that the thread took nothing more from the queue after the delivery
    // it was finishing.
    EXPECT_EQ(store.messages(cid).at(1).status, "pending");
}

TEST_F(WorkerTest, ATestDuringADeliveryWaitsForItThenMeetsTheNewPacingTime) {
    running();
    Gate gate;
    transport = [&](const Record&) {
        gate.enter();
        return QString("id-1");
    };
    worker->start();
    ASSERT_TRUE(gate.wait_entered());

    // Runs on a thread of its own because test() blocks while the campaign's delivery is under
    // way, and this thread has to open the gate.
    auto test = std::async(std::launch::async, [&] {
        return worker->test(offer("jan@firma.pl"), account("smtp"), office_hours());
    });
    EXPECT_EQ(test.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    gate.open();
    try {
        // Rethrows here what test() threw on the other thread.
        test.get();
        ADD_FAILURE() << "the test was sent";
    } catch (const ValidationError& error) {
        // The campaign's delivery at 10:00:00 moved the mailbox's pacing time by 300 s.
        EXPECT_EQ(error.message, "Limit lub odstęp wysyłki. Test będzie możliwy po 12.06 10:05:00");
    }
    EXPECT_EQ(sends, 1);
    worker->shutdown();
    EXPECT_TRUE(worker->join(std::chrono::seconds(5)));
}

TEST_F(WorkerTest, TestSendsFollowTheGmailRuleAndStopWithTheWorker) {
    // An arbitrary mark: a test send must leave the time the queue is waiting for as it was.
    worker->next_at = 42;
    // Differs from the account's address only in case, and still counts as the user's own.
    const Record to_self = offer("JAN@firma.pl");
    EXPECT_EQ(worker->test(to_self, account("gmail"), office_hours()),
              Delivery("sent", "Wiadomość przyjęta przez dostawcę."));
    EXPECT_EQ(worker->note.get(), "Wiadomość przyjęta przez dostawcę.");
    EXPECT_EQ(worker->next_at.load(), 42);
    EXPECT_EQ(store.history().at(0).kind, "test");

    // An hour is well past the 300 s spacing, so the refusal below comes from the Gmail rule and
    // not from pacing.
    now = now + 3600;
    try {
        worker->test(offer("anna@klient.pl"), account("gmail"), office_hours());
        ADD_FAILURE();
    } catch (const ValidationError& error) {
        EXPECT_EQ(error.message,
                  "Przez Gmail / Google Workspace test bez potwierdzenia jest dozwolony wyłącznie "
                  "na adres aktualnie podłączonego konta Google.");
    }
    // A refusal by the server comes back as a Delivery; exceptions are for tests that were not
    // allowed to start.
    transport = [](const Record&) -> QString { throw SendError("failed", "Adres odrzucony."); };
    EXPECT_EQ(worker->test(offer("anna@klient.pl"), account("smtp"), office_hours()),
              Delivery("failed", "Adres odrzucony."));

    worker->shutdown();
    try {
        worker->test(offer("anna@klient.pl"), account("smtp"), office_hours());
        ADD_FAILURE();
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.message, "Aplikacja zatrzymuje się. Otwórz ją ponownie.");
    }
    // The message to oneself and the one the server rejected; the two refused tests did not reach
    // the transport.
    EXPECT_EQ(sends, 2);
}

TEST_F(WorkerTest, AnOutcomeThatCannotBeStoredStopsTheWorkerForGood) {
    const qint64 cid = running();
    // The provider accepts the message, but its outcome can no longer be written: the case where
    // sending on could repeat a message.
    transport = [&](const Record&) {
        fail_history_writes();
        return QString("id-1");
    };
    worker->start();
    // Nobody called shutdown(), so the thread has to end by itself.
    ASSERT_TRUE(worker->join(std::chrono::seconds(10)));
    EXPECT_TRUE(worker->fatal);
    EXPECT_EQ(worker->note.get(),
              "Wysyłka zatrzymana przez błąd lokalnej kolejki. Uruchom aplikację ponownie i "
              "sprawdź historię.");
    EXPECT_EQ(store.history().at(0).status, "inflight");
    try {
        worker->test(offer("anna@klient.pl"), account("smtp"), office_hours());
        ADD_FAILURE();
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.message, "Aplikacja zatrzymuje się. Otwórz ją ponownie.");
    }

    // Has to come before recover(), whose change of the attempt to "uncertain" would otherwise hit
    // the same trigger.
    restore_history_writes();
    store.recover();
    EXPECT_EQ(store.history().at(0).status, "uncertain");
    // Not "pending": the provider may have the message, so it does not go back to the queue.
    EXPECT_EQ(first_message(cid).status, "uncertain");
    EXPECT_EQ(sends, 1);
}

// The same failure met by a test send, on the caller's thread: the caller gets an exception, and
// the worker stops as well.
TEST_F(WorkerTest, ATestWhoseOutcomeCannotBeStoredFailsWithTheHistoryMessage) {
    transport = [&](const Record&) {
        fail_history_writes();
        return QString("id-1");
    };
    const QString history_fault =
        "Błąd zapisu historii. Wysyłka zatrzymana. Zamknij aplikację i sprawdź wolne miejsce na "
        "dysku.";
    try {
        worker->test(offer("anna@klient.pl"), account("smtp"), office_hours());
        ADD_FAILURE();
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.message, history_fault);
    }
    EXPECT_TRUE(worker->fatal);
    EXPECT_TRUE(worker->exit_event.is_set());
    EXPECT_EQ(worker->note.get(), history_fault);
    // Cleared although the call ended in an exception.
    EXPECT_FALSE(worker->busy);
}

}  // namespace
}  // namespace tellvane
