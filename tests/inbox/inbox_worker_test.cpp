// The reading's thread and the send worker's share of it: a recipient the server refuses as
// unknown is suppressed at once, and a reading that cannot log in says so in one line.

#include "inbox/inbox_worker.h"

#include "inbox/classify.h"
#include "inbox/inbox_texts.h"
#include "inbox/mailbox_readers.h"
#include "message/fingerprint.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/store.h"

#include "mailbox_server.h"
#include "testsupport/campaigns.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

using testing::MailboxServer;

// Refused at RCPT TO as a mailbox that does not exist (5.1.1): the message failed, as ever,
// and the address is on the list before the next campaign.
TEST(InboxWorker, ARecipientRefusedAsUnknownIsSuppressedForTheNextCampaign) {
    testing::TestCertificates::trust();
    testing::FaultServer server(
        {{"tls", "implicit"},
         {"auth", QJsonArray{"PLAIN"}},
         {"replies", QJsonObject{{"RCPT",
                                  "550 5.1.1 <nikt@klient.pl>: Recipient address "
                                  "rejected: User unknown in virtual mailbox table"}}}});
    const Json mailbox = testing::fault_mailbox(server.port());
    SyntheticVault vault;
    vault.put("smtp:jan", smtp_credentials("hasło"));
    QTemporaryDir dir;
    Store store(dir.filePath("campaigns.sqlite3"));
    Record r;
    r.email = "nikt@klient.pl";
    r.subject = "Oferta";
    r.html = "<p>Treść</p>";
    r.fingerprint = compute_fingerprint(r.email, r.subject, r.html);
    r.status = "pending";
    const qint64 cid = store.create_campaign("Wiosna", mailbox, testing::open_schedule(), {r});
    store.state(cid, "running");
    Worker worker(store, vault, {}, [] { return system_clock_seconds(); });
    worker.step();

    EXPECT_EQ(store.status_counts(cid).value("failed"), 1);
    EXPECT_EQ(store.suppressions(), QStringList{"nikt@klient.pl"});
    EXPECT_EQ(store.suppression_entries().at(0).origin, SUPPRESSION_BOUNCE);
    EXPECT_EQ(store.inbox_counts(cid).value(FINDING_HARD_BOUNCE), 1);
}

// A password the server refuses: one line for the status bar, even when another mailbox reads
// well after it; the thread goes on, and stopping
// it is a matter of a moment even while it waits for its next reading.
TEST(InboxWorker, AFailedReadingIsOneLineAndTheThreadStopsAtOnce) {
    testing::TestCertificates::trust();
    MailboxServer& server = MailboxServer::get();
    QTemporaryDir dir;
    Store store(dir.filePath("campaigns.sqlite3"));
    const Account account = server.account();
    store.set("account", account.to_json());
    SyntheticVault vault;
    vault.put(to_std(account.vault_key), smtp_credentials("nie to hasło"));
    // A mailbox an earlier campaign went out from reads well after it: the failure stays said.
    Account other = account;
    other.email = other.login = MailboxServer::OTHER;
    other.vault_key = vault_key(KIND_SMTP, other.email);
    vault.put(to_std(other.vault_key),
              smtp_credentials(QString::fromUtf8(MailboxServer::PASSWORD)));
    store.create_campaign("Jesień", other.to_json(), testing::open_schedule(), {});
    InboxWorker inbox(store, vault, classify);
    inbox.start();
    QElapsedTimer waited;
    waited.start();
    while (inbox.last_checked == 0 && waited.elapsed() < 30'000)
        QThread::msleep(20);
    EXPECT_TRUE(inbox.failed);
    EXPECT_EQ(inbox.note.get(), INBOX_FAILURE_PREFIX + INBOX_LOGIN_REFUSED);

    // Reading turned off for this mailbox: nothing is read, nothing fails.
    InboxSettings settings;
    settings.reading.insert(account.email, false);
    store.set_inbox_settings(settings);
    const double first = inbox.last_checked;
    inbox.check_now();
    while (inbox.last_checked == first && waited.elapsed() < 30'000)
        QThread::msleep(20);
    EXPECT_FALSE(inbox.failed);

    waited.restart();
    inbox.stop();
    EXPECT_TRUE(inbox.join(std::chrono::seconds(5)));
    EXPECT_LT(waited.elapsed(), 2000);
}

// An SMTP account with its incoming server and a SendGrid account are read unless the user
// turned that off; a Gmail or Microsoft account only once turned on, which takes a consent.
TEST(InboxWorker, ReadsAMailboxByDefaultOnlyWhenItNeedsNoConsent) {
    const auto account = [](const char* kind, const char* imap_host = "") {
        Account a;
        a.kind = kind;
        a.email = "jan@firma.pl";
        a.imap_host = imap_host;
        return a;
    };
    struct Case {
        Account account;
        std::optional<bool> set;
        bool read;
    };
    const Case cases[] = {
        {account(KIND_SMTP, "imap.firma.pl"), std::nullopt, true},
        {account(KIND_SMTP, "imap.firma.pl"), false, false},
        {account(KIND_SMTP), true, false},  // no incoming server to read
        {account(KIND_SENDGRID), std::nullopt, true},
        {account(KIND_SENDGRID), false, false},
        {account(KIND_MICROSOFT), std::nullopt, false},
        {account(KIND_MICROSOFT), true, true},
        {account(KIND_GMAIL), std::nullopt, false},
        {account(KIND_GMAIL), true, true},
        {account("pop3"), true, false},
    };
    for (const Case& c : cases) {
        InboxSettings settings;
        if (c.set)
            settings.reading.insert("jan@firma.pl", *c.set);
        EXPECT_EQ(reading_on(settings, c.account), c.read)
            << c.account.kind.toStdString() << " " << c.set.value_or(-1);
    }
}

}  // namespace
}  // namespace tellvane
