#pragma once

#include "core/progress.h"
#include "core/visible_line.h"
#include "inbox/finding.h"
#include "providers/account.h"
#include "storage/inbox.h"

#include <QByteArray>

#include <cstddef>
#include <functional>

namespace tellvane {

// Reads one received message: the classifier's seam.
using Classify = std::function<Finding(const QByteArray& raw)>;

// What one reading of a mailbox did.
struct InboxScan {
    int read = 0;            // messages read and classified
    InboxBatch batch;        // what recording them did, summed
    bool more_left = false;  // the per-scan limit was reached; the rest comes next time
    int round_trips = 0;     // waits for the server, connection and login included

    void add(const InboxBatch& recorded);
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

// Reads a mailbox of one kind from where its last reading stopped, recording what it read
// batch by batch together with the new position, so a reading cut short anywhere is taken up
// again where it stopped, nothing counted twice. Failures throw an AppError with one of the
// reasons of inbox_texts.h (without the prefix): SendError "auth" when the mailbox refuses
// the reading's own credential, RuntimeError otherwise; a stop request throws Cancelled.
class MailboxReader {
  public:
    virtual ~MailboxReader() = default;
    // `now` decides how far back the first reading looks. `progress`, when given, counts the
    // messages read against the messages to read.
    virtual InboxScan read(const Account& account, double now, Progress* progress = nullptr) = 0;
};

// How much of a report's status and of its diagnostic the store keeps, as visible_line() makes
// them.
inline constexpr qsizetype MAX_REPORT_STATUS = 16;
inline constexpr qsizetype MAX_REPORT_DIAGNOSTIC = 500;

// What the store keeps of a received message that the classifier read as `finding`.
ReceivedReport received_report(const Finding& finding, const QByteArray& raw, double received);

// The web mailboxes number nothing: a folder's position there is the received time of the
// last message read, with the ids read at that very time in `last_id`, one a line (a burst of
// bounces arrives within one second). A message at that time whose id is not among them is
// still to be read.
bool already_read(const InboxFolder& position, double received, const QString& id);
void mark_read(InboxFolder& position, double received, const QString& id);

// How far before the first message sent a reading starts, for the servers' clocks and days.
inline constexpr double READING_MARGIN_SECONDS = 86400;

}  // namespace tellvane
