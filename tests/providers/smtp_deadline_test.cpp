// A server that trickles its replies a byte at a time is cut off at the step's deadline, and a
// stop request (the program closing) ends any wait at once: connecting, the handshake, each
// reply, the upload of the content and the wait for the verdict on it.

#include "providers/cancellation.h"
#include "providers/smtp_provider.h"

#include "core/errors.h"
#include "message/mime.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"
#include "testsupport/qt_print.h"

#include "send_outcome.h"
#include "smtp_peers.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace tellvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::fault_account;
using testing::FaultServer;
using testing::Outcome;
using testing::outcome;
using testing::TestCertificates;

const QString SENDER = "nadawca@firma.test";

MimeMessage message_of(qsizetype size) {
    Record record;
    record.email = "odbiorca@example.test";
    record.subject = "Zaproszenie";
    record.html = QByteArray("Dzień dobry.\n").repeated(size / 14 + 1);
    record.source = RecordSource(Json{{"_html", false}});
    record.rfc_message_id = "<1.2@firma.test>";
    return mime_message(SENDER, record, 1'765'432'100);
}

class SmtpDeadlineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestCertificates::trust();
        vault.put(to_std(vault_key(KIND_SMTP, SENDER)), smtp_credentials("hasło"));
    }

    SyntheticVault vault;
};

// Each byte comes well within the time-out, which once restarted at every read: the step's
// deadline ends it all the same.
TEST_F(SmtpDeadlineTest, ATricklingServerIsCutOffAtTheStepsDeadline) {
    const QJsonObject usual{{"tls", "implicit"}, {"auth", QJsonArray{"PLAIN"}}};
    const auto trickled = [&](const char* step, const QString& reply) {
        QJsonObject script = usual;
        script["replies"] = QJsonObject{{step, QJsonArray{"!trickle 0.1", reply}}};
        return script;
    };
    const struct {
        const char* what;
        QJsonObject script;
        const char* kind;
        QString message;
    } cases[] = {
        {"greeting", trickled("GREETING", "220 fault.test ESMTP at your service, slowly"), "wait",
         SMTP_UNREACHABLE_MESSAGE},
        {"EHLO", trickled("EHLO", "250-fault.test\n250-AUTH PLAIN\n250 8BITMIME"), "wait",
         SMTP_UNREACHABLE_MESSAGE},
        {"RCPT TO", trickled("RCPT", "250 2.1.5 Ok, recipient accepted after all"), "retry",
         SMTP_BROKEN_BEFORE_CONTENT_MESSAGE},
        {"the content's verdict", trickled("END", "250 2.0.0 Ok: queued as 12345, eventually"),
         "uncertain", SMTP_BROKEN_DURING_CONTENT_MESSAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultServer server(c.script);
        const auto start = Clock::now();
        const Outcome got = outcome([&] {
            return SMTPProvider(fault_account(server.port(), SMTP_SSL_TLS), vault, 1s, 1s)
                .send(message_of(100));
        });
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.text, c.message);
        // The reply alone would take over four seconds.
        EXPECT_LT(Clock::now() - start, 3500ms);
    }
}

// Whatever the transport waits for when the program closes, it gives up at once, and says
// whether the server may have the message.
TEST_F(SmtpDeadlineTest, AStopEndsEveryWait) {
    const QJsonObject usual{{"tls", "implicit"}, {"auth", QJsonArray{"PLAIN"}}};
    const auto with = [&](const char* step, const QJsonValue& reply) {
        QJsonObject script = usual;
        script["replies"] = QJsonObject{{step, reply}};
        return script;
    };
    const struct {
        const char* what;
        QJsonObject script;
        QString security;
        qsizetype size;
        const char* kind;
        QString message;
    } cases[] = {
        {"the greeting", with("GREETING", "!stall"), SMTP_SSL_TLS, 100, "retry",
         SMTP_STOPPED_MESSAGE},
        // A plain server that never answers the client's hello.
        {"the handshake",
         QJsonObject{{"tls", "plain"}, {"replies", QJsonObject{{"GREETING", "!stall"}}}},
         SMTP_SSL_TLS, 100, "retry", SMTP_STOPPED_MESSAGE},
        {"a trickled reply",
         with("EHLO", QJsonArray{"!trickle 0.05", "250-fault.test\n250 AUTH PLAIN"}), SMTP_SSL_TLS,
         100, "retry", SMTP_STOPPED_MESSAGE},
        {"RCPT TO", with("RCPT", "!stall"), SMTP_SSL_TLS, 100, "retry", SMTP_STOPPED_MESSAGE},
        // The server takes nothing more: the closing dot never leaves.
        {"the upload", with("DATA", QJsonArray{"354 go ahead", "!hold"}), SMTP_SSL_TLS, 16 << 20,
         "retry", SMTP_STOPPED_MESSAGE},
        {"the verdict", with("END", "!stall"), SMTP_SSL_TLS, 100, "uncertain",
         SMTP_CLOSED_WHILE_WAITING_MESSAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultServer server(c.script);
        const MimeMessage message = message_of(c.size);
        std::stop_source closing;
        std::optional<Clock::time_point> stopped_at;
        std::jthread stopper([&] {
            std::this_thread::sleep_for(500ms);
            stopped_at = Clock::now();
            closing.request_stop();
        });
        const Outcome got = [&] {
            CancellationScope scope(closing.get_token());
            return outcome([&] {
                return SMTPProvider(fault_account(server.port(), c.security), vault, 25s, 25s)
                    .send(message);
            });
        }();
        const auto ended = Clock::now();
        stopper.join();
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.text, c.message);
        ASSERT_TRUE(stopped_at);
        // Within a tenth of a second, with room for a loaded machine.
        EXPECT_LT(ended - *stopped_at, 1s);
    }
}

}  // namespace
}  // namespace tellvane
