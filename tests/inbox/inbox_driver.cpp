// One reading of the mailbox as the program does it, as a process the kill test can end at any
// moment:  inbox_driver STORE  reads the mailbox of the store's connected account, with the
// password in TELLVANE_INBOX_PASSWORD, ten messages per transaction, and prints "read N".

#include "inbox/classify.h"
#include "inbox/imap_reader.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"
#include "storage/store.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace tellvane;
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const Store store(QString::fromLocal8Bit(argv[1]));
    const Account account = Account::from_json(store.get("account", Json::object()));
    SyntheticVault vault;
    vault.put(to_std(account.vault_key),
              smtp_credentials(QString::fromUtf8(qgetenv("TELLVANE_INBOX_PASSWORD"))));
    InboxLimits limits;
    limits.batch_messages = 10;
    ImapReader reader(store, vault, classify, {}, limits);
    const InboxScan scan =
        reader.read(account, static_cast<double>(QDateTime::currentSecsSinceEpoch()));
    std::printf("read %d\n", scan.read);
    return 0;
}
