#include "providers/smtp_provider.h"

#include "content/mime.h"
#include "core/errors.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"

#include "smtp_peers.h"

#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace tellvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultServer;
using testing::SmtpServer;
using testing::TestCertificates;

const QString SENDER = "nadawca@firma.test";
const QString MESSAGE_ID = "<1765432100.4242.99@firma.test>";
// A line that is a lone dot and one that starts with a dot: both must arrive as written.
const QString HTML = "<p>Dzień dobry, Pani Zofio!</p>\n.\n.kropka na początku";

Account smtp_account(int port, const QString& security = SMTP_SSL_TLS) {
    Account account;
    account.kind = KIND_SMTP;
    account.email = SENDER;
    account.vault_key = vault_key(KIND_SMTP, SENDER);
    account.name = "Jan Nadawca";
    account.host = "127.0.0.1";
    account.login = SmtpServer::USER;
    account.port = port;
    account.security = security;
    return account;
}

// What dispatch hands over: the built message with the display name put into From.
MimeMessage campaign_message() {
    Record record;
    record.email = "Odbiorca@Example.test";
    record.subject = "Zaproszenie na spotkanie w Łodzi";
    record.html = HTML.toUtf8();
    record.headers.set("Reply-To", "biuro@firma.test");
    record.headers.set("List-Unsubscribe", "<mailto:wypisz@firma.test>");
    record.rfc_message_id = MESSAGE_ID;
    MimeMessage message = mime_message(SENDER, record, 1'765'432'100);
    message.set_header("From", "Jan Nadawca <" + SENDER + ">");
    return message;
}

SendError send_error(const std::function<void()>& call) {
    try {
        call();
    } catch (const SendError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a SendError: " << e.what();
        return SendError({}, {});
    }
    ADD_FAILURE() << "no failure";
    return SendError({}, {});
}

QString header_of(const QJsonObject& summary, const QString& name) {
    for (const auto& pair : summary["headers"].toArray()) {
        if (pair.toArray()[0].toString().compare(name, Qt::CaseInsensitive) == 0) {
            return pair.toArray()[1].toString();
        }
    }
    return {};
}

class SMTPProviderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestCertificates::trust();
        vault.put(to_std(vault_key(KIND_SMTP, SENDER)), smtp_credentials(SmtpServer::PASSWORD));
    }

    SyntheticVault vault;
};

TEST_F(SMTPProviderTest, DeliversTheBuiltMessageOverEitherSecurity) {
    for (const char* security : {SMTP_SSL_TLS, SMTP_STARTTLS}) {
        SCOPED_TRACE(security);
        SmtpServer server(security == QLatin1String(SMTP_SSL_TLS) ? "tls" : "starttls");
        const Account account = smtp_account(server.port(), security);

        EXPECT_EQ(provider(account, vault)->check(), std::nullopt);
        EXPECT_EQ(provider(account, vault)->send(campaign_message()), MESSAGE_ID);

        ASSERT_EQ(server.message_count(), 1);
        const auto got = server.summary(1);
        EXPECT_EQ(got["mail_from"].toString(), SENDER);
        EXPECT_EQ(got["rcpt_tos"].toArray(), QJsonArray{"odbiorca@example.test"});
        EXPECT_EQ(header_of(got, "From"), "Jan Nadawca <nadawca@firma.test>");
        EXPECT_EQ(header_of(got, "To"), "odbiorca@example.test");
        EXPECT_EQ(header_of(got, "Subject"), "Zaproszenie na spotkanie w Łodzi");
        EXPECT_EQ(header_of(got, "Message-ID"), MESSAGE_ID);
        EXPECT_FALSE(header_of(got, "Date").isEmpty());
        const auto parts = got["parts"].toArray();
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts[0].toObject()["content_type"].toString(), "text/plain");
        EXPECT_EQ(parts[1].toObject()["content_type"].toString(), "text/html");
        EXPECT_EQ(parts[1].toObject()["text"].toString().replace("\r\n", "\n"), HTML);

        ASSERT_TRUE(server.wait_for_disconnects(2));  // the check, then the message
        EXPECT_FALSE(server.events().contains("QUIT"));
    }
}

TEST_F(SMTPProviderTest, RefusesWithoutPasswordOrTlsBeforeConnecting) {
    struct Case {
        std::optional<Json> record;
        QString security;
        QString message;
    };
    const Case cases[] = {
        {std::nullopt, "", SMTP_NO_PASSWORD_MESSAGE},  // the password is looked at first
        {Json::object(), SMTP_SSL_TLS, SMTP_NO_PASSWORD_MESSAGE},
        {smtp_credentials(""), SMTP_STARTTLS, SMTP_NO_PASSWORD_MESSAGE},
        {smtp_credentials("x"), "", SMTP_TLS_REQUIRED_MESSAGE},
        {smtp_credentials("x"), "TLS", SMTP_TLS_REQUIRED_MESSAGE},
    };
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security.toStdString() + " " + (c.record ? c.record->dump() : "none"));
        SyntheticVault own;
        if (c.record) {
            own.put(to_std(vault_key(KIND_SMTP, SENDER)), *c.record);
        }
        SMTPProvider transport(smtp_account(listener.serverPort(), c.security), own);
        for (const auto& call : std::initializer_list<std::function<void()>>{
                 [&] { transport.check(); }, [&] { transport.send(campaign_message()); }}) {
            const SendError e = send_error(call);
            EXPECT_EQ(e.kind, "auth");
            EXPECT_EQ(e.message, c.message);
        }
        EXPECT_FALSE(listener.waitForNewConnection(50)) << "a connection was opened";
    }
}

TEST_F(SMTPProviderTest, ConnectionFailuresNameTheCause) {
    const auto& certs = TestCertificates::get();
    const QJsonObject usual{{"tls", "implicit"}, {"auth", QJsonArray{"PLAIN", "LOGIN"}}};
    const auto with = [](QJsonObject script, const char* key, const QJsonValue& value) {
        script[key] = value;
        return script;
    };
    struct Case {
        const char* what;
        QJsonObject script;
        QString security;
        QString cert;
        QString key;
        QString kind;
        QString message;
    };
    const std::vector<Case> cases = {
        {"login refused",
         with(usual, "replies", QJsonObject{{"AUTH", "535 5.7.8 bad"}}),
         SMTP_SSL_TLS,
         {},
         {},
         "auth",
         SMTP_LOGIN_REFUSED_MESSAGE},
        {"no STARTTLS",
         with(usual, "tls", "plain"),
         SMTP_STARTTLS,
         {},
         {},
         "auth",
         SMTP_INSECURE_MESSAGE},
        {"no AUTH",
         with(usual, "auth", QJsonArray{}),
         SMTP_SSL_TLS,
         {},
         {},
         "auth",
         SMTP_INSECURE_MESSAGE},
        {"untrusted certificate", usual, SMTP_SSL_TLS, certs.stranger("server.pem"),
         certs.stranger("server.key"), "auth", SMTP_INSECURE_MESSAGE},
        {"certificate for another host", with(usual, "tls", "starttls"), SMTP_STARTTLS,
         certs.trusted("other.pem"), certs.trusted("other.key"), "auth", SMTP_INSECURE_MESSAGE},
        {"greeting refused",
         with(usual, "replies", QJsonObject{{"GREETING", "554 go away"}}),
         SMTP_SSL_TLS,
         {},
         {},
         "retry",
         SMTP_UNREACHABLE_MESSAGE},
        {"silent server",
         with(usual, "replies", QJsonObject{{"GREETING", "!stall"}}),
         SMTP_SSL_TLS,
         {},
         {},
         "retry",
         SMTP_UNREACHABLE_MESSAGE},
        {"closed at EHLO",
         with(usual, "replies", QJsonObject{{"EHLO", "!close"}}),
         SMTP_SSL_TLS,
         {},
         {},
         "retry",
         SMTP_UNREACHABLE_MESSAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultServer server(c.script, c.cert, c.key);
        SMTPProvider transport(smtp_account(server.port(), c.security), vault, 500ms);
        for (const auto& call : std::initializer_list<std::function<void()>>{
                 [&] { transport.check(); }, [&] { transport.send(campaign_message()); }}) {
            const SendError e = send_error(call);
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_EQ(e.message, c.message);
        }
        EXPECT_FALSE(server.log().contains("MAIL FROM:<nadawca@firma.test>"));
    }
}

TEST_F(SMTPProviderTest, UnreachableServerIsRetried) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const int port = listener.serverPort();
    listener.close();  // nothing listens there any more
    const SendError e = send_error([&] { SMTPProvider(smtp_account(port), vault).check(); });
    EXPECT_EQ(e.kind, "retry");
    EXPECT_EQ(e.message, SMTP_UNREACHABLE_MESSAGE);
}

TEST_F(SMTPProviderTest, ServerRepliesDecideTheKind) {
    struct Case {
        QJsonObject replies;
        QString kind;
        QString message;
        int contents;  // how often the content reached the server
    };
    const QString refused = ": serwer nie zaakceptował wiadomości.";
    const std::vector<Case> cases = {
        {{{"MAIL", "550 5.7.1 sender refused"}}, "failed", "SMTP 550" + refused, 0},
        {{{"RCPT", "452 4.2.2 mailbox full"}}, "retry", "SMTP 452" + refused, 0},
        {{{"RCPT", "550 5.1.1 no such user"}}, "failed", "SMTP 550" + refused, 0},
        {{{"RCPT", "530 5.7.0 authentication required"}},
         "auth",
         "SMTP 530: wymagane ponowne uwierzytelnienie.",
         0},
        {{{"RCPT", "354 what"}}, "failed", "SMTP 354" + refused, 0},
        {{{"DATA", "250 ok"}}, "failed", SMTP_BAD_REPLY_MESSAGE, 0},
        {{{"DATA", "451 4.3.0 try later"}}, "retry", "SMTP 451" + refused, 0},
        {{{"END", "451 4.3.0 try later"}}, "retry", "SMTP 451" + refused, 1},
        {{{"END", "554 5.6.0 content rejected"}}, "failed", "SMTP 554" + refused, 1},
        {{{"END", "538 5.7.11 encryption required"}},
         "auth",
         "SMTP 538: wymagane ponowne uwierzytelnienie.",
         1},
        {{{"MAIL", QJsonArray{"250 ok", "!close"}}},
         "retry",
         SMTP_BROKEN_BEFORE_CONTENT_MESSAGE,
         0},
        {{{"RCPT", "!stall"}}, "retry", SMTP_BROKEN_BEFORE_CONTENT_MESSAGE, 0},
        {{{"DATA", QJsonArray{"354 go ahead", "!close"}}},
         "uncertain",
         SMTP_BROKEN_DURING_CONTENT_MESSAGE,
         0},
        {{{"END", "!stall"}}, "uncertain", SMTP_BROKEN_DURING_CONTENT_MESSAGE, 1},
        {{{"END", "!close"}}, "uncertain", SMTP_BROKEN_DURING_CONTENT_MESSAGE, 1},
        {{{"END", "25O ok"}}, "uncertain", SMTP_BROKEN_DURING_CONTENT_MESSAGE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.replies).toJson(QJsonDocument::Compact).toStdString());
        FaultServer server(
            {{"tls", "implicit"}, {"auth", QJsonArray{"PLAIN"}}, {"replies", c.replies}});
        SMTPProvider transport(smtp_account(server.port()), vault, 500ms);
        const SendError e = send_error([&] { transport.send(campaign_message()); });
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, c.message);
        ASSERT_TRUE(server.wait_for_end());
        const QStringList log = server.log();
        EXPECT_EQ(log.filter(QRegularExpression("^content ")).size(), c.contents);
        EXPECT_FALSE(log.contains("QUIT"));
    }
}

TEST_F(SMTPProviderTest, AcceptedMessageReturnsItsMessageIdAndEndsWithoutQuit) {
    FaultServer server({{"tls", "implicit"}, {"auth", QJsonArray{"LOGIN"}}});
    EXPECT_EQ(SMTPProvider(smtp_account(server.port()), vault).send(campaign_message()),
              MESSAGE_ID);
    ASSERT_TRUE(server.wait_for_end());
    const QStringList log = server.log();
    EXPECT_EQ(log.filter(QRegularExpression("^content ")).size(), 1);
    EXPECT_FALSE(log.contains("QUIT"));
}

}  // namespace
}  // namespace tellvane
