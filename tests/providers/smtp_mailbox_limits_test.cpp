// Replies of other servers, word for word as Gmail, Microsoft 365 and Exim send them, played by
// the scripted peer: those that name the mailbox hold it back or pause the campaign, those that
// name the recipient say so, and every error keeps the server's reply.

#include "providers/smtp_provider.h"

#include "core/errors.h"
#include "message/mime.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"
#include "testsupport/qt_print.h"

#include "smtp_peers.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <chrono>

namespace tellvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultServer;
using testing::TestCertificates;

// fault_account sends as this same address and builds its vault key from it; with another value
// here the password would be stored under a key the account does not use.
const QString SENDER = "nadawca@firma.test";

MimeMessage campaign_message() {
    Record record;
    record.email = "odbiorca@example.test";
    record.subject = "Zaproszenie";
    record.html = "<p>Dzień dobry</p>";
    record.rfc_message_id = "<1.2@firma.test>";
    return mime_message(SENDER, record, 1'765'432'100);
}

// Each case replaces one step's answer in an otherwise ordinary session, so the send gets as far
// as that step and throws. The code alone does not settle the outcome: a 550 appears here as
// quota, auth and failed, depending on the enhanced status and the words.
TEST(SmtpMailboxLimits, RepliesThatNameTheMailboxOrTheRecipient) {
    TestCertificates::trust();
    SyntheticVault vault;
    vault.put(to_std(vault_key(KIND_SMTP, SENDER)), smtp_credentials("hasło"));

    const QString said = " Odpowiedź serwera: ";
    // The source is "SMTP" with the code and, if there is one, the enhanced status; the words are
    // what remains. So "451 4.7.0 Sending rate limit exceeded" splits into "SMTP 451 4.7.0" and
    // "Sending rate limit exceeded", and the words end up quoted after `said`.
    const auto wait = [&](const QString& source, const QString& words) {
        return source + ": ograniczono tempo wysyłki z tej skrzynki." + said + "„" + words + "”";
    };
    // Here the source stands in brackets inside the sentence instead of opening it.
    const auto daily = [&](const QString& source, const QString& words) {
        return "Skrzynka osiągnęła dzienny limit wysyłki (" + source +
               "). Kampania wznowi się sama, gdy limit minie." + said + "„" + words + "”";
    };
    // The address in this text is SENDER written out, so the two must change together.
    const auto sender = [&](const QString& source, const QString& words) {
        return source +
               ": serwer nie pozwala temu kontu wysyłać z adresu nadawca@firma.test. Sprawdź "
               "adres e-mail i login konta pocztowego." +
               said + "„" + words + "”";
    };
    // Serves permanent and temporary refusals alike: 552 5.2.2 comes with kind "failed" and 452
    // 4.2.2 with "retry", yet the sentence is the same. Whether the recipient is the cause shows
    // only in about_recipient.
    const auto refused = [&](const QString& source, const QString& words) {
        return source + ": serwer nie zaakceptował wiadomości." + said + "„" + words + "”";
    };
    struct Case {
        const char* step;  // the fault peer's step that answers so
        QString answer;
        QString kind;
        QString message;
        // Not decided by the word "quota" or by the step: "452 4.2.2 Over quota" is the
        // recipient's full mailbox and sets it, while "550 5.4.5 Daily user sending quota
        // exceeded." at the same RCPT step is the sender's limit and does not.
        bool about_recipient;
        QString reply = {};  // empty: the answer itself, one line
    };
    const QString gmail_link = "https://support.google.com/a/answer/166852 d2sm1234wrb.1 - gsmtp";
    // This text and the next arrive with the same 554 5.2.0 at the same step. Only the exception's
    // name tells a used-up quota from a forbidden sender, so the words have to be read.
    const QString ms_quota =
        "STOREDRV.Submission.Exception:SubmissionQuotaExceededException; Failed to process "
        "message due to a permanent exception with message Cannot submit message.";
    const QString ms_send_as =
        "STOREDRV.Submission.Exception:SendAsDeniedException.MapiExceptionSendAsDenied; Failed "
        "to process message due to a permanent exception with message Cannot submit message.";
    // The first case is the only one that sets `reply`, because its answer has three lines. They
    // are joined into one: "550 5.4.5" is kept once at the front, dropped from the later lines,
    // and the double space before the link does not survive.
    const std::vector<Case> cases = {
        // Gmail.
        {"MAIL",
         "550-5.4.5 Daily user sending limit exceeded. For more information on Gmail\n"
         "550-5.4.5 sending limits go to\n550 5.4.5  " +
             gmail_link,
         "quota",
         daily("SMTP 550 5.4.5",
               "Daily user sending limit exceeded. For more information on "
               "Gmail sending limits go to " +
                   gmail_link),
         false,
         "550 5.4.5 Daily user sending limit exceeded. For more information on Gmail sending "
         "limits go to " +
             gmail_link},
        {"RCPT", "550 5.4.5 Daily user sending quota exceeded.", "quota",
         daily("SMTP 550 5.4.5", "Daily user sending quota exceeded."), false},
        {"RCPT", "451 4.7.0 Sending rate limit exceeded", "wait",
         wait("SMTP 451 4.7.0", "Sending rate limit exceeded"), false},
        {"AUTH", "454 4.7.0 Too many login attempts, please try again later.", "wait",
         wait("SMTP 454 4.7.0", "Too many login attempts, please try again later."), false},
        // Microsoft 365.
        {"END", "554 5.2.0 " + ms_quota, "quota", daily("SMTP 554 5.2.0", ms_quota), false},
        {"END", "554 5.2.0 " + ms_send_as, "auth", sender("SMTP 554 5.2.0", ms_send_as), false},
        {"RCPT", "550 5.7.60 SMTP; Client does not have permissions to send as this sender", "auth",
         sender("SMTP 550 5.7.60", "SMTP; Client does not have permissions to send as this sender"),
         false},
        {"RCPT",
         "451 4.7.650 The mail server [203.0.113.5] has been temporarily rate limited due to IP "
         "reputation.",
         "wait",
         wait("SMTP 451 4.7.650",
              "The mail server [203.0.113.5] has been temporarily rate "
              "limited due to IP reputation."),
         false},
        {"MAIL",
         "421 4.4.2 Message submission rate for this client has exceeded the configured limit",
         "wait",
         wait("SMTP 421 4.4.2",
              "Message submission rate for this client has exceeded the configured limit"),
         false},
        {"END", "432 4.3.2 STOREDRV.ClientSubmit; sender thread limit exceeded", "wait",
         wait("SMTP 432 4.3.2", "STOREDRV.ClientSubmit; sender thread limit exceeded"), false},
        {"RCPT",
         "550 5.1.90 Your message can't be sent because you've reached your daily limit for "
         "message recipients",
         "quota",
         daily("SMTP 550 5.1.90",
               "Your message can't be sent because you've reached your daily "
               "limit for message recipients"),
         false},
        // Exim's sender checks, which know no enhanced status codes.
        {"RCPT", "550 Sender address <nadawca@firma.test> is not allowed", "auth",
         sender("SMTP 550", "Sender address <nadawca@firma.test> is not allowed"), false},
        {"RCPT", "550 Your FROM must match your authenticated email user", "auth",
         sender("SMTP 550", "Your FROM must match your authenticated email user"), false},
        {"RCPT", "550 Sender verify failed", "auth", sender("SMTP 550", "Sender verify failed"),
         false},
        // The recipient, named by the status or, without one, by the words.
        {"RCPT", "550 5.1.1 <odbiorca@example.test>: Recipient address rejected: User unknown",
         "failed",
         refused("SMTP 550 5.1.1",
                 "<odbiorca@example.test>: Recipient address rejected: User "
                 "unknown"),
         true},
        {"RCPT", "552 5.2.2 Mailbox full", "failed", refused("SMTP 552 5.2.2", "Mailbox full"),
         true},
        {"RCPT", "452 4.2.2 Over quota", "retry", refused("SMTP 452 4.2.2", "Over quota"), true},
        {"RCPT", "550 Unrouteable address", "failed", refused("SMTP 550", "Unrouteable address"),
         true},
        {"END", "550 5.1.1 Recipient gone away", "failed",
         refused("SMTP 550 5.1.1", "Recipient gone away"), true},
        // Neither: a policy refusal, and a policy status without words of a limit.
        {"RCPT", "550 5.7.1 Message refused", "failed",
         refused("SMTP 550 5.7.1", "Message refused"), false},
        {"END", "554 5.7.0 Reject, id=12345-01", "failed",
         refused("SMTP 554 5.7.0", "Reject, id=12345-01"), false},
    };
    // The script is fixed when a peer starts, so each case needs a peer of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        // "implicit" has to match fault_account's default security, SSL/TLS; otherwise the session
        // would break before it reached the step under test.
        FaultServer server({{"tls", "implicit"},
                            {"auth", QJsonArray{"PLAIN"}},
                            {"replies", QJsonObject{{c.step, c.answer}}}});
        try {
            SMTPProvider(testing::fault_account(server.port()), vault, 2s).send(campaign_message());
            // ADD_FAILURE records the failure and lets the loop go on to the remaining cases,
            // where FAIL would leave the test.
            ADD_FAILURE() << "sent";
        } catch (const SendError& e) {
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_EQ(e.message, c.message);
            // The reply keeps the code and status in front, which the message shows apart from the
            // quoted words.
            EXPECT_EQ(e.reply, c.reply.isEmpty() ? c.answer : c.reply);
            EXPECT_EQ(e.about_recipient, c.about_recipient);
            // Zero for "quota" and "wait" as well: the error itself gives no time to resume.
            EXPECT_EQ(e.until, 0);
        }
    }
}

}  // namespace
}  // namespace tellvane
