// Reading the mailbox over IMAP from the real Dovecot (postfix_peer.py --mailboxes) on this
// machine: a folder of 10,000 messages already read (nothing new: one round trip after the
// login), and the same folder with 1,000 new delivery reports about a sent campaign, each
// classified, matched and recorded. Floors: for nothing new, a TLS connection and a login with
// nothing asked (what any check costs); for the reports, reading their bytes from disk.

#include "inbox/classify.h"
#include "inbox/imap_client.h"
#include "inbox/imap_reader.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"
#include "storage/store.h"

#include "../tests/inbox/mailbox_server.h"
#include "../tests/inbox/reports.h"
#include "../tests/testsupport/campaigns.h"
#include "floors.h"

#include <QDateTime>
#include <QFile>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace tellvane {
namespace {

using testing::MailboxServer;

constexpr int FOLDER = 10'000;
constexpr int REPORTS = 1'000;

double now_seconds() {
    return static_cast<double>(QDateTime::currentSecsSinceEpoch());
}

// One mailbox and one store, made once for every figure: the folder read up to its 10,000th
// message (`read_store`), and 1,000 reports after it.
struct Setup {
    QTemporaryDir dir;
    Account account;
    SyntheticVault vault;
    QString read_store;
    QString reports_file;
    qint64 report_bytes = 0;

    Setup() {
        testing::TestCertificates::trust();
        MailboxServer& server = MailboxServer::get();
        account = server.account();
        vault.put(to_std(account.vault_key),
                  smtp_credentials(QString::fromUtf8(MailboxServer::PASSWORD)));
        read_store = dir.filePath("read.sqlite3");
        const Store store(read_store);
        const qint64 cid = testing::sent_campaign(store, account.to_json(), REPORTS, 4);

        const QByteArray ordinary =
            "From: klient@klient.test\r\nTo: nadawca@firma.test\r\nSubject: Pytanie\r\n"
            "Message-ID: <pytanie@klient.test>\r\n\r\nDzień dobry, mam pytanie o ofertę.\r\n";
        server.append("INBOX", ordinary, FOLDER);
        ImapReader(store, vault, classify).read(account, now_seconds());

        const QList<QByteArray> reports = testing::reports_about(store, cid, MailboxServer::SENDER);
        QFile all(dir.filePath("reports.eml"));
        all.open(QIODevice::WriteOnly);
        for (const QByteArray& report : reports)
            all.write(report);
        report_bytes = all.size();
        reports_file = all.fileName();
        server.append_all("INBOX", reports);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void copy_store(const QString& from, const QString& to) {
    Store(from).backup(to);
}

void BM_ImapNothingNew(benchmark::State& state) {
    Setup& s = setup();
    const QString path = s.dir.filePath("nothing_new.sqlite3");
    copy_store(s.read_store, path);
    const Store store(path);
    ImapReader reader(store, s.vault, classify);
    reader.read(s.account, now_seconds());  // the 1,000 reports, so nothing is new after
    int round_trips = 0;
    for (auto _ : state) {
        const InboxScan scan = reader.read(s.account, now_seconds());
        if (scan.read != 0)
            state.SkipWithError("something was new");
        round_trips = scan.round_trips;
    }
    state.counters["round_trips"] = round_trips;
    state.counters["floor_s"] = bench::median_seconds([&] {
        ImapClient client;
        client.connect("localhost", s.account.imap_port, ImapSecurity::implicit_tls);
        client.login(MailboxServer::SENDER, MailboxServer::PASSWORD);
        client.logout();
    });
}
BENCHMARK(BM_ImapNothingNew)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ImapThousandNewReports(benchmark::State& state) {
    Setup& s = setup();
    const QString path = s.dir.filePath("new.sqlite3");
    InboxScan scan;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path.toStdString());
        copy_store(s.read_store, path);
        const Store store(path);
        state.ResumeTiming();
        scan = ImapReader(store, s.vault, classify).read(s.account, now_seconds());
    }
    if (scan.batch.recorded != REPORTS)
        state.SkipWithError("the reports were not all recorded");
    state.counters["reports"] = scan.batch.recorded;
    state.counters["suppressed"] = scan.batch.suppressed;
    state.counters["floor_s"] = bench::read_file_seconds(s.reports_file);
    state.counters["bytes"] = static_cast<double>(s.report_bytes);
}
BENCHMARK(BM_ImapThousandNewReports)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tellvane
