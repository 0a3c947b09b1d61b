/*
 * Runs the SMTP transport against two kinds of local peer: SmtpServer, which takes real
 * deliveries, and FaultServer, which plays a scripted JSON set of replies. The fixture stores a
 * password under the vault key that smtp_account() names, a test starts a peer, points an account
 * at its port and calls check() or send(). Each result is compared as a kind and an exact text,
 * through send_error() or outcome(), and then with what the peer recorded. The server runs on its
 * own time, so tests that look for QUIT or content in its log wait for the session to end first.
 */
#include "providers/smtp_provider.h"
#include "providers/server_words.h"

#include "core/errors.h"
#include "message/mime.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"

#include "attach_support.h"
#include "send_outcome.h"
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
using testing::Outcome;
using testing::outcome;
using testing::SmtpServer;
using testing::TestCertificates;

// The account's e-mail, its vault key and the From header share this address, and the expected
// server logs and Polish sentences spell it out literally. Changing it here alone breaks those
// comparisons.
const QString SENDER = "nadawca@firma.test";
// send() returns the Message-ID on success, so this is also the expected text of a "sent" outcome.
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
    // The Polish letters give the message an 8-bit part, which the 8BITMIME cases depend on.
    record.html = HTML.toUtf8();
    record.headers.set("Reply-To", "biuro@firma.test");
    record.headers.set("List-Unsubscribe", "<mailto:wypisz@firma.test>");
    record.rfc_message_id = MESSAGE_ID;
    MimeMessage message = mime_message(SENDER, record, 1'765'432'100);
    message.set_header("From", "Jan Nadawca <" + SENDER + ">");
    return message;
}

// Returns the SendError that the call threw, so a test can look at its kind, message and reply. If
// nothing or something else is thrown, it records a failure and hands back an empty SendError, and
// the caller's comparisons still run. ADD_FAILURE is used because googletest's fatal assertions
// work only in functions that return void.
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

// Looks through the summary's [name, value] pairs, ignoring the case of the name, and returns the
// first match. A missing header gives an empty string, which is why the Date check can simply ask
// isEmpty().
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
        // The key must be built exactly as in smtp_account(). With no record under it, each call
        // would stop at SMTP_NO_PASSWORD_MESSAGE before reaching a server.
        vault.put(to_std(vault_key(KIND_SMTP, SENDER)), smtp_credentials(SmtpServer::PASSWORD));
    }

    // googletest builds a new fixture for each test, so a vault changed in one test does not
    // affect the next.
    SyntheticVault vault;
};

TEST_F(SMTPProviderTest, DeliversTheBuiltMessageOverEitherSecurity) {
    for (const char* security : {SMTP_SSL_TLS, SMTP_STARTTLS}) {
        SCOPED_TRACE(security);
        // The loop variable is a plain char pointer; wrapping the constant in QLatin1String
        // compares the text, where == on two pointers would compare addresses.
        SmtpServer server(security == QLatin1String(SMTP_SSL_TLS) ? "tls" : "starttls");
        const Account account = smtp_account(server.port(), security);

        // Both calls get a provider of their own and open their own connection, hence the two
        // disconnects and two QUITs expected below. The single stored message shows that the check
        // left nothing behind.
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
        // Mail lines travel with CRLF while HTML is written with bare newlines, so the ends are
        // evened out first. The comparison then proves that the dots doubled for transport were
        // taken out again and none were lost.
        EXPECT_EQ(parts[1].toObject()["text"].toString().replace("\r\n", "\n"), HTML);

        ASSERT_TRUE(server.wait_for_disconnects(2));  // the check, then the message
        EXPECT_EQ(server.events().count("QUIT"), 2);
    }
}

TEST_F(SMTPProviderTest, RefusesWithoutPasswordOrTlsBeforeConnecting) {
    // The record separates three ways of having no password: no vault entry (nullopt), an entry
    // without the field, and an empty password. The security "TLS" stands for a value that is
    // neither of the two supported constants and must be refused just as an empty one is.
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
    // A real listening port is needed here: with a closed one, a transport that wrongly tried to
    // connect would go unnoticed.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security.toStdString() + " " + (c.record ? c.record->dump() : "none"));
        // The fixture's vault already holds a valid password, so each case starts from an empty
        // one.
        SyntheticVault own;
        if (c.record) {
            own.put(to_std(vault_key(KIND_SMTP, SENDER)), *c.record);
        }
        SMTPProvider transport(smtp_account(listener.serverPort(), c.security), own);
        // Both entry points must refuse in the same way, and on the same transport object, so a
        // first refusal may not change the second.
        for (const auto& call : std::initializer_list<std::function<void()>>{
                 [&] { transport.check(); }, [&] { transport.send(campaign_message()); }}) {
            const SendError e = send_error(call);
            EXPECT_EQ(e.kind, "auth");
            EXPECT_EQ(e.message, c.message);
        }
        // The calls are over by now, so a connection they had opened would already be pending; the
        // 50 ms are only a short margin.
        EXPECT_FALSE(listener.waitForNewConnection(50)) << "a connection was opened";
    }
}

TEST_F(SMTPProviderTest, ConnectionFailuresNameTheCause) {
    const auto& certs = TestCertificates::get();
    // The script of a healthy server. Each case changes just what it is about, so the failure can
    // be traced to that one difference.
    const QJsonObject usual{{"tls", "implicit"}, {"auth", QJsonArray{"PLAIN", "LOGIN"}}};
    // The script is taken by value, so the shared one stays as it was. A key's value is replaced
    // whole, not merged: two changes to different keys need nested calls, and two replies must go
    // into one "replies" object.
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
    // "auth" marks what the user has to settle: a refused login, no usable encryption or login
    // method, a bad certificate, a 554 greeting. "wait" marks what may pass by itself: a handshake
    // broken off, a 421 greeting, silence, a connection closed at EHLO. In a script, "!close" and
    // "!stall" are actions instead of replies, and an array such as "220 2.0.0 Ready", "!close"
    // answers first and then acts.
    const std::vector<Case> cases = {
        {"login refused",
         with(usual, "replies", QJsonObject{{"AUTH", "535 5.7.8 bad"}}),
         SMTP_SSL_TLS,
         {},
         {},
         "auth",
         SMTP_LOGIN_REFUSED_MESSAGE + QString(" Odpowiedź serwera: „535 5.7.8 bad”")},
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
         SMTP_NO_AUTH_MESSAGE},
        {"no AUTH we speak",
         with(usual, "auth", QJsonArray{"XOAUTH2", "GSSAPI"}),
         SMTP_SSL_TLS,
         {},
         {},
         "auth",
         "Serwer SMTP oferuje logowanie tylko metodami XOAUTH2, GSSAPI, a program nie obsługuje "
         "żadnej z nich (obsługuje PLAIN, LOGIN i CRAM-MD5). Sprawdź u dostawcy poczty, jak "
         "włączyć logowanie hasłem."},
        {"handshake broken off after STARTTLS",
         with(with(usual, "tls", "starttls"), "replies",
              QJsonObject{{"STARTTLS", QJsonArray{"220 2.0.0 Ready", "!close"}}}),
         SMTP_STARTTLS,
         {},
         {},
         "wait",
         SMTP_TLS_BROKEN_MESSAGE},
        // Named, with who issued it for whom, so that a private authority and a mistyped
        // server name can be told apart.
        {"untrusted certificate", usual, SMTP_SSL_TLS, certs.stranger("server.pem"),
         certs.stranger("server.key"), "auth",
         "Nie udało się nawiązać bezpiecznego połączenia TLS: ten komputer nie ufa certyfikatowi "
         "serwera, wystawionemu dla „localhost” i „127.0.0.1” przez „Tellvane Test CA”. Sprawdź "
         "nazwę serwera w ustawieniach konta; jeśli jest poprawna, poproś administratora poczty o "
         "certyfikat od zaufanego wystawcy."},
        {"certificate for another host", with(usual, "tls", "starttls"), SMTP_STARTTLS,
         certs.trusted("other.pem"), certs.trusted("other.key"), "auth",
         "Nie udało się nawiązać bezpiecznego połączenia TLS: certyfikat serwera jest wystawiony "
         "dla „mail.other.test” (przez „Tellvane Test CA”), a nie dla „127.0.0.1”. Wpisz w "
         "ustawieniach konta nazwę serwera taką, jak w certyfikacie."},
        {"expired certificate", usual, SMTP_SSL_TLS, certs.trusted("expired.pem"),
         certs.trusted("expired.key"), "auth",
         "Nie udało się nawiązać bezpiecznego połączenia TLS: certyfikat serwera, wystawiony dla "
         "„127.0.0.1” przez „Tellvane Test CA”, wygasł albo jeszcze nie obowiązuje. Sprawdź datę "
         "i godzinę tego komputera; jeśli są dobre, poproś administratora poczty o odnowienie "
         "certyfikatu."},
        {"greeting refused",
         with(usual, "replies", QJsonObject{{"GREETING", "554 go away"}}),
         SMTP_SSL_TLS,
         {},
         {},
         "auth",
         "SMTP 554: " + QString(SMTP_GREETING_REFUSED_SENTENCE) + " Odpowiedź serwera: „go away”"},
        {"greeting busy",
         with(usual, "replies", QJsonObject{{"GREETING", QJsonArray{"421 4.3.2 busy", "!close"}}}),
         SMTP_SSL_TLS,
         {},
         {},
         "wait",
         "SMTP 421 4.3.2: serwer chwilowo nie przyjmuje połączeń. Odpowiedź serwera: „busy”"},
        {"silent server",
         with(usual, "replies", QJsonObject{{"GREETING", "!stall"}}),
         SMTP_SSL_TLS,
         {},
         {},
         "wait",
         SMTP_UNREACHABLE_MESSAGE},
        {"closed at EHLO",
         with(usual, "replies", QJsonObject{{"EHLO", "!close"}}),
         SMTP_SSL_TLS,
         {},
         {},
         "wait",
         SMTP_UNREACHABLE_MESSAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultServer server(c.script, c.cert, c.key);
        // The short limit is for the silent server, where both calls have to run into it before
        // they can fail.
        SMTPProvider transport(smtp_account(server.port(), c.security), vault, 500ms);
        // The connection is set up the same way for a check and a send, so both must report the
        // same kind and sentence. The server is therefore visited twice in each case.
        for (const auto& call : std::initializer_list<std::function<void()>>{
                 [&] { transport.check(); }, [&] { transport.send(campaign_message()); }}) {
            const SendError e = send_error(call);
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_EQ(e.message, c.message);
        }
        EXPECT_FALSE(server.log().contains("MAIL FROM:<nadawca@firma.test>"));
    }
}

TEST_F(SMTPProviderTest, AnUnreachableServerMakesTheMailboxWait) {
    // Listening briefly makes the system pick a free port; once closed, it refuses the connection
    // instead of leaving it to time out.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const int port = listener.serverPort();
    listener.close();  // nothing listens there any more
    const SendError e = send_error([&] { SMTPProvider(smtp_account(port), vault).check(); });
    EXPECT_EQ(e.kind, "wait");
    EXPECT_EQ(e.message, SMTP_UNREACHABLE_MESSAGE);
    // No server said anything, so there is no reply to keep.
    EXPECT_TRUE(e.reply.isEmpty());
}

// The code decides by its range, read as a number; the reason quotes the server.
TEST_F(SMTPProviderTest, ServerRepliesDecideTheKind) {
    // The number of contents tells a failure before the message was handed over from one after it,
    // which is what separates a harmless retry from a possible duplicate.
    struct Case {
        QJsonObject replies;
        QString kind;  // "sent": the Message-ID came back
        QString message;
        int contents;       // how often the content reached the server
        bool quits = true;  // QUIT follows a reply read whole
    };
    const QString refused = "serwer nie zaakceptował wiadomości.";
    const QString sender_refused =
        "serwer nie pozwala temu kontu wysyłać z adresu nadawca@firma.test. Sprawdź adres e-mail "
        "i login konta pocztowego.";
    const QString said = " Odpowiedź serwera: ";
    // The stage matters as well as the code. A 5xx at MAIL blames the account (550, even 580), yet
    // 552 there blames the message; at RCPT a 5xx blames the recipient unless it points to the
    // sender or asks for a login. A connection lost before 354 gives "retry", since no content was
    // handed over; after 354 it gives "uncertain". "25O ok" has a letter O, so it is no readable
    // code and counts as a lost connection. "599" carries no words, so the quoting sentence is
    // left out.
    const std::vector<Case> cases = {
        // The sender refused: an account problem, as a failed login is, except for the size.
        {{{"MAIL", "550 5.7.1 sender refused"}},
         "auth",
         "SMTP 550 5.7.1: " + sender_refused + said + "„sender refused”",
         0},
        {{{"MAIL", "580 odd"}}, "auth", "SMTP 580: " + sender_refused + said + "„odd”", 0},
        {{{"MAIL", "552 5.3.4 too big"}},
         "failed",
         "SMTP 552 5.3.4: " + refused + said + "„too big”",
         0},
        {{{"MAIL", "451 4.7.1 slow down"}},
         "retry",
         "SMTP 451 4.7.1: " + refused + said + "„slow down”",
         0},
        {{{"MAIL", "660 odd"}}, "failed", "SMTP 660: " + refused + said + "„odd”", 0},
        {{{"RCPT", "452 4.2.2 mailbox full"}},
         "retry",
         "SMTP 452 4.2.2: " + refused + said + "„mailbox full”",
         0},
        {{{"RCPT", "550-5.1.1 no such\n550 5.1.1 user"}},
         "failed",
         "SMTP 550 5.1.1: " + refused + said + "„no such user”",
         0},
        // A server that judges the sender only at the first recipient.
        {{{"RCPT", "553 5.7.1 <nadawca@firma.test>: Sender address rejected: not owned"}},
         "auth",
         "SMTP 553 5.7.1: " + sender_refused + said +
             "„<nadawca@firma.test>: Sender address rejected: not owned”",
         0},
        {{{"RCPT", "553 5.1.8 domain of sender not found"}},
         "auth",
         "SMTP 553 5.1.8: " + sender_refused + said + "„domain of sender not found”",
         0},
        {{{"RCPT", "530 5.7.0 authentication required"}},
         "auth",
         "SMTP 530 5.7.0: wymagane ponowne uwierzytelnienie." + said + "„authentication required”",
         0},
        {{{"RCPT", "354 what"}}, "failed", "SMTP 354: " + refused + said + "„what”", 0},
        {{{"RCPT", "599"}}, "failed", "SMTP 599: " + refused, 0},
        // After either reply to DATA, QUIT is sent, but the peer reads it as content.
        {{{"DATA", "250 ok"}}, "failed", SMTP_BAD_REPLY_MESSAGE + said + "„250 ok”", 0, false},
        {{{"DATA", "451 4.3.0 try later"}},
         "retry",
         "SMTP 451 4.3.0: " + refused + said + "„try later”",
         0,
         false},
        {{{"END", "451 4.3.0 try later"}},
         "retry",
         "SMTP 451 4.3.0: " + refused + said + "„try later”",
         1},
        {{{"END", "554 5.6.0 content rejected"}},
         "failed",
         "SMTP 554 5.6.0: " + refused + said + "„content rejected”",
         1},
        {{{"END", "538 5.7.11 encryption required"}},
         "auth",
         "SMTP 538 5.7.11: wymagane ponowne uwierzytelnienie." + said + "„encryption required”",
         1},
        {{{"END", "260 fine"}}, "sent", MESSAGE_ID, 1},
        {{{"END", "299"}}, "sent", MESSAGE_ID, 1},
        {{{"END", "199 what"}}, "failed", "SMTP 199: " + refused + said + "„what”", 1},
        {{{"MAIL", QJsonArray{"250 ok", "!close"}}},
         "retry",
         SMTP_BROKEN_BEFORE_CONTENT_MESSAGE,
         0,
         false},
        {{{"RCPT", "!stall"}}, "retry", SMTP_BROKEN_BEFORE_CONTENT_MESSAGE, 0, false},
        {{{"DATA", QJsonArray{"354 go ahead", "!close"}}},
         "uncertain",
         SMTP_BROKEN_DURING_CONTENT_MESSAGE,
         0,
         false},
        {{{"END", "!stall"}}, "uncertain", SMTP_BROKEN_DURING_CONTENT_MESSAGE, 1, false},
        {{{"END", "!close"}}, "uncertain", SMTP_BROKEN_DURING_CONTENT_MESSAGE, 1, false},
        {{{"END", "25O ok"}}, "uncertain", SMTP_BROKEN_DURING_CONTENT_MESSAGE, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.replies).toJson(QJsonDocument::Compact).toStdString());
        FaultServer server(
            {{"tls", "implicit"}, {"auth", QJsonArray{"PLAIN"}}, {"replies", c.replies}});
        // The first limit covers the ordinary replies and the second the reply to the content, so
        // the stalls at RCPT and at END both end quickly.
        SMTPProvider transport(smtp_account(server.port()), vault, 500ms, 1s);
        const Outcome got = outcome([&] { return transport.send(campaign_message()); });
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.text, c.message);
        // send() can return before the server has logged the QUIT or the end of the connection;
        // reading the log earlier would make the last two expectations depend on timing.
        ASSERT_TRUE(server.wait_for_end());
        const QStringList log = server.log();
        EXPECT_EQ(log.filter(QRegularExpression("^content ")).size(), c.contents);
        EXPECT_EQ(log.contains("QUIT"), c.quits);
    }
}

// A reply is the server's to word; what reaches a reason is one line of visible text of a
// bounded length.
TEST_F(SMTPProviderTest, TheServersWordsAreQuotedSafely) {
    // 300 characters, which must stay above MAX_SERVER_WORDS for the second case to be cut at all.
    const QString long_words = QString("ab").repeated(150);
    struct Case {
        QString reply;
        QString quoted;
    };
    // In the first case the tab and the escape character each end up as a space, and the direction
    // override after "red " leaves just the one space already there; the harmless rest, "[31m",
    // stays. The third case writes its letters as UTF-8 bytes and shows that visible non-ASCII
    // text is kept.
    const Case cases[] = {
        {"550 5.1.1 tab\there\x1b[31m red \u202Eevil", "tab here [31m red evil"},
        {"550 5.1.1 " + long_words, long_words.left(MAX_SERVER_WORDS) + "…"},
        {"550 5.1.1 \xc5\xbc\xc3\xb3\xc5\x82w", "żółw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        FaultServer server({{"tls", "implicit"},
                            {"auth", QJsonArray{"PLAIN"}},
                            {"replies", QJsonObject{{"RCPT", c.reply}}}});
        const Outcome got = outcome([&] {
            return SMTPProvider(smtp_account(server.port()), vault).send(campaign_message());
        });
        EXPECT_EQ(got.text,
                  "SMTP 550 5.1.1: serwer nie zaakceptował wiadomości. Odpowiedź "
                  "serwera: „" +
                      c.quoted + "”");
    }
}

// The check tries the account's address as sender and recipient and then forgets the
// envelope: nothing is ever sent, and a refusal is the check's own failure.
TEST_F(SMTPProviderTest, CheckTriesTheSenderWithoutSendingAnything) {
    const QString said = " Odpowiedź serwera: ";
    const QString sender_refused =
        "serwer nie pozwala temu kontu wysyłać z adresu nadawca@firma.test. Sprawdź adres e-mail "
        "i login konta pocztowego.";
    struct Case {
        QJsonObject replies;
        QString kind;  // "sent": the check passed
        QString message;
    };
    // An empty script leaves the server at its usual replies. The sentence for a 451 at MAIL
    // differs from the one send() gives, because here no message is at stake and the user is asked
    // to try again.
    const std::vector<Case> cases = {
        {{}, "sent", ""},
        {{{"RSET", "500 what"}}, "sent", ""},  // the answer is in by then
        {{{"MAIL", "553 5.7.1 not yours"}},
         "auth",
         "SMTP 553 5.7.1: " + sender_refused + said + "„not yours”"},
        {{{"RCPT", "553 5.7.1 <nadawca@firma.test>: not owned"}},
         "auth",
         "SMTP 553 5.7.1: " + sender_refused + said + "„<nadawca@firma.test>: not owned”"},
        {{{"MAIL", "451 4.3.2 busy"}},
         "retry",
         "SMTP 451 4.3.2: serwer chwilowo nie przyjmuje poczty od tego konta. Spróbuj ponownie za "
         "kilka minut." +
             said + "„busy”"},
        {{{"MAIL", "530 5.7.0 log in first"}},
         "auth",
         "SMTP 530 5.7.0: wymagane ponowne uwierzytelnienie." + said + "„log in first”"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.replies).toJson(QJsonDocument::Compact).toStdString());
        FaultServer server(
            {{"tls", "implicit"}, {"auth", QJsonArray{"PLAIN"}}, {"replies", c.replies}});
        // check() has no Message-ID to give back, so a pass is turned into an empty string, which
        // outcome() reports as "sent".
        const Outcome got = outcome([&] {
            SMTPProvider(smtp_account(server.port()), vault, 500ms).check();
            return QString();
        });
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.text, c.message);
        ASSERT_TRUE(server.wait_for_end());
        const QStringList log = server.log();
        EXPECT_TRUE(log.contains("MAIL FROM:<nadawca@firma.test>"));
        EXPECT_TRUE(log.filter(QRegularExpression("^(DATA|content )")).isEmpty());
        if (c.kind == "sent") {
            // The exact list fixes the order as well: the account's own address as sender, then as
            // recipient, then RSET to drop the envelope.
            EXPECT_EQ(log.filter(QRegularExpression("^(MAIL|RCPT|RSET)")),
                      QStringList({"MAIL FROM:<nadawca@firma.test>", "RCPT TO:<nadawca@firma.test>",
                                   "RSET"}));
        }
    }
}

// What the server announced decides the envelope's parameters and the content's form; a
// message over the announced SIZE never gets as far as MAIL FROM.
TEST_F(SMTPProviderTest, SizeAndEightBitFollowTheAnnouncement) {
    const MimeMessage eight_bit = campaign_message();
    Record ascii_record;
    ascii_record.email = "odbiorca@example.test";
    ascii_record.subject = "Zaproszenie";
    ascii_record.html = "Dear Ann,\nsee you.";
    ascii_record.source = RecordSource(Json{{"_html", false}});
    ascii_record.rfc_message_id = MESSAGE_ID;
    const MimeMessage ascii = mime_message(SENDER, ascii_record, 1'765'432'100);
    // Guards the ASCII case: if this message had an 8-bit part, a missing BODY parameter would no
    // longer be the right expectation.
    ASSERT_FALSE(ascii.has_8bit_part());
    const auto size = [](const QByteArray& bytes) { return QString::number(bytes.size()); };
    struct Case {
        const char* what;
        QStringList extensions;
        const MimeMessage* message;
        QString mail_from;  // empty: refused before it
        QByteArray content;
    };
    // SIZE= appears when the server announced SIZE, with or without a number, and counts the bytes
    // of the form that is sent. BODY=8BITMIME needs both the announcement and an 8-bit part. With
    // neither announced, the 8-bit message goes out in its 7-bit form and MAIL FROM has no
    // parameters.
    const std::vector<Case> cases = {
        {"8BITMIME and SIZE",
         {"SIZE 1000000", "8BITMIME"},
         &eight_bit,
         "MAIL FROM:<nadawca@firma.test> SIZE=" + size(eight_bit.to_bytes()) + " BODY=8BITMIME",
         eight_bit.to_bytes()},
        {"SIZE without a limit",
         {"SIZE", "8BITMIME"},
         &eight_bit,
         "MAIL FROM:<nadawca@firma.test> SIZE=" + size(eight_bit.to_bytes()) + " BODY=8BITMIME",
         eight_bit.to_bytes()},
        {"neither", {}, &eight_bit, "MAIL FROM:<nadawca@firma.test>", eight_bit.to_7bit_bytes()},
        {"ASCII needs no BODY",
         {"8BITMIME"},
         &ascii,
         "MAIL FROM:<nadawca@firma.test>",
         ascii.to_bytes()},
        {"over the limit", {"SIZE 100", "8BITMIME"}, &eight_bit, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This reply replaces the server's own EHLO answer, so it must offer AUTH itself or the
        // login would fail first. Continued lines start with "250-" and the last with "250 " and a
        // space; the extensions go between, as in 250-AUTH PLAIN, 250-SIZE 100, 250-8BITMIME, 250
        // PIPELINING.
        QString ehlo = "250-fault.test\n250-AUTH PLAIN";
        for (const auto& e : c.extensions) {
            ehlo += "\n250-" + e;
        }
        ehlo += "\n250 PIPELINING";
        FaultServer server(
            {{"tls", "implicit"}, {"replies", QJsonObject{{"EHLO", ehlo}}}, {"log_content", true}});
        const Outcome got = outcome(
            [&] { return SMTPProvider(smtp_account(server.port()), vault).send(*c.message); });
        ASSERT_TRUE(server.wait_for_end());
        const QStringList log = server.log();
        if (c.mail_from.isEmpty()) {
            EXPECT_EQ(got.kind, "failed");
            QString bytes = size(eight_bit.to_bytes());
            // Groups the digits in threes with no-break spaces. Working from the right keeps the
            // remaining positions valid: for 1234567 it inserts at 4 and then at 1, giving 1 234
            // 567. With three digits the loop does not run, so there is no leading space.
            for (auto at = bytes.size() - 3; at > 0; at -= 3) {
                bytes.insert(at, QChar(0x00A0));
            }
            EXPECT_EQ(got.text, "Wiadomość ma " + bytes +
                                    " B, a serwer SMTP przyjmuje najwyżej 100 B. Nie została "
                                    "wysłana.");
            EXPECT_TRUE(log.filter(QRegularExpression("^MAIL")).isEmpty());
            continue;
        }
        EXPECT_EQ(got.kind, "sent");
        EXPECT_EQ(log.filter(QRegularExpression("^MAIL")), QStringList{c.mail_from});
        // Compares byte for byte, so a changed line end or a wrong choice between the 8-bit and
        // 7-bit forms shows up.
        EXPECT_EQ(server.content(), c.content);
    }
}

// QUIT ends every exchange that ended with a reply; whatever comes of it, and however long the
// server takes over its answer, the message has gone.
TEST_F(SMTPProviderTest, AnAcceptedMessageIsSentWhateverQuitComesTo) {
    for (const QJsonValue& quit : {QJsonValue("221 2.0.0 Bye"), QJsonValue("!close"),
                                   QJsonValue("!stall"), QJsonValue("500 what")}) {
        SCOPED_TRACE(quit.toString().toStdString());
        FaultServer server({{"tls", "implicit"},
                            {"auth", QJsonArray{"LOGIN"}},
                            {"replies", QJsonObject{{"QUIT", quit}}}});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SMTPProvider(smtp_account(server.port()), vault).send(campaign_message()),
                  MESSAGE_ID);
        // No limits are passed to the transport, so this bounds its own wait for the answer to
        // QUIT; the stalled case would otherwise be free to hold up a finished send.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        ASSERT_TRUE(server.wait_for_end());
        const QStringList log = server.log();
        // Only these two kinds of line are kept, so their order can be read by index: the content
        // must have arrived before QUIT. The size is asserted first because the indexing relies on
        // it.
        const QStringList ends = log.filter(QRegularExpression("^(content |QUIT)"));
        ASSERT_EQ(ends.size(), 2);
        EXPECT_TRUE(ends[0].startsWith("content "));
        EXPECT_EQ(ends[1], "QUIT");
    }
}

// A message with files through the real server: delivered whole when the server announces a
// SIZE it fits, or none; failed before MAIL FROM when it announces a smaller one.
TEST_F(SMTPProviderTest, AttachmentsReachTheServerWithinItsAnnouncedSize) {
    MimeMessage message = campaign_message();
    QByteArray pdf(1'000'000, Qt::Uninitialized);
    // The first term repeats every 256 bytes and the shifted one changes from one such block to
    // the next, so neighbouring blocks differ and a lost or swapped one would alter the hash. The
    // values also cover bytes that are not text.
    for (qsizetype i = 0; i < pdf.size(); ++i)
        pdf[i] = char((i * 131) ^ (i >> 8));
    const Attachment file = testing::attach(message, QString::fromUtf8("Faktura – maj.pdf"), pdf);
    // Measured after the file is attached, since the limits below are set from it: 10 bytes above
    // still passes, 1 byte below is refused.
    const auto size = message.to_bytes().size();
    const struct {
        const char* what;
        // nullopt leaves the server's default in place, 0 means that SIZE is not announced, and
        // another number is the limit it announces.
        std::optional<qint64> announced;
        bool delivered;
    } cases[] = {
        {"aiosmtpd's own SIZE", std::nullopt, true},
        {"no SIZE announced", 0, true},
        {"a SIZE it fits", size + 10, true},
        {"a smaller SIZE", size - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpServer server("tls", "PLAIN,LOGIN", c.announced);
        const Outcome got =
            outcome([&] { return provider(smtp_account(server.port()), vault)->send(message); });
        ASSERT_TRUE(server.wait_for_disconnects(1));
        if (!c.delivered) {
            // Our own sentence, not the server's 552: refused before MAIL FROM.
            EXPECT_EQ(got.kind, "failed");
            EXPECT_TRUE(got.text.startsWith(QString::fromUtf8("Wiadomość ma ")))
                << got.text.toStdString();
            EXPECT_EQ(server.message_count(), 0);
            continue;
        }
        EXPECT_EQ(got.kind, "sent") << got.text.toStdString();
        ASSERT_EQ(server.message_count(), 1);
        // The comparison is with the 8-bit form, so it holds only while this server announces
        // 8BITMIME; otherwise the content would be sent as to_7bit_bytes().
        EXPECT_EQ(server.raw(1), message.to_bytes());
        const auto parts = server.summary(1)["parts"].toArray();
        // The plain text and the HTML come first and the attached file last, hence index 2 below.
        ASSERT_EQ(parts.size(), 3);
        const QJsonObject attached = parts[2].toObject();
        EXPECT_EQ(attached["filename"].toString(), file.name);
        EXPECT_EQ(attached["content_type"].toString(), "application/pdf");
        // The hash taken when the file was attached is compared with the one of the decoded part,
        // which covers the whole way through encoding, transport and decoding.
        EXPECT_EQ(attached["sha256"].toString(), file.sha256);
    }
}

}  // namespace
}  // namespace tellvane
