#pragma once

#include "core/progress.h"
#include "inbox/mailbox_reading.h"
#include "providers/account.h"
#include "storage/inbox.h"

#include <chrono>
#include <stop_token>

namespace tellvane {

class CredentialStore;
class Store;

// Reads the INBOX and the junk folder of an SMTP account's incoming server over IMAP, read
// only, from where the last reading stopped: each batch of messages is classified, matched
// and recorded together with the new position in one transaction, so a reading cut short
// anywhere is taken up again at the first message it had not recorded, none twice.
//
// Failures throw RuntimeError with one of the reasons of inbox_texts.h (without the prefix);
// a stop request throws Cancelled.
class ImapReader : public MailboxReader {
  public:
    ImapReader(const Store& store, CredentialStore& vault, Classify classify,
               std::stop_token stop = {}, InboxLimits limits = {});

    // Each step of the conversation (connecting, a handshake, a command with its whole answer)
    // is bounded by this; fetching messages gets more by their size.
    std::chrono::milliseconds timeout{25'000};

    InboxScan read(const Account& account, double now, Progress* progress = nullptr) override;

    // Connects and logs in as a reading would, and says which folders it would read. For the
    // account dialog's "Sprawdź".
    QStringList check(const Account& account);

  private:
    struct Folder;
    void read_folder(class ImapClient& client, const Account& account, const Folder& folder,
                     double now, const InboxSettings& settings, InboxScan& scan,
                     Progress* progress);

    const Store& store_;
    CredentialStore& vault_;
    Classify classify_;
    std::stop_token stop_;
    InboxLimits limits_;
};

}  // namespace tellvane
