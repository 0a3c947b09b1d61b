#pragma once

#include "core/progress.h"
#include "inbox/finding.h"
#include "providers/account.h"
#include "storage/inbox.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace tellvane {

class CredentialStore;
class Store;

// Reads one received message: the classifier's seam.
using Classify = std::function<Finding(const QByteArray& raw)>;

// What one reading of a mailbox did.
struct InboxScan {
    int read = 0;            // messages read and classified
    InboxBatch batch;        // what recording them did, summed
    bool more_left = false;  // the per-scan limit was reached; the rest comes next time
    int round_trips = 0;     // waits for the server, connection and login included
};

// Limits of one reading.
struct InboxLimits {
    // A larger message is judged by its header alone.
    std::size_t max_message_bytes = 10 * 1024 * 1024;
    std::size_t max_header_bytes = 1024 * 1024;
    int max_messages_per_scan = 20'000;
    // Messages fetched in one command and recorded in one transaction.
    int batch_messages = 100;
    std::size_t batch_bytes = 16 * 1024 * 1024;
};

// Reads the INBOX and the junk folder of an SMTP account's incoming server over IMAP, read
// only, from where the last reading stopped: each batch of messages is classified, matched
// and recorded together with the new position in one transaction, so a reading cut short
// anywhere is taken up again at the first message it had not recorded, none twice.
//
// Failures throw RuntimeError with one of the reasons of inbox_texts.h (without the prefix);
// a stop request throws Cancelled.
class ImapReader {
  public:
    ImapReader(const Store& store, CredentialStore& vault, Classify classify,
               std::stop_token stop = {}, InboxLimits limits = {});

    // Every wait for the server is bounded by this.
    std::chrono::milliseconds timeout{25'000};

    // `now` decides how far back the first reading looks. `progress`, when given, counts the
    // messages read against the messages to read.
    InboxScan read(const Account& account, double now, Progress* progress = nullptr);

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

// What the store keeps of a received message that the classifier read as `finding`.
ReceivedReport received_report(const Finding& finding, const QByteArray& raw, double received);

}  // namespace tellvane
