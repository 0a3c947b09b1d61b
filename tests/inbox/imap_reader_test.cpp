// Reading what comes back, against real servers: a campaign goes out through Postfix, whose
// own delivery status notifications land in the sender's Dovecot mailbox, and the reader takes
// them from there over IMAP.

#include "inbox/imap_reader.h"

#include "core/errors.h"
#include "inbox/classify.h"
#include "inbox/inbox_texts.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/store.h"

#include "imap_fault_server.h"
#include "mailbox_server.h"
#include "testsupport/campaigns.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

using testing::MailboxServer;

QByteArray reply_to(const QString& rfc_message_id, const QString& from, const char* extra = "") {
    return ("From: " + from +
            "\r\nTo: nadawca@firma.test\r\nSubject: Re: Zaproszenie\r\n"
            "Message-ID: <odp." +
            from + ">\r\nIn-Reply-To: " + rfc_message_id + "\r\n" + extra +
            "\r\nDziękuję, będę.\r\n")
        .toUtf8();
}

class ImapReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestCertificates::trust();
        vault.put(to_std(account.vault_key),
                  smtp_credentials(QString::fromUtf8(MailboxServer::PASSWORD)));
    }

    // Sends one campaign to `recipients` through the real Postfix with the worker, each
    // message a minute after the last; returns its id.
    qint64 send_campaign(const QStringList& recipients) {
        std::vector<Record> records;
        for (const QString& email : recipients)
            records.push_back(testing::record(email, "Zaproszenie"));
        const qint64 cid =
            store.create_campaign("Wiosna", account.to_json(), testing::open_schedule(), records);
        store.state(cid, "running");
        double clock = system_clock_seconds() - 3600;
        Worker worker(store, vault, {}, [&] { return clock += 60; });
        for (int i = 0; i < static_cast<int>(recipients.size()) + 1; ++i)
            worker.step();
        return cid;
    }

    MailboxServer& server = MailboxServer::get();
    Account account = server.account();
    SyntheticVault vault;
    QTemporaryDir dir;
    Store store{dir.filePath("campaigns.sqlite3")};
    ImapReader reader{store, vault, classify};
};

// The whole road: a dead address and a full mailbox bounce for real, a live one answers by
// hand and by an automatic reply (the latter filed as junk), a bounce in another folder is none
// of our business. The dead address is suppressed, the full one counted, the answers told
// apart, and not one byte or flag of the mailbox changes. Read again, nothing is new; read
// after the folder was numbered afresh, nothing counts twice.
TEST_F(ImapReaderTest, ReadsRealBouncesAndAnswersAndLeavesTheMailboxAsItWas) {
    const int before = server.count("INBOX");
    const qint64 cid =
        send_campaign({MailboxServer::UNKNOWN, MailboxServer::FULL, MailboxServer::OTHER});
    ASSERT_EQ(store.status_counts(cid).value("sent"), 3);
    ASSERT_TRUE(server.wait_for("INBOX", before + 2)) << "Postfix wrote no bounces";
    const QString live = testing::rfc_id_of(store, cid, MailboxServer::OTHER);
    server.append("INBOX", reply_to(live, MailboxServer::OTHER));
    server.append("Junk", reply_to(live, "urlop@firma.test", "Auto-Submitted: auto-replied\r\n"));
    // A bounce of ours that the user filed away: only INBOX and the junk folder are read.
    server.append("Archiwum", reply_to(testing::rfc_id_of(store, cid, MailboxServer::FULL),
                                       "x@firma.test", "Auto-Submitted: auto-replied\r\n"));
    const QJsonObject untouched = server.snapshot();

    const InboxScan scan = reader.read(account, system_clock_seconds());

    EXPECT_EQ(scan.batch.recorded, 4);
    EXPECT_EQ(scan.batch.suppressed, 1);
    const QHash<QString, int> counts = store.inbox_counts(cid);
    EXPECT_EQ(counts, (QHash<QString, int>{{FINDING_HARD_BOUNCE, 1},
                                           {FINDING_SOFT_BOUNCE, 1},
                                           {FINDING_REPLY, 1},
                                           {FINDING_AUTO_REPLY, 1}}));
    const std::vector<SuppressionEntry> list = store.suppression_entries();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].pattern, MailboxServer::UNKNOWN);
    EXPECT_EQ(list[0].origin, SUPPRESSION_BOUNCE);
    // The status and the server's own words.
    EXPECT_TRUE(list[0].reason.startsWith("Odbicie: ")) << list[0].reason.toStdString();
    EXPECT_TRUE(list[0].reason.contains("5.1.1")) << list[0].reason.toStdString();
    EXPECT_TRUE(list[0].reason.contains("User doesn't exist")) << list[0].reason.toStdString();
    EXPECT_EQ(server.snapshot(), untouched);

    // Nothing new: after the login, one round trip asks about every folder at once.
    const InboxScan again = reader.read(account, system_clock_seconds());
    EXPECT_EQ(again.read, 0);
    EXPECT_EQ(again.round_trips, 3);  // greeting, login, LIST with both STATUS

    {
        sqlite::Connection c(store.path);
        c.exec("UPDATE inbox_folders SET uidvalidity = uidvalidity + 1");
    }
    const InboxScan rescan = reader.read(account, system_clock_seconds());
    EXPECT_GE(rescan.read, 4);
    EXPECT_EQ(rescan.batch.recorded, 0);
    EXPECT_EQ(rescan.batch.repeated, 4);
    EXPECT_EQ(store.inbox_counts(cid), counts);
    EXPECT_EQ(server.snapshot(), untouched);
}

// STARTTLS on port 143 reads the same mailbox; a wrong password and a missing one are one
// sentence each, and nothing is recorded.
TEST_F(ImapReaderTest, ReadsOverStartTlsAndSaysWhyItCannotRead) {
    EXPECT_EQ(reader.check(server.account(SMTP_STARTTLS)), (QStringList{"INBOX", "Junk"}));

    const auto refusal = [&](const Account& a, CredentialStore& v) {
        try {
            ImapReader(store, v, classify).read(a, system_clock_seconds());
        } catch (const RuntimeError& error) {
            return error.message;
        }
        return QString();
    };
    SyntheticVault wrong;
    wrong.put(to_std(account.vault_key), smtp_credentials("inne hasło"));
    EXPECT_EQ(refusal(account, wrong), INBOX_LOGIN_REFUSED);
    SyntheticVault empty;
    EXPECT_EQ(refusal(account, empty), INBOX_NO_PASSWORD);
    Account plain = account;
    plain.imap_security = "";
    EXPECT_EQ(refusal(plain, vault), INBOX_TLS_REQUIRED);
    Account closed = account;
    closed.imap_port = server.smtp_port();  // TLS, but no IMAP behind it
    EXPECT_EQ(refusal(closed, vault), INBOX_PROTOCOL);
    EXPECT_TRUE(store.inbox_events().empty());
}

// A certificate the reader refuses is named, as for the outgoing server: for whom, by whom, and
// what the user can do about it.
TEST(ImapReaderCertificates, ARefusedCertificateIsNamed) {
    const auto& certs = testing::TestCertificates::get();
    testing::TestCertificates::trust();
    const struct {
        const char* what;
        const char* tls;
        QString security;
        QString cert;
        QString reason;
    } cases[] = {
        {"untrusted", "implicit", SMTP_SSL_TLS, certs.stranger("server"),
         "ten komputer nie ufa certyfikatowi serwera poczty przychodzącej, wystawionemu dla "
         "„localhost” i „127.0.0.1” przez „Tellvane Test CA”. Sprawdź nazwę serwera IMAP w "
         "ustawieniach konta; jeśli jest poprawna, poproś administratora poczty o certyfikat od "
         "zaufanego wystawcy."},
        {"for another host, after STARTTLS", "starttls", SMTP_STARTTLS, certs.trusted("other"),
         "certyfikat serwera poczty przychodzącej jest wystawiony dla „mail.other.test” (przez "
         "„Tellvane Test CA”), a nie dla „127.0.0.1”. Wpisz w ustawieniach konta nazwę serwera "
         "IMAP taką, jak w certyfikacie."},
        {"expired", "implicit", SMTP_SSL_TLS, certs.trusted("expired"),
         "certyfikat serwera poczty przychodzącej, wystawiony dla „127.0.0.1” przez „Tellvane "
         "Test CA”, wygasł albo jeszcze nie obowiązuje. Sprawdź datę i godzinę tego komputera; "
         "jeśli są dobre, poproś administratora poczty o odnowienie certyfikatu."},
    };
    QTemporaryDir dir;
    const Store store(dir.filePath("campaigns.sqlite3"));
    SyntheticVault vault;
    Account account;
    account.kind = KIND_SMTP;
    account.email = account.login = MailboxServer::SENDER;
    account.vault_key = vault_key(KIND_SMTP, account.email);
    account.imap_host = "127.0.0.1";
    vault.put(to_std(account.vault_key), smtp_credentials("hasło"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ImapFaultServer server(QJsonObject{{"tls", c.tls}}, c.cert + ".pem",
                                        c.cert + ".key");
        account.imap_port = server.port();
        account.imap_security = c.security;
        ImapReader reader(store, vault, classify);
        for (const auto& reading : std::initializer_list<std::function<void()>>{
                 [&] { reader.check(account); },
                 [&] { reader.read(account, system_clock_seconds()); }}) {
            try {
                reading();
                ADD_FAILURE() << "read";
            } catch (const RuntimeError& refused) {
                EXPECT_EQ(refused.message, c.reason);
            }
        }
    }
}

}  // namespace
}  // namespace tellvane
