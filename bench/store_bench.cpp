// The store operations a user waits for: marking a 50,000-row list before launch, creating
// its campaign, one reservation of the worker on a big queue with a full 48 hours of history
// (plain, and with a long run of suppressed messages to walk first), a backup, and giving a
// deleted 50,000-message campaign's space back to the disk.
#include "store_setup.h"

#include "core/utf8.h"
#include "message/fingerprint.h"
#include "message/record.h"
#include "schedule/schedule.h"
#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/store.h"

#include <benchmark/benchmark.h>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace tellvane {
namespace {

const int RECORDS = 50000;
// 00:30 UTC: yesterday is full, today and the last hour are empty, so the limits allow a send
// after counting all 48,000 attempts.
const double NOW = 1767745800;  // 2026-01-07 00:30:00 UTC
const QString SENDER = QStringLiteral("nadawca@example.com");

std::vector<Record> records(const QString& domain_of_first, int first_count) {
    std::vector<Record> list;
    list.reserve(RECORDS);
    for (int i = 0; i < RECORDS; ++i) {
        Record r;
        r.line = i + 2;
        r.email = QStringLiteral("odbiorca%1@%2")
                      .arg(i)
                      .arg(i < first_count ? domain_of_first : "example.com");
        r.subject = QStringLiteral("Zaproszenie na wiosnę");
        r.html =
            utf8_bytes(QStringLiteral("<p>Dzień dobry, Pani %1!</p><p>Zapraszamy.</p>").arg(i));
        r.source =
            RecordSource(Json{{"email", r.email.toStdString()}, {"imię", "Anna"}, {"_html", true}});
        r.headers.set("Reply-To", "biuro@example.com");
        r.fingerprint = compute_fingerprint(r.email, r.subject, r.html);
        r.status = QStringLiteral("pending");
        list.push_back(std::move(r));
    }
    return list;
}

void exec(const Store& store, const QString& sql) {
    sqlite::Connection c(store.path);
    c.busy_timeout(15000);
    c.exec(sql.toUtf8().constData());
}

// `count` finished attempts of the sender spread evenly over [from, to).
void attempts(const Store& store, int count, double from, double to, const QString& fingerprint) {
    exec(store, QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO attempts(kind, account, recipient, subject, fingerprint, status, "
                    "started, finished) SELECT 'campaign', '%2', 'r' || i || '@example.com', 'T', "
                    "%3, 'sent', %4 + i * %5, %4 + i * %5 FROM n")
                    .arg(count - 1)
                    .arg(SENDER)
                    .arg(fingerprint)
                    .arg(from, 0, 'f', 3)
                    .arg((to - from) / count, 0, 'f', 6));
}

void annotate_50k(benchmark::State& state) {
    QTemporaryDir dir;
    Store store(dir.filePath("campaigns.sqlite3"));
    const std::vector<Record> list = records(QStringLiteral("example.com"), 0);
    // 100,000 attempts, one in ten of them the fingerprint of a record on the list.
    attempts(store, 90000, NOW - 900000, NOW, QStringLiteral("hex(randomblob(32))"));
    {
        sqlite::Connection c(store.path);
        c.exec("BEGIN");
        auto insert = c.prepare(
            "INSERT INTO attempts(kind, account, recipient, subject, fingerprint, status, started)"
            " VALUES('campaign', 'nadawca@example.com', 'r', 'T', ?, 'sent', 1)");
        for (int i = 0; i < RECORDS; i += 5)
            insert.bind_all(list[size_t(i)].fingerprint).run();
        c.exec("COMMIT");
    }
    for (int i = 0; i < 1000; ++i)
        store.suppress(QStringLiteral("wykluczony%1@example.com").arg(i * 50));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Record> copy = list;
        state.ResumeTiming();
        store.annotate(copy);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(annotate_50k)->Unit(benchmark::kMillisecond)->Iterations(1);

void create_campaign_50k(benchmark::State& state) {
    QTemporaryDir dir;
    Store store(dir.filePath("campaigns.sqlite3"));
    const std::vector<Record> list = records(QStringLiteral("example.com"), 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.create_campaign("Wiosna", bench::smtp_account(SENDER),
                                                       bench::always_open(), list));
}
BENCHMARK(create_campaign_50k)->Unit(benchmark::kMillisecond)->Iterations(1);

// A running campaign of 50,000 pending messages, the first `suppressed` of them in a
// suppressed domain, and 48,000 attempts of the sender in the last 48 hours.
struct Queue {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    qint64 cid = 0;
    std::unique_ptr<sqlite::Connection> held_open;  // as the worker's thread holds it

    explicit Queue(int suppressed) {
        store = std::make_unique<Store>(dir.filePath("campaigns.sqlite3"));
        cid = store->create_campaign("Wiosna", bench::smtp_account(SENDER), bench::always_open(),
                                     records(QStringLiteral("wykluczona.example"), suppressed));
        store->suppress(QStringLiteral("*@wykluczona.example"));
        attempts(*store, 48000, NOW - 172800, NOW - 3600, QStringLiteral("hex(randomblob(32))"));
        store->state(cid, "running");
        held_open = store->hold_open();
    }
};

// The floor of a reservation: one durable commit of one small row through the same store on
// the same disk, the median of `count`.
double durable_commit_seconds(const Store& store, int count) {
    std::vector<double> seconds;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        store.set(QStringLiteral("bench"), i);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + count / 2, seconds.end());
    return seconds[std::size_t(count / 2)];
}

void reserve(benchmark::State& state, int suppressed) {
    Queue queue(suppressed);
    double now = NOW;
    for (auto _ : state) {
        if (suppressed) {
            // Every pass walks the whole suppressed run again, as the first one after the
            // list changed does.
            state.PauseTiming();
            exec(*queue.store, "UPDATE messages SET status = 'pending' WHERE status = 'excluded'");
            state.ResumeTiming();
        }
        const Reservation r = queue.store->reserve(now, queue.cid);
        if (!r) {
            state.SkipWithError(r.note.toStdString().c_str());
            break;
        }
        now += 4;
    }
    state.counters["floor_s"] = durable_commit_seconds(*queue.store, 200);
}
BENCHMARK_CAPTURE(reserve, plain, 0)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(reserve, walk_10k_suppressed, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Each deleted message makes SQLite check the history for attempts still pointing at it.
void delete_campaign_50k(benchmark::State& state) {
    QTemporaryDir dir;
    Store store(dir.filePath("campaigns.sqlite3"));
    const std::vector<Record> list = records(QStringLiteral("example.com"), 0);
    attempts(store, 100000, NOW - 900000, NOW, QStringLiteral("hex(randomblob(32))"));
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 cid = store.create_campaign("Wiosna", bench::smtp_account(SENDER),
                                                 bench::always_open(), list);
        exec(store, QStringLiteral("UPDATE attempts SET message_id = id + %1 WHERE id <= 20000")
                        .arg(store.messages(cid).front().id.value_or(0) - 1));
        state.ResumeTiming();
        store.delete_campaign(cid);
    }
}
BENCHMARK(delete_campaign_50k)->Unit(benchmark::kMillisecond)->Iterations(1);

void backup_200mb(benchmark::State& state) {
    QTemporaryDir dir;
    Store store(dir.filePath("campaigns.sqlite3"));
    const qint64 cid =
        store.create_campaign("Duża", bench::smtp_account(SENDER), bench::always_open(),
                              {records(QStringLiteral("example.com"), 0)[0]});
    // 50,000 messages of 4,000 characters: about 200 MB of pages.
    exec(store,
         QStringLiteral(
             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999) "
             "INSERT INTO messages(campaign_id, line, email, subject, html, headers, source, "
             "fingerprint, send_after, status, rfc_message_id) SELECT %1, i, 'a@example.com', "
             "'T', hex(randomblob(2000)), '{}', '{}', 'f', 0, 'sent', '<x@example.com>' FROM n")
             .arg(cid));
    const QString target = dir.filePath("kopia.sqlite3");
    for (auto _ : state)
        store.backup(target);
    state.counters["MB"] = double(QFileInfo(store.path).size()) / 1e6;
}
BENCHMARK(backup_200mb)->Unit(benchmark::kMillisecond)->Iterations(1);

// A store that sent a 50,000-message campaign (bodies of about 1.5 kB, so some 80 MB of pages,
// and one attempt for each message, written after them) next to a small one of 21, and then
// deleted the large one (unless `deleted` is false). `earlier_file` builds it as a file of an
// earlier version, which never gave pages back (auto_vacuum NONE).
struct DeletedCampaign {
    QTemporaryDir dir;
    QString path = dir.filePath("campaigns.sqlite3");
    // Opened before the deletion, as the running program's is: opening a store gives free
    // pages back at once, which would leave nothing to measure.
    std::unique_ptr<Store> store = std::make_unique<Store>(path);

    explicit DeletedCampaign(bool earlier_file, bool deleted = true) {
        const std::vector<Record> all = records(QStringLiteral("example.com"), 0);
        store->create_campaign("Mała", bench::smtp_account(SENDER), bench::always_open(),
                               std::vector<Record>(all.begin(), all.begin() + 21));
        sqlite::Connection c(path);
        c.busy_timeout(15000);
        if (earlier_file)
            c.exec("PRAGMA auto_vacuum=NONE; VACUUM;");
        c.exec("BEGIN");
        c.exec(
            "INSERT INTO campaigns(name, account, schedule, state, created) "
            "VALUES('Duża', '{}', '{}', 'paused', 0)");
        const qint64 big = c.last_insert_rowid();
        c.exec(QStringLiteral(
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                   "49999) INSERT INTO messages(campaign_id, line, email, subject, html, headers, "
                   "source, fingerprint, send_after, status, rfc_message_id) SELECT %1, i + 2, "
                   "'odbiorca' || i || '@example.com', 'Zaproszenie na wiosnę', "
                   "substr(hex(randomblob(750)), 1, 1500), '{\"Reply-To\":\"biuro@example.com\"}',"
                   " '{\"email\":\"odbiorca@example.com\",\"_html\":true}', hex(randomblob(32)), "
                   "0, 'sent', '<' || i || '@example.com>' FROM n")
                   .arg(big)
                   .toUtf8()
                   .constData());
        c.exec(QStringLiteral(
                   "INSERT INTO attempts(message_id, kind, account, recipient, subject, "
                   "fingerprint, status, started, finished, campaign) SELECT id, 'campaign', "
                   "'nadawca@example.com', email, subject, fingerprint, 'sent', %1 + id, %1 + id, "
                   "'Duża' FROM messages WHERE campaign_id = %2")
                   .arg(NOW - 200000, 0, 'f', 0)
                   .arg(big)
                   .toUtf8()
                   .constData());
        c.exec("COMMIT");
        if (deleted && earlier_file) {
            // What delete_campaign does, without opening the file as a store (which would
            // rewrite it at once).
            c.exec(QStringLiteral("BEGIN; UPDATE attempts SET message_id = NULL WHERE message_id "
                                  "IN (SELECT id FROM messages WHERE campaign_id = %1); DELETE "
                                  "FROM messages WHERE campaign_id = %1; DELETE FROM campaigns "
                                  "WHERE id = %1; COMMIT;")
                       .arg(big)
                       .toUtf8()
                       .constData());
        } else if (deleted) {
            store->delete_campaign(big);
        }
        c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }

    double megabytes() const { return double(QFileInfo(path).size()) / 1e6; }
};

// The reclaim's own work after a deletion, slice after slice with no pause: the total, and as
// counters the longest single slice (the longest any other writer can wait for the lock) and
// the file's size before and after.
void reclaim_after_delete_50k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<DeletedCampaign>(false);
        state.counters["MB_before"] = fixture->megabytes();
        double longest = 0;
        int slices = 0;
        state.ResumeTiming();
        for (bool more = true; more; ++slices) {
            const auto start = std::chrono::steady_clock::now();
            more = fixture->store->reclaim_space(1);
            longest = std::max(
                longest,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.PauseTiming();
        state.counters["MB_after"] = fixture->megabytes();
        state.counters["slices"] = slices;
        state.counters["longest_slice_ms"] = longest * 1000;
        fixture.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(reclaim_after_delete_50k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The real worker gives the space back at its own pace while another writer (a commit as
// small as a reservation's, as the window's are) keeps writing. The figure is the longest that
// writer waited; `seconds_to_reclaim` how long the worker took to give everything back.
void reclaim_by_worker_longest_writer_wait_50k(benchmark::State& state) {
    for (auto _ : state) {
        DeletedCampaign fixture(false);
        const Store& store = *fixture.store;
        SyntheticVault vault;
        Worker worker(store, vault,
                      [](const Json&, CredentialStore&, const Record&) { return QString(); });
        std::atomic<bool> done{false};
        double longest = 0;
        int commits = 0;
        std::thread writer([&] {
            while (!done.load()) {
                const auto start = std::chrono::steady_clock::now();
                store.set(QStringLiteral("bench"), commits++);
                longest = std::max(
                    longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                                 .count());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        worker.reclaim_wanted = true;
        worker.start();
        while (worker.reclaim_wanted.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done = true;
        writer.join();
        // The worker holds a connection open, so the log stays beside the file meanwhile.
        state.counters["wal_MB"] = double(QFileInfo(fixture.path + "-wal").size()) / 1e6;
        worker.shutdown();
        worker.join(std::chrono::seconds(10));
        state.SetIterationTime(longest);
        state.counters["seconds_to_reclaim"] = took;
        state.counters["writer_commits"] = commits;
        state.counters["MB_after"] = fixture.megabytes();
        state.counters["floor_s"] = durable_commit_seconds(store, 50);
    }
}
BENCHMARK(reclaim_by_worker_longest_writer_wait_50k)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// A file of an earlier version is rewritten once when it is opened, before the worker or the
// window exist: after the deletion (80 MB, 21 messages live) and with all 50,000 still live.
void open_earlier_file(benchmark::State& state, bool deleted) {
    for (auto _ : state) {
        state.PauseTiming();
        DeletedCampaign fixture(true, deleted);
        state.counters["MB_before"] = fixture.megabytes();
        state.ResumeTiming();
        const Store store(fixture.path);
        state.PauseTiming();
        state.counters["MB_after"] = fixture.megabytes();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(open_earlier_file, after_deleting_50k, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(open_earlier_file, with_50k_live, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A backup of the store right after the deletion, before any reclaim: the copy holds only
// what is live.
void backup_after_delete_50k(benchmark::State& state) {
    DeletedCampaign fixture(false);
    const QString target = fixture.dir.filePath("kopia.sqlite3");
    for (auto _ : state)
        fixture.store->backup(target);
    state.counters["MB_store"] = fixture.megabytes();
    state.counters["MB_copy"] = double(QFileInfo(target).size()) / 1e6;
}
BENCHMARK(backup_after_delete_50k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tellvane
