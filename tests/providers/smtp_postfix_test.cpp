// The SMTP transport against a production server: Debian's Postfix with Dovecot SASL, sender
// login maps, a size limit and a slow content filter, started privately for this program.

#include "providers/cancellation.h"
#include "providers/smtp_provider.h"

#include "core/errors.h"
#include "message/mime.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"

#include "send_outcome.h"
#include "smtp_peers.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

namespace tellvane {
namespace {

using namespace std::chrono_literals;
using testing::Outcome;
using testing::outcome;
using testing::PostfixServer;
using testing::TestCertificates;

const QString MESSAGE_ID = "<1765432100.4242.24@firma.test>";
// 8-bit text, a lone dot and a line that starts with one.
const QString HTML = "<p>Dzień dobry, Pani Zofio!</p>\n.\n.kropka na początku";

Account account_for(int port, const QString& email = PostfixServer::LOGIN,
                    const QString& security = SMTP_SSL_TLS) {
    Account account;
    account.kind = KIND_SMTP;
    account.email = email;
    account.vault_key = vault_key(KIND_SMTP, email);
    account.host = "localhost";
    account.login = PostfixServer::LOGIN;
    account.port = port;
    account.security = security;
    return account;
}

MimeMessage message_to(const QString& recipient, const QString& html = HTML) {
    Record record;
    record.email = recipient;
    record.subject = "Zaproszenie na spotkanie w Łodzi";
    record.html = html.toUtf8();
    record.rfc_message_id = MESSAGE_ID;
    MimeMessage message = mime_message(PostfixServer::LOGIN, record, 1'765'432'100);
    message.set_header("From", QString("Jan Nadawca <") + PostfixServer::LOGIN + ">");
    return message;
}

QStringList mail_options(const QJsonObject& envelope) {
    QStringList options;
    for (const auto& option : envelope["mail_options"].toArray()) {
        options << option.toString();
    }
    return options;
}

// The parts as Python's email package decodes them: content type, transfer encoding, text.
QStringList parts_read_back(const QByteArray& wire) {
    testing::HostProcess python;
    python.start(testing::PYTHON, {testing::peer_script("mime_reader.py")});
    python.write(wire);
    python.closeWriteChannel();
    python.waitForFinished(30'000);
    QStringList parts;
    const auto json = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const auto& part : json["parts"].toArray()) {
        const auto p = part.toObject();
        parts << p["content_type"].toString() + " " + p["transfer_encoding"].toString() + " " +
                     p["content"].toString().replace("\r\n", "\n");
    }
    return parts;
}

class PostfixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestCertificates::trust();
        for (const char* email : {PostfixServer::LOGIN, PostfixServer::OTHER_LOGIN}) {
            vault.put(to_std(vault_key(KIND_SMTP, email)),
                      smtp_credentials(QString::fromUtf8(PostfixServer::PASSWORD)));
        }
    }

    PostfixServer& postfix = PostfixServer::get();
    SyntheticVault vault;
};

// Where the server announces 8BITMIME the bytes it delivers are exactly the ones we built, the
// body declared 8BITMIME; where it does not, the 8bit parts go quoted-printable and read back
// as the same text.
TEST_F(PostfixTest, DeliversOverEitherSecurityWithTheBodyDeclared) {
    struct Case {
        const char* port;
        QString security;
        bool eight_bit;
    };
    for (const Case& c : {Case{"starttls", SMTP_STARTTLS, true}, Case{"tls", SMTP_SSL_TLS, true},
                          Case{"tls_7bit", SMTP_SSL_TLS, false}}) {
        SCOPED_TRACE(c.port);
        const Account account = account_for(postfix.port(c.port), PostfixServer::LOGIN, c.security);
        const MimeMessage message = message_to("odbiorca@example.test");
        const QByteArray sent = c.eight_bit ? message.to_bytes() : message.to_7bit_bytes();
        const int n = postfix.delivered() + 1;

        EXPECT_EQ(provider(account, vault)->check(), std::nullopt);
        EXPECT_EQ(provider(account, vault)->send(message), MESSAGE_ID);

        ASSERT_TRUE(postfix.wait_for_delivery(n));
        EXPECT_EQ(postfix.message(n), sent);
        const QJsonObject envelope = postfix.envelope(n);
        EXPECT_EQ(envelope["mail_from"].toString(), PostfixServer::LOGIN);
        EXPECT_EQ(envelope["rcpt_tos"].toArray(), QJsonArray{"odbiorca@example.test"});
        // Postfix passes the body type on as it was declared (and its own SIZE).
        EXPECT_EQ(mail_options(envelope).contains("BODY=8BITMIME"), c.eight_bit);
        if (!c.eight_bit) {
            EXPECT_TRUE(std::all_of(sent.begin(), sent.end(),
                                    [](char b) { return static_cast<unsigned char>(b) < 0x80; }));
            EXPECT_EQ(parts_read_back(sent),
                      QStringList({
                          "text/plain quoted-printable " + message.plain_part(),
                          "text/html quoted-printable " + HTML,
                      }));
        }
    }
}

// The login may not send as inny@firma.test: the check says so before any campaign starts, and
// a send puts the message back and pauses the campaign ("auth") with Postfix's own words, whether
// Postfix judges the sender at MAIL FROM or, by default, at the first RCPT TO.
TEST_F(PostfixTest, ASenderTheLoginMayNotUseIsAnAccountProblem) {
    const QString expected =
        "SMTP 553 5.7.1: serwer nie pozwala temu kontu wysyłać z adresu inny@firma.test. "
        "Sprawdź adres e-mail i login konta pocztowego. Odpowiedź serwera: „<inny@firma.test>: "
        "Sender address rejected: not owned by user nadawca@firma.test”";
    for (const char* port : {"tls", "tls_early"}) {
        SCOPED_TRACE(port);
        SMTPProvider transport(account_for(postfix.port(port), PostfixServer::OTHER_LOGIN), vault);
        const int before = postfix.delivered();
        const Outcome checked = outcome([&] {
            transport.check();
            return QString();
        });
        EXPECT_EQ(checked.kind, "auth");
        EXPECT_EQ(checked.text, expected);
        const Outcome sent = outcome([&] { return transport.send(message_to("a@example.test")); });
        EXPECT_EQ(sent.kind, "auth");
        EXPECT_EQ(sent.text, expected);
        EXPECT_EQ(postfix.delivered(), before);
    }
}

// Postfix's own wording of the limits a policy gives it: a daily quota and a rate limit hold the
// mailbox back, an unknown user is this recipient's alone; each keeps Postfix's whole reply.
TEST_F(PostfixTest, LimitsNameTheMailboxAndAnUnknownUserTheRecipient) {
    const QString said = " Odpowiedź serwera: ";
    const struct {
        const char* recipient;
        const char* kind;
        QString message;
        QString reply;
        bool about_recipient;
    } cases[] = {
        {"quota@limits.test", "quota",
         "Skrzynka osiągnęła dzienny limit wysyłki (SMTP 550 5.4.5). Kampania wznowi się sama, "
         "gdy limit minie." +
             said +
             "„<quota@limits.test>: Recipient address rejected: Daily user sending quota "
             "exceeded.”",
         "550 5.4.5 <quota@limits.test>: Recipient address rejected: Daily user sending quota "
         "exceeded.",
         false},
        {"rate@limits.test", "wait",
         "SMTP 451 4.7.0: ograniczono tempo wysyłki z tej skrzynki." + said +
             "„<rate@limits.test>: Recipient address rejected: Sending rate limit exceeded”",
         "451 4.7.0 <rate@limits.test>: Recipient address rejected: Sending rate limit exceeded",
         false},
        {"gone@limits.test", "failed",
         "SMTP 550 5.1.1: serwer nie zaakceptował wiadomości." + said +
             "„<gone@limits.test>: Recipient address rejected: User unknown”",
         "550 5.1.1 <gone@limits.test>: Recipient address rejected: User unknown", true},
    };
    const int before = postfix.delivered();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recipient);
        try {
            SMTPProvider(account_for(postfix.port("tls")), vault).send(message_to(c.recipient));
            ADD_FAILURE() << "sent";
        } catch (const SendError& e) {
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.reply, c.reply);
            EXPECT_EQ(e.about_recipient, c.about_recipient);
        }
    }
    EXPECT_EQ(postfix.delivered(), before);
}

// A server that offers CRAM-MD5 alone (Dovecot checking it) gets our answer to its challenge.
TEST_F(PostfixTest, SignsInWithCramMd5WhenThatIsAllTheServerOffers) {
    const Account account = account_for(postfix.port("cram_md5"));
    SmtpClient client;
    client.connect("localhost", account.port, SmtpSecurity::implicit_tls);
    ASSERT_EQ(client.auth_mechanisms(), std::vector<std::string>{"CRAM-MD5"});
    client.close();
    const int n = postfix.delivered() + 1;
    EXPECT_EQ(provider(account, vault)->check(), std::nullopt);
    EXPECT_EQ(provider(account, vault)->send(message_to("odbiorca@example.test")), MESSAGE_ID);
    EXPECT_TRUE(postfix.wait_for_delivery(n));

    SyntheticVault wrong;
    wrong.put(to_std(account.vault_key), smtp_credentials("inne hasło"));
    const Outcome refused = outcome([&] {
        provider(account, wrong)->check();
        return QString();
    });
    EXPECT_EQ(refused.kind, "auth");
    EXPECT_TRUE(refused.text.startsWith(SMTP_LOGIN_REFUSED_MESSAGE)) << refused.text.toStdString();
}

// Refused in the greeting: for good, this computer (the campaign waits for the user), or for
// now (the mailbox waits).
TEST_F(PostfixTest, AGreetingRefusalHoldsTheCampaignOrTheMailbox) {
    const struct {
        const char* port;
        const char* kind;
        QString message;
    } cases[] = {
        {"greet_refused", "auth",
         "SMTP 554 5.7.1: serwer nie przyjmuje połączeń z tego komputera. Sprawdź u dostawcy "
         "poczty, czy adres sieciowy tego komputera nie jest zablokowany. Odpowiedź serwera: "
         "„<unknown[127.0.0.1]>: Client host rejected: Access denied”"},
        {"greet_busy", "wait",
         "SMTP 451 4.3.2: serwer chwilowo nie przyjmuje połączeń. Odpowiedź serwera: "
         "„<unknown[127.0.0.1]>: Client host rejected: System busy, try again later”"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const Outcome sent = outcome([&] {
            return SMTPProvider(account_for(postfix.port(c.port)), vault)
                .send(message_to("odbiorca@example.test"));
        });
        EXPECT_EQ(sent.kind, c.kind);
        EXPECT_EQ(sent.text, c.message);
    }
}

TEST_F(PostfixTest, AMessageOverTheAnnouncedSizeIsRefusedBeforeTheEnvelope) {
    // Plain ASCII lines: the same bytes go out whatever the server announces.
    const MimeMessage large =
        message_to("odbiorca@example.test", QString("Linia numer kilka.\n").repeated(12'000));
    const auto size = large.to_bytes().size();
    ASSERT_GT(size, PostfixServer::SIZE_LIMIT);
    const int before = postfix.delivered();

    const Outcome sent =
        outcome([&] { return SMTPProvider(account_for(postfix.port("tls")), vault).send(large); });
    EXPECT_EQ(sent.kind, "failed");
    const QString nbsp(QChar(0x00A0));
    EXPECT_EQ(sent.text, "Wiadomość ma " + QString::number(size / 1000) + nbsp +
                             QString::number(size % 1000).rightJustified(3, u'0') +
                             " B, a serwer SMTP przyjmuje najwyżej 200" + nbsp +
                             "000 B. Nie została wysłana.");
    EXPECT_EQ(postfix.delivered(), before);
}

// A content filter that takes longer than every other wait may (8 s against 5 s here, as 30 s
// against 25 s in production): the message is still sent.
// Closing the program while the filter holds it ends the wait at once, and then nobody knows
// whether the server kept it.
TEST_F(PostfixTest, TheReplyToTheContentMayTakeMinutesUnlessTheProgramCloses) {
    const Account account = account_for(postfix.port("tls"));
    const int before = postfix.delivered();
    const Outcome slow = outcome(
        [&] { return SMTPProvider(account, vault, 5s).send(message_to("slow8@example.test")); });
    EXPECT_EQ(slow.kind, "sent");
    EXPECT_EQ(slow.text, MESSAGE_ID);
    EXPECT_TRUE(postfix.wait_for_delivery(before + 1));

    std::stop_source closing;
    auto waiting = std::async(std::launch::async, [&] {
        CancellationScope scope(closing.get_token());
        return outcome([&] {
            return SMTPProvider(account, vault, 5s).send(message_to("slow600@example.test"));
        });
    });
    // However this test ends, the send on the other thread must not outlive it by ten minutes.
    const std::unique_ptr<std::stop_source, void (*)(std::stop_source*)> stop_at_end(
        &closing, [](std::stop_source* s) { s->request_stop(); });
    ASSERT_TRUE(postfix.wait_until_holding("slow600@example.test"));
    closing.request_stop();
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready) << "the wait was not ended";
    const Outcome closed = waiting.get();
    EXPECT_EQ(closed.kind, "uncertain");
    EXPECT_EQ(closed.text, SMTP_CLOSED_WHILE_WAITING_MESSAGE);
}

}  // namespace
}  // namespace tellvane
