// The worker with the real SMTP transport, in a program of its own: the scripted server is a
// child process, and the worker tests that hand deliveries between threads through a gate stay
// free of the process handling that ThreadSanitizer cannot follow into Qt.

#include "sending/worker.h"

#include "providers/credentials.h"
#include "providers/smtp_provider.h"
#include "security/synthetic_vault.h"
#include "sending/dispatch.h"
#include "storage/store.h"

#include "../providers/smtp_peers.h"
#include "worker_support.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

namespace tellvane {
namespace {

using testing::eventually;
using testing::offer;

constexpr double WEDNESDAY_10_00 = 1718179200;  // 2024-06-12 10:00 in Warsaw, inside the window

// The one wait that may last minutes, for the server's verdict on the content, holds a closing
// program for as long as start-up would wait for the thread anyway: most filters answer within
// it. Only then does the attempt become uncertain, as after a crash, since the server may keep
// the message.
TEST(WorkerWithSmtp, ClosingWaitsForTheServersVerdictUpToItsLimit) {
    qputenv("TZ", "Europe/Warsaw");
    tzset();
    testing::TestCertificates::trust();
    struct Case {
        const char* name;
        QJsonArray end_of_data;  // what the server does after the content's final dot
        std::chrono::milliseconds limit;
        QString status;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"answer within the limit",
         {"!pause 1.5", "250 2.0.0 Ok: queued"},
         std::chrono::seconds(20),
         "sent",
         ""},
        {"no answer",
         {"!stall"},
         std::chrono::milliseconds(1500),
         "uncertain",
         SMTP_CLOSED_WHILE_WAITING_MESSAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FaultServer server({{"tls", "implicit"},
                                     {"auth", QJsonArray{"PLAIN"}},
                                     {"replies", QJsonObject{{"END", c.end_of_data}}}});
        const Json mailbox = testing::fault_mailbox(server.port());
        SyntheticVault vault;
        vault.put("smtp:jan", smtp_credentials("hasło"));
        QTemporaryDir dir;
        Store store(dir.filePath("campaigns.sqlite3"));
        std::vector<Record> records;
        for (const char* email : {"anna@klient.pl", "jan@klient.pl"})
            records.push_back(offer(email));
        Schedule schedule;
        schedule.jitter = false;
        const qint64 cid = store.create_campaign("Wiosna", mailbox, schedule, records);
        store.state(cid, "running");
        Worker worker(store, vault, {}, [] { return WEDNESDAY_10_00; });  // dispatch's send_record
        worker.closing_answer_wait = c.limit;
        worker.start();
        ASSERT_TRUE(eventually(
            [&] { return !server.log().filter(QRegularExpression("^content ")).isEmpty(); }));

        worker.shutdown();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(store.history().at(0).status, "inflight");  // still waiting for the answer
        EXPECT_TRUE(worker.join(std::chrono::seconds(20)));
        const Attempt attempt = store.history().at(0);
        EXPECT_EQ(attempt.status, c.status);
        EXPECT_EQ(attempt.reason, c.reason);
        EXPECT_EQ(store.messages(cid).at(0).status, c.status);
        EXPECT_EQ(store.messages(cid).at(1).status, "pending");
        EXPECT_EQ(store.campaign(cid).state, "paused");
        EXPECT_EQ(store.history().size(), 1u);
    }
}

// What the real transport's verdicts become, through the worker, in the campaign, the queue and
// the history: one step of an 8-message campaign against a server giving each answer.
TEST(WorkerWithSmtp, TheServersAnswersAboutTheMailboxHoldTheWholeCampaign) {
    qputenv("TZ", "CET-1CEST");  // read alike by the Windows C runtime and glibc
    tzset();
    testing::TestCertificates::trust();
    struct Case {
        const char* name;
        QJsonObject replies;  // none: nothing listens
        QString state;        // the campaign's afterwards
        QString note;         // the worker's (a prefix)
        QString message;      // the first message's status; the others stay pending
        int attempts;         // its count of attempts
        QString attempt;      // the one attempt's status
        bool mailbox_waits;
    };
    const std::vector<Case> cases = {
        {"daily quota",
         {{"RCPT", "550 5.4.5 Daily user sending quota exceeded"}},
         "paused",
         "Skrzynka osiągnęła dzienny limit wysyłki (SMTP 550 5.4.5). Kampania wznowi się sama "
         "13.06 o 10:00.",
         "pending",
         0,
         "quota",
         true},
        {"rate limit",
         {{"RCPT", "451 4.7.0 Sending rate limit exceeded"}},
         "running",
         "Skrzynka czeka do 10:02: SMTP 451 4.7.0:",
         "pending",
         0,
         "wait",
         true},
        {"busy greeting",
         {{"GREETING", QJsonArray{"421 4.3.2 Too many connections", "!close"}}},
         "running",
         "Skrzynka czeka do 10:02: SMTP 421 4.3.2:",
         "pending",
         0,
         "wait",
         true},
        {"server down",
         {},
         "running",
         "Serwer niedostępny — ponowię o 10:05",
         "pending",
         0,
         "wait",
         true},
        {"this computer refused",
         {{"GREETING", "554 5.7.1 Client host rejected: Access denied"}},
         "paused",
         "SMTP 554 5.7.1:",
         "pending",
         1,
         "auth",
         false},
        {"unknown recipient",
         {{"RCPT", "550 5.1.1 <anna@klient.pl>: Recipient address rejected: User unknown"}},
         "running",
         "SMTP 550 5.1.1:",
         "failed",
         1,
         "failed",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testing::FaultServer> server;
        int port = 1;  // nothing listens on a privileged port here
        if (!c.replies.isEmpty()) {
            server.emplace(QJsonObject{
                {"tls", "implicit"}, {"auth", QJsonArray{"PLAIN"}}, {"replies", c.replies}});
            port = server->port();
        }
        const Json mailbox = testing::fault_mailbox(port);
        SyntheticVault vault;
        vault.put("smtp:jan", smtp_credentials("hasło"));
        QTemporaryDir dir;
        Store store(dir.filePath("campaigns.sqlite3"));
        std::vector<Record> records;
        for (int i = 0; i < 8; ++i)
            records.push_back(
                offer(i == 0 ? QString("anna@klient.pl") : QString("jan%1@klient.pl").arg(i)));
        Schedule schedule;
        schedule.jitter = false;
        const qint64 cid = store.create_campaign("Wiosna", mailbox, schedule, records);
        store.state(cid, "running");
        Worker worker(store, vault, {}, [] { return WEDNESDAY_10_00; });
        worker.step();

        EXPECT_EQ(store.campaign(cid).state, c.state);
        EXPECT_TRUE(worker.note.get().startsWith(c.note)) << worker.note.get().toStdString();
        EXPECT_EQ(worker.mailbox_waits.load(), c.mailbox_waits);
        const std::vector<Record> queue = store.messages(cid);
        EXPECT_EQ(queue.at(0).status, c.message);
        EXPECT_EQ(queue.at(0).attempts, c.attempts);
        for (std::size_t i = 1; i < queue.size(); ++i)
            EXPECT_EQ(queue[i].status, "pending");
        ASSERT_EQ(store.history().size(), 1u);
        EXPECT_EQ(store.history().at(0).status, c.attempt);
    }
}

}  // namespace
}  // namespace tellvane
