#include "providers/smtp_client.h"
#include "providers/smtp_error.h"

#include "smtp_peers.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <chrono>

namespace tellvane {
namespace {

using testing::FaultServer;
using testing::SmtpServer;
using testing::TestCertificates;

class SmtpClientTest : public ::testing::Test {
  protected:
    // The trusted CA must be in the environment before a client verifies a certificate, or
    // handshakes with these throw-away certificates would fail.
    void SetUp() override { TestCertificates::trust(); }
};

// Lines that begin with a dot, a lone dot that must not end the data early, and 8-bit text.
const std::string MESSAGE =
    "Subject: =?utf-8?q?Zaproszenie?=\r\n"
    "From: nadawca@firma.test\r\n"
    "To: odbiorca@example.test\r\n"
    "Content-Type: text/plain; charset=\"utf-8\"\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n"
    "Dzień dobry,\r\n"
    ".\r\n"
    "..dwie kropki\r\n"
    ".kropka\r\n";

// `security` and `mechanisms` configure the server, `host` is what the client dials, and `used` is
// the line the server's log must hold for the login.
struct RoundTrip {
    const char* security;
    const char* mechanisms;
    const char* host;
    const char* used;
};

// With both mechanisms on offer the client must pick PLAIN; with LOGIN alone it must use that.
// Both host forms must pass verification, as the certificate covers localhost and 127.0.0.1.
TEST_F(SmtpClientTest, DeliversOneMessageOverEitherSecurityAndEitherLogin) {
    for (const auto& c : {RoundTrip{"tls", "PLAIN,LOGIN", "127.0.0.1", "auth PLAIN"},
                          RoundTrip{"tls", "LOGIN", "localhost", "auth LOGIN"},
                          RoundTrip{"starttls", "PLAIN", "localhost", "auth PLAIN"},
                          RoundTrip{"starttls", "LOGIN", "127.0.0.1", "auth LOGIN"}}) {
        SCOPED_TRACE(std::string(c.security) + " " + c.mechanisms + " " + c.host);
        SmtpServer server(c.security, c.mechanisms);
        SmtpClient client;
        client.connect(
            c.host, server.port(),
            std::string(c.security) == "tls" ? SmtpSecurity::implicit_tls : SmtpSecurity::starttls);
        EXPECT_FALSE(client.offers("STARTTLS")) << "extensions must be the ones announced over TLS";
        client.login(SmtpServer::USER, SmtpServer::PASSWORD);
        EXPECT_EQ(client.mail_from("nadawca@firma.test").code, 250);
        EXPECT_EQ(client.rcpt_to("odbiorca@example.test").code, 250);
        EXPECT_EQ(client.data(MESSAGE).code, 250);
        client.close();

        ASSERT_EQ(server.message_count(), 1);
        // Byte equality covers dot-stuffing: ".kropka" travels as "..kropka" and the server takes
        // the extra dot off again. Without the doubling that dot would be lost, and the lone "."
        // would end the content early.
        EXPECT_EQ(server.raw(1).toStdString(), MESSAGE);
        const auto summary = server.summary(1);
        EXPECT_EQ(summary["mail_from"].toString(), "nadawca@firma.test");
        EXPECT_EQ(summary["rcpt_tos"].toArray(), QJsonArray{"odbiorca@example.test"});
        EXPECT_EQ(summary["login"].toString(), SmtpServer::USER);
        EXPECT_TRUE(summary["tls"].toBool());
        // The log is complete only after the disconnect; looked at sooner, the absence of QUIT
        // would prove nothing.
        ASSERT_TRUE(server.wait_for_disconnects(1));
        EXPECT_TRUE(server.events().contains(c.used));
        EXPECT_FALSE(server.events().contains("QUIT"));
    }
}

TEST_F(SmtpClientTest, WrongPasswordIsARefusedLogin) {
    SmtpServer server("tls");
    SmtpClient client;
    client.connect("127.0.0.1", server.port(), SmtpSecurity::implicit_tls);
    try {
        client.login(SmtpServer::USER, "wrong");
        FAIL() << "login accepted";
    } catch (const SmtpError& e) {
        EXPECT_EQ(e.failure, SmtpFailure::login_refused);
        EXPECT_EQ(e.code, 535);
    }
}

// A reply smuggled in the same packet as the STARTTLS go-ahead would be read as if it had come
// over TLS; the client must drop the connection instead.
TEST_F(SmtpClientTest, RefusesPlaintextQueuedAheadOfTheHandshake) {
    FaultServer server({{"tls", "starttls"},
                        {"auth", QJsonArray{"PLAIN"}},
                        {"replies", QJsonObject{{"STARTTLS", "220 go ahead\n250 injected"}}}});
    SmtpClient client;
    try {
        client.connect("127.0.0.1", server.port(), SmtpSecurity::starttls);
        FAIL() << "connected";
    } catch (const SmtpError& e) {
        EXPECT_EQ(e.failure, SmtpFailure::protocol) << e.what();
    }
}

TEST_F(SmtpClientTest, NamesTheHostInSniButNeverAnAddress) {
    for (const auto& [host, sni] :
         {std::pair{"localhost", "sni localhost"}, std::pair{"127.0.0.1", "sni None"}}) {
        // The peer logs "sni None" when the client's hello carries no server name; the TLS
        // extension does not allow literal IP addresses.
        FaultServer server({{"tls", "implicit"}, {"auth", QJsonArray{"PLAIN"}}});
        SmtpClient client;
        client.connect(host, server.port(), SmtpSecurity::implicit_tls);
        client.close();
        EXPECT_TRUE(server.log().contains(sni)) << host;
    }
}

// Writing into a connection the server has dropped must be an error, not a SIGPIPE that ends
// the whole program.
TEST_F(SmtpClientTest, ServerDroppingTheContentMidwayIsAnError) {
    FaultServer server({{"tls", "implicit"},
                        {"auth", QJsonArray{"PLAIN"}},
                        {"replies", QJsonObject{{"DATA", QJsonArray{"354 go ahead", "!close"}}}}});
    SmtpClient client;
    client.connect("127.0.0.1", server.port(), SmtpSecurity::implicit_tls);
    client.login("user", "password");
    client.mail_from("nadawca@firma.test");
    client.rcpt_to("odbiorca@example.test");
    // 8 MiB, far more than socket buffers usually hold, so the client is still writing when the
    // connection goes. A short content could be written whole and the failure seen only on reading
    // the reply.
    const std::string large(8 << 20, 'x');
    try {
        client.data(large);
        FAIL() << "the content was accepted";
    } catch (const SmtpError& e) {
        EXPECT_EQ(e.failure, SmtpFailure::network) << e.what();
    }
}

TEST_F(SmtpClientTest, TimeOutCoversTheGreetingAndTheHandshake) {
    using namespace std::chrono;
    // With STARTTLS the client first reads a plain greeting, so silence is a network failure. With
    // implicit TLS it speaks first and waits for the server's hello, so the same silence is a
    // handshake failure.
    for (const auto security : {SmtpSecurity::starttls, SmtpSecurity::implicit_tls}) {
        // A plain server that never speaks: no greeting, and no ServerHello for a TLS client.
        FaultServer server({{"tls", "plain"}, {"replies", QJsonObject{{"GREETING", "!stall"}}}});
        SmtpClient client(milliseconds(300));
        const auto start = steady_clock::now();
        try {
            client.connect("127.0.0.1", server.port(), security);
            FAIL() << "connected";
        } catch (const SmtpError& e) {
            // The greeting never came, or the handshake never ended.
            EXPECT_EQ(e.failure, security == SmtpSecurity::starttls ? SmtpFailure::network
                                                                    : SmtpFailure::handshake)
                << e.what();
        }
        // Far above the 300 ms limit, which leaves room for a slow machine but still catches a
        // wait the limit does not cover.
        EXPECT_LT(steady_clock::now() - start, seconds(10));
    }
}

}  // namespace
}  // namespace tellvane
