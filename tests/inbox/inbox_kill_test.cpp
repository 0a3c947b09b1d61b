// A reading of 300 reports from the real Dovecot mailbox, by the program's own reader in a child
// process that is killed (SIGKILL) at random moments and started again until one start reads to
// the end. What it recorded must be exactly what one uninterrupted reading of the same mailbox
// records: every event once, none lost, the same suppressions, the same position.
//
// TELLVANE_CRASH_SEED=N repeats the kill moments of an earlier run.

#include "core/errors.h"
#include "storage/store.h"

#include "mailbox_server.h"
#include "reports.h"
#include "testsupport/campaigns.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

namespace tellvane {
namespace {

using testing::MailboxServer;

constexpr int REPORTS = 300;
constexpr int KILLS = 12;

unsigned chosen_seed() {
    if (const char* given = std::getenv("TELLVANE_CRASH_SEED"))
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return std::random_device{}();
}

qint64 events_recorded(const QString& path) {
    sqlite::Connection c(path);
    return c.scalar_integer("SELECT COUNT(*) FROM inbox_events");
}

// Runs the driver on `store` and kills it at the first look (every few milliseconds) at which
// `due` holds while it still runs. True when it read to the end by itself.
bool read_once(const QString& store, const std::function<bool()>& due = {}) {
    QProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TELLVANE_INBOX_PASSWORD", QString::fromUtf8(MailboxServer::PASSWORD));
    driver.setProcessEnvironment(environment);
    driver.start(qEnvironmentVariable("TELLVANE_INBOX_DRIVER"), {store});
    if (!driver.waitForStarted(10'000))
        throw std::runtime_error("inbox_driver did not start");
    QElapsedTimer running;
    running.start();
    while (!driver.waitForFinished(5)) {
        if ((due && due()) || running.elapsed() > 120'000) {
            driver.kill();
            driver.waitForFinished(-1);
            return false;
        }
    }
    if (driver.exitStatus() != QProcess::NormalExit || driver.exitCode() != 0)
        throw std::runtime_error("inbox_driver failed: " +
                                 driver.readAllStandardError().toStdString());
    return true;
}

// Everything the reading leaves in the store, in a form two stores can be compared in.
QStringList recorded(const QString& path) {
    sqlite::Connection c(path);
    QStringList rows;
    for (const char* query :
         {"SELECT kind || ' ' || event_key || ' ' || recipient || ' ' || status FROM inbox_events",
          "SELECT 'suppressed ' || pattern || ' ' || origin || ' ' || reason FROM suppressions",
          "SELECT 'folder ' || folder || ' ' || uidvalidity || ' ' || last_uid FROM "
          "inbox_folders"}) {
        auto statement = c.prepare(query);
        while (statement.step())
            rows << statement.text(0);
    }
    rows.sort();
    return rows;
}

TEST(InboxKill, AReadingKilledAnywhereRecordsEverythingOnce) {
    testing::TestCertificates::trust();
    MailboxServer& server = MailboxServer::get();
    QTemporaryDir dir;
    const QString path = dir.filePath("campaigns.sqlite3");
    const Store store(path);
    const Account account = server.account();
    store.set("account", account.to_json());

    // A sent campaign of 300 messages, spaced as the limit asks, and a report about each: a
    // hard bounce of every third recipient, a soft bounce of the others.
    const qint64 cid = testing::sent_campaign(store, account.to_json(), REPORTS, 5);
    ASSERT_EQ(store.status_counts(cid).value("sent"), REPORTS);
    server.append_all("INBOX", testing::reports_about(store, cid, MailboxServer::SENDER));
    // The mailbox is only ever read, so one uninterrupted reading of a copy says what every
    // reading of it must record.
    const QString reference = dir.filePath("reference.sqlite3");
    store.backup(reference);
    QElapsedTimer whole;
    whole.start();
    ASSERT_TRUE(read_once(reference));
    // The kills fall between the driver's start-up and the end of its reading.
    const int duration = static_cast<int>(whole.elapsed());
    const QStringList expected = recorded(reference);
    ASSERT_EQ(expected.filter(QRegularExpression("^(hard|soft)_bounce ")).size(), REPORTS);
    ASSERT_EQ(expected.filter("suppressed ").size(), REPORTS / 3);

    // The first kill waits for the reading's first batch to be recorded, so at least one
    // kill leaves it half done whatever the machine's pace; a reading that ends before the
    // look catches it starts again from the untouched copy.
    const QString untouched = dir.filePath("untouched.sqlite3");
    store.backup(untouched);
    int halfway = 0;
    for (;; ++halfway) {
        ASSERT_LT(halfway, 5) << "no kill landed inside the reading";
        if (!read_once(path, [&] {
                try {
                    const qint64 events = events_recorded(path);
                    return events > 0 && events < REPORTS;
                } catch (const DatabaseError&) {
                    return false;  // the driver holds the file a moment; look again
                }
            }))
            break;
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + suffix);
        ASSERT_TRUE(QFile::copy(untouched, path));
    }
    const qint64 events = events_recorded(path);
    ASSERT_TRUE(events > 0 && events < REPORTS) << events << " events after the first kill";

    // Then kills at random moments, each start going on from where the last one was killed.
    const unsigned seed = chosen_seed();
    SCOPED_TRACE("TELLVANE_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(duration / 4, duration);
    for (int kills = 1;; ++kills) {
        ASSERT_LT(kills, 200) << "the driver never reads to the end";
        const int after = moment(random);
        const bool killing = kills < KILLS;
        QElapsedTimer clock;
        clock.start();
        if (read_once(path, [&] { return killing && clock.elapsed() >= after; }))
            break;
    }
    EXPECT_EQ(recorded(path), expected);
}

}  // namespace
}  // namespace tellvane
