// A server that trickles its answers a byte at a time is cut off at the step's deadline, and a
// stop request (the program closing) ends any wait at once: connecting, the handshakes, each
// command with its whole answer, and a message's bytes. Closing the program never waits for a
// stalled incoming server.

#include "inbox/imap_client.h"

#include "inbox/classify.h"
#include "inbox/inbox_worker.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"
#include "storage/store.h"

#include "imap_fault_server.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace tellvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ImapFaultServer;
using testing::TestCertificates;

const char* const SENDER = "nadawca@firma.test";

QJsonObject with(const QString& tls, const char* step, const QJsonValue& reply) {
    return QJsonObject{{"tls", tls}, {"replies", QJsonObject{{step, reply}}}};
}

// A reading as the reader makes it, from the connection to the message's bytes.
void read_all(ImapClient& client, int port, ImapSecurity security) {
    client.connect("127.0.0.1", port, security);
    client.login(SENDER, "hasło");
    client.survey({"INBOX"});
    client.examine("INBOX");
    const auto messages = client.describe(client.search(1, 0));
    client.fetch(messages, false, 1 << 20, [](std::uint32_t, std::string) {});
    client.logout();
}

std::optional<ImapFailure> failure_of(const std::function<void()>& reading) {
    try {
        reading();
    } catch (const ImapError& error) {
        return error.failure;
    }
    return std::nullopt;
}

class ImapDeadlineTest : public ::testing::Test {
  protected:
    void SetUp() override { TestCertificates::trust(); }
};

// Each byte comes well within the time-out, which once restarted at every read: the step's
// deadline ends it all the same.
TEST_F(ImapDeadlineTest, ATricklingServerIsCutOffAtTheStepsDeadline) {
    const auto trickled = [](const char* tls, const char* step, const char* reply) {
        return with(tls, step, QJsonArray{"!trickle 0.1", reply});
    };
    const struct {
        const char* what;
        QJsonObject script;
        ImapSecurity security;
    } cases[] = {
        {"the greeting",
         trickled("implicit", "GREETING",
                  "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] at your service"),
         ImapSecurity::implicit_tls},
        {"the capabilities over TLS",
         trickled("starttls", "CAPABILITY", "* CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN\n{tag} OK"),
         ImapSecurity::starttls},
        {"the login", trickled("implicit", "LOGIN", "{tag} OK [CAPABILITY IMAP4rev1] welcome in"),
         ImapSecurity::implicit_tls},
        // Asked together with the list of folders: one answer for both.
        {"the folders' state",
         trickled("implicit", "STATUS", "* STATUS INBOX (UIDNEXT 2 UIDVALIDITY 7)\n{tag} OK"),
         ImapSecurity::implicit_tls},
        {"a message's bytes",
         trickled("implicit", "BODY",
                  "* 1 FETCH (UID 1 BODY[]<0> {40}\nSubject: slowly\r\n\r\nOne byte at a time.\r\n)"
                  "\n{tag} OK"),
         ImapSecurity::implicit_tls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImapFaultServer server(c.script);
        ImapClient client(1s);
        const auto start = Clock::now();
        EXPECT_EQ(failure_of([&] { read_all(client, server.port(), c.security); }),
                  ImapFailure::network);
        // The answer alone would take over four seconds.
        EXPECT_LT(Clock::now() - start, 3s);
    }
}

// Whatever the client waits for when the program closes, it gives up at once.
TEST_F(ImapDeadlineTest, AStopEndsEveryWait) {
    const struct {
        const char* what;
        QJsonObject script;
        ImapSecurity security;
    } cases[] = {
        {"connected, no greeting", with("implicit", "GREETING", "!stall"),
         ImapSecurity::implicit_tls},
        // A plain server that never answers the client's hello.
        {"the handshake", with("plain", "GREETING", "!stall"), ImapSecurity::implicit_tls},
        {"STARTTLS", with("starttls", "STARTTLS", "!stall"), ImapSecurity::starttls},
        {"the login", with("implicit", "LOGIN", "!stall"), ImapSecurity::implicit_tls},
        {"a trickled answer",
         with("implicit", "EXAMINE", QJsonArray{"!trickle 0.05", "* 1 EXISTS"}),
         ImapSecurity::implicit_tls},
        {"a message cut short",
         with("implicit", "BODY",
              QJsonArray{"* 1 FETCH (UID 1 BODY[]<0> {500}\nFrom: a", "!stall"}),
         ImapSecurity::implicit_tls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImapFaultServer server(c.script);
        std::stop_source closing;
        std::optional<Clock::time_point> stopped_at;
        std::jthread stopper([&] {
            std::this_thread::sleep_for(500ms);
            stopped_at = Clock::now();
            closing.request_stop();
        });
        ImapClient client(25s, closing.get_token());
        const auto got = failure_of([&] { read_all(client, server.port(), c.security); });
        const auto ended = Clock::now();
        stopper.join();
        EXPECT_EQ(got, ImapFailure::cancelled);
        ASSERT_TRUE(stopped_at);
        // Within a tenth of a second, with room for a loaded machine.
        EXPECT_LT(ended - *stopped_at, 1s);
    }
}

// The reading's thread, stopped as the program closes while the server holds a command's
// answer back: it ends at once, and a stop is no failed reading.
TEST_F(ImapDeadlineTest, ClosingDoesNotWaitForAStalledServer) {
    ImapFaultServer server(with("implicit", "LOGIN", "!stall"));
    QTemporaryDir dir;
    Store store(dir.filePath("campaigns.sqlite3"));
    Account account;
    account.kind = KIND_SMTP;
    account.email = account.login = SENDER;
    account.vault_key = vault_key(KIND_SMTP, SENDER);
    account.host = account.imap_host = "127.0.0.1";
    account.security = account.imap_security = SMTP_SSL_TLS;
    account.port = 465;
    account.imap_port = server.port();
    store.set("account", account.to_json());
    SyntheticVault vault;
    vault.put(to_std(account.vault_key), smtp_credentials("hasło"));

    InboxWorker inbox(store, vault, classify);
    inbox.start();
    ASSERT_TRUE(server.wait_for("AUTHENTICATE"));
    QElapsedTimer waited;
    waited.start();
    inbox.stop();
    EXPECT_TRUE(inbox.join(5s));
    EXPECT_LT(waited.elapsed(), 1000);
    EXPECT_FALSE(inbox.failed);
    EXPECT_TRUE(inbox.note.get().isEmpty());
}

}  // namespace
}  // namespace tellvane
