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

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace tellvane {
namespace {

constexpr double WEDNESDAY_10_00 = 1718179200;  // 2024-06-12 10:00 in Warsaw, inside the window

template <class Predicate>
bool eventually(Predicate predicate) {
    for (int i = 0; i < 2000 && !predicate(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return predicate();
}

// The one wait that may last minutes, for the server's verdict on the content, must not hold a
// closing program: it ends at once, and since the server may keep the message, the attempt is
// uncertain, as after a crash.
TEST(WorkerWithSmtp, ShutdownEndsTheWaitForTheServersVerdictAsUncertain) {
    qputenv("TZ", "Europe/Warsaw");
    tzset();
    testing::TestCertificates::trust();
    testing::FaultServer server({{"tls", "implicit"},
                                 {"auth", QJsonArray{"PLAIN"}},
                                 {"replies", QJsonObject{{"END", "!stall"}}}});
    const Json mailbox = {{"kind", "smtp"},          {"email", "jan@firma.pl"},
                          {"vault_key", "smtp:jan"}, {"host", "127.0.0.1"},
                          {"port", server.port()},   {"security", "SSL/TLS"},
                          {"login", "jan@firma.pl"}};
    SyntheticVault vault;
    vault.put("smtp:jan", smtp_credentials("hasło"));
    QTemporaryDir dir;
    Store store(dir.filePath("campaigns.sqlite3"));
    std::vector<Record> records;
    for (const char* email : {"anna@klient.pl", "jan@klient.pl"}) {
        Record r;
        r.email = email;
        r.subject = "Oferta";
        r.html = "<p>Treść</p>";
        r.fingerprint = QString("fp-") + email;
        r.status = "pending";
        records.push_back(r);
    }
    Schedule schedule;
    schedule.jitter = false;
    const qint64 cid = store.create_campaign("Wiosna", mailbox, schedule, records);
    store.state(cid, "running");
    Worker worker(store, vault, {}, [] { return WEDNESDAY_10_00; });  // dispatch's send_record
    worker.start();
    ASSERT_TRUE(eventually(
        [&] { return !server.log().filter(QRegularExpression("^content ")).isEmpty(); }));

    worker.shutdown();
    EXPECT_TRUE(worker.join(std::chrono::seconds(10)));
    const Attempt attempt = store.history().at(0);
    EXPECT_EQ(attempt.status, "uncertain");
    EXPECT_EQ(attempt.reason, SMTP_CLOSED_WHILE_WAITING_MESSAGE);
    EXPECT_EQ(store.messages(cid).at(0).status, "uncertain");
    EXPECT_EQ(store.campaign(cid).state, "paused");
    EXPECT_EQ(store.history().size(), 1u);
}

}  // namespace
}  // namespace tellvane
