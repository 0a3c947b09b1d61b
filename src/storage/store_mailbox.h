#pragma once

// Shared by the store's operation files only: what a mailbox's own answers change. A server
// that says "not now", "over your quota", or gives the same refusal whoever the message is for
// is speaking of the mailbox, so its answer holds back every message from it, not just one.

#include "storage/outcome.h"
#include "storage/sqlite.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tellvane::store_mailbox {

struct Wait {
    double until = 0;
    QString reason;
    QString kind;  // "wait", "unreachable" (nothing answered) or "quota"
};

// The wait of `sender` still in force at `now`.
std::optional<Wait> wait_of(sqlite::Connection& c, const QString& sender, double now);
// Why nothing leaves the mailbox at `now`, the next try being at `next`.
QString wait_note(const Wait& wait, double next, double now);

// Records a "wait" or "quota" answer given to `sender`, for a message of campaign `cid` (none
// for a test), and returns the sentence for the user.
QString record_wait(sqlite::Connection& c, const QString& sender, std::optional<qint64> cid,
                    const Outcome& outcome, double now);

// Any other answer ends the mailbox's run of waits: the next wait starts from the shortest
// pause again.
void answered(sqlite::Connection& c, const QString& sender);

// After a refusal `refusal` (masked) for a message of campaign `cid`: when the same refusal
// came for three different recipients in a row, pauses the campaign, puts the three messages
// back into the queue and returns the note; otherwise returns nothing.
QString repeated_refusal(sqlite::Connection& c, const QString& sender, qint64 cid,
                         const QString& refusal, const Outcome& outcome);

}  // namespace tellvane::store_mailbox
