// A campaign of 200 messages sent to the real SMTP server by the program's own sending path in
// a child process, which is killed (SIGKILL) at random moments and started again, twenty
// times. Between starts the test does what the user would: open the history, look in the
// mailbox for every message of unknown outcome and say whether it went out. The server holds
// each transmission after its 354 and after the content, so most kills land inside one.
//
// The same again with a 1 MiB file on every message, deleted from the disk as soon as the
// campaign exists: every message must still arrive once, with the file's exact bytes.
//
// TELLVANE_CRASH_SEED=N repeats the kill moments of an earlier run.

#include "mailbox.h"

#include "storage/store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <random>

namespace tellvane {
namespace {

using namespace std::chrono_literals;
using testing::HoldingMailbox;
using testing::TestCertificates;

constexpr int KILLS = 20;
constexpr int MESSAGES = 200;
constexpr int RESUME_REFUSED = 3;  // crash_driver's exit code
constexpr double HOLD_SECONDS = 0.03;
constexpr double CLOCK_SPEED = 1000;  // 3.6 s of spacing at 1000 an hour becomes 3.6 ms
const QString NOT_SENT = QStringLiteral("Użytkownik sprawdził folder Wysłane: nie wysłano");
const QString UNRESOLVED = QStringLiteral("Najpierw rozstrzygnij niepewne wysyłki w Historii.");

unsigned chosen_seed() {
    if (const char* given = std::getenv("TELLVANE_CRASH_SEED"))
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return std::random_device{}();
}

struct Start {
    bool killed = false;
    int code = 0;
    QString out;
    QString err;

    std::string describe() const {
        return "exit " + std::to_string(code) + ", stdout: " + out.toStdString() +
               ", stderr: " + err.toStdString();
    }
};

class Driver {
  public:
    Driver(const QString& data, int port, const QString& attach)
        : args_{"--data",     data,
                "--port",     QString::number(port),
                "--password", HoldingMailbox::PASSWORD,
                "--anchor",   QString::number(std::time(nullptr)),
                "--speed",    QString::number(CLOCK_SPEED)} {
        if (!attach.isEmpty())
            args_ << "--attach" << attach;
    }

    // Runs one program start; with `kill_after`, kills it then if it is still running.
    //
    // Every wait is for the process, never for a time. A start left to end on its own may take
    // minutes on a loaded machine (200 messages of 1 MiB under a sanitizer), and one cut short
    // would read as a clean end: QProcess reports exit code 0 for a process it has not seen
    // end, while the message being sent stays in flight. A killed start is awaited until it is
    // gone, however long a large process takes to die, so the next start never meets it still
    // holding the database or a connection to the server. A start that hangs is ended by the
    // test's own timeout.
    Start run(std::optional<std::chrono::milliseconds> kill_after) const {
        QProcess process;
        process.start(QString::fromLocal8Bit(std::getenv("TELLVANE_CRASH_DRIVER")), args_);
        Start result;
        if (!process.waitForStarted(-1)) {
            result.code = -1;
            result.err = "the driver did not start: " + process.errorString();
            return result;
        }
        process.waitForFinished(kill_after ? int(kill_after->count()) : -1);
        if (kill_after && process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
            result.killed = true;
            return result;
        }
        if (process.state() != QProcess::NotRunning) {
            result.code = -1;
            result.err = "the driver could not be awaited: " + process.errorString();
            process.kill();
            process.waitForFinished(-1);
            return result;
        }
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        return result;
    }

  private:
    QStringList args_;
};

// What the user had to settle by looking in the mailbox.
struct Tally {
    int sent = 0;
    int not_sent = 0;
};

constexpr qint64 FILE_BYTES = 1 << 20;
const QString FILE_NAME = QStringLiteral("Katalog targów — Łódź 2027.pdf");

// Bytes no encoder could shorten or mistake for text, the same for a seed.
QByteArray file_content(unsigned seed) {
    std::mt19937 random(seed);
    QByteArray content(FILE_BYTES, Qt::Uninitialized);
    for (char& c : content)
        c = static_cast<char>(random());
    return content;
}

// With or without a file on every message.
class KillSoak : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { TestCertificates::trust(); }

    QString attachment() {
        if (!GetParam())
            return {};
        const QString path = files.filePath("katalog.pdf");
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    }

    // Once the campaign holds the file, the disk's copy is gone.
    void delete_the_file_once_stored() {
        if (!GetParam() || store.campaigns().empty())
            return;
        QFile::remove(files.filePath("katalog.pdf"));
    }

    qint64 cid() const { return store.campaigns().at(0).id; }

    // Every attempt of unknown outcome answered from the mailbox, as the history page would.
    void settle() {
        ASSERT_TRUE(mailbox.wait_until_idle()) << "the server still holds a connection";
        const QMap<QString, int> queued = mailbox.count("queued");
        std::map<qint64, QString> message_ids;
        for (const Record& m : store.messages(cid()))
            message_ids[*m.id] = m.rfc_message_id;
        for (const Attempt& a : store.history()) {
            if (a.status != u"uncertain")
                continue;
            ASSERT_TRUE(a.message_id);
            const bool arrived = queued.contains(message_ids.at(*a.message_id));
            store.resolve(a.id, arrived);
            ++(arrived ? tally.sent : tally.not_sent);
        }
    }

    // Once everything is settled the history tells the mailbox's story, message for message.
    void expect_history_matches_mailbox(int round) {
        const QMap<QString, int> queued = mailbox.count("queued");
        for (const Record& m : store.messages(cid())) {
            const int delivered = queued.value(m.rfc_message_id);
            ASSERT_LE(delivered, 1)
                << m.rfc_message_id.toStdString() << " delivered twice by run " << round;
            ASSERT_EQ(m.status == u"sent", delivered == 1)
                << m.email.toStdString() << " is " << m.status.toStdString() << " after run "
                << round;
            ASSERT_TRUE(m.status == u"sent" || m.status == u"pending")
                << m.email.toStdString() << " is " << m.status.toStdString() << " after run "
                << round;
        }
    }

    QTemporaryDir data;
    QTemporaryDir files;
    const QByteArray content = file_content(7);
    HoldingMailbox mailbox{HOLD_SECONDS};
    Store store{data.filePath("campaigns.sqlite3")};
    Driver driver{data.path(), mailbox.port(), attachment()};
    Tally tally;
};

TEST_P(KillSoak, TwentyKillsNeitherLoseNorRepeatAMessage) {
    const unsigned seed = chosen_seed();
    std::printf("crash soak: seed %u (TELLVANE_CRASH_SEED=%u repeats it)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(10, 800);  // ms after the start
    const auto began = std::chrono::steady_clock::now();

    int kills = 0;
    int runs = 0;
    while (kills < KILLS) {
        ASSERT_LT(++runs, 200) << "the driver keeps ending before it can be killed";
        const Start run = driver.run(std::chrono::milliseconds(moment(random)));
        delete_the_file_once_stored();
        if (run.killed) {
            ++kills;
            continue;
        }
        // A start that finds an unknown outcome must refuse to go on until the user answers.
        if (run.code == RESUME_REFUSED)
            ASSERT_EQ(run.out, UNRESOLVED) << run.describe();
        else
            ASSERT_EQ(run.code, 0) << run.describe();
        ASSERT_NE(store.campaign(cid()).state, "completed")
            << "all sent after " << kills << " kills; kill sooner (seed " << seed << ")";
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(expect_history_matches_mailbox(runs));
    }

    for (int left = 0; store.campaigns().empty() || store.campaign(cid()).state != u"completed";
         ++left) {
        ASSERT_LT(left, 5) << "the campaign does not complete";
        const Start run = driver.run(std::nullopt);
        delete_the_file_once_stored();
        ASSERT_TRUE(run.code == 0 || (run.code == RESUME_REFUSED && run.out == UNRESOLVED))
            << run.describe();
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(expect_history_matches_mailbox(++runs));
    }

    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf(
        "crash soak: %d kills over %d starts in %.1f s; unknown outcomes settled as sent "
        "%d, as not sent %d; the server dropped %d contents whose sender had left\n",
        kills, runs, seconds, tally.sent, tally.not_sent, int(mailbox.count("dropped").size()));
    EXPECT_GT(tally.sent + tally.not_sent, 0) << "no kill landed inside a transmission";

    // At the end: each message delivered exactly once, and every repeated attempt was one the
    // user asked for by answering "not sent".
    const QMap<QString, int> queued = mailbox.count("queued");
    const QMap<QString, int> arrived = mailbox.count("content");
    std::map<qint64, std::vector<Attempt>> attempts;  // oldest first
    const std::vector<Attempt> history = store.history();
    for (auto a = history.rbegin(); a != history.rend(); ++a)
        attempts[a->message_id.value_or(0)].push_back(*a);
    const std::vector<Record> messages = store.messages(cid());
    ASSERT_EQ(messages.size(), std::size_t(MESSAGES));
    EXPECT_EQ(queued.size(), MESSAGES);
    for (const Record& m : messages) {
        SCOPED_TRACE(m.email.toStdString());
        EXPECT_EQ(m.status, "sent");
        EXPECT_EQ(queued.value(m.rfc_message_id), 1);
        const std::vector<Attempt>& tries = attempts[*m.id];
        ASSERT_FALSE(tries.empty());
        for (std::size_t i = 0; i + 1 < tries.size(); ++i) {
            EXPECT_EQ(tries[i].status, "failed");
            EXPECT_EQ(tries[i].reason, NOT_SENT);
        }
        EXPECT_EQ(tries.back().status, "sent");
        // Nothing reached the server without an attempt committed before it.
        EXPECT_LE(arrived.value(m.rfc_message_id), int(tries.size()));
    }

    // Every message kept carries the file, exactly, under its name; or none at all.
    const QString sha256 =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    const std::vector<QJsonObject> kept = mailbox.summaries();
    EXPECT_EQ(kept.size(), std::size_t(MESSAGES));
    for (const QJsonObject& message : kept) {
        QJsonArray files;
        for (const QJsonValue& part : message["parts"].toArray())
            if (part.toObject().contains("filename"))
                files.append(part);
        if (!GetParam()) {
            EXPECT_TRUE(files.isEmpty());
            continue;
        }
        ASSERT_EQ(files.size(), 1);
        const QJsonObject file = files[0].toObject();
        EXPECT_EQ(file["filename"].toString(), FILE_NAME);
        EXPECT_EQ(file["size"].toInteger(), FILE_BYTES);
        EXPECT_EQ(file["sha256"].toString(), sha256);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, KillSoak, ::testing::Bool(), [](const auto& info) {
    return info.param ? "WithAFile" : "WithoutFiles";
});

}  // namespace
}  // namespace tellvane
