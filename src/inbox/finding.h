#pragma once

#include <QString>
#include <QStringList>

namespace tellvane {

// The kinds of what comes back to the mailbox after a campaign, as stored and as printed by
// `tellvane-cli inbox`.
inline const QString FINDING_HARD_BOUNCE = QStringLiteral("hard_bounce");
inline const QString FINDING_SOFT_BOUNCE = QStringLiteral("soft_bounce");
inline const QString FINDING_COMPLAINT = QStringLiteral("complaint");
inline const QString FINDING_UNSUBSCRIBE = QStringLiteral("unsubscribe");
inline const QString FINDING_AUTO_REPLY = QStringLiteral("auto_reply");
inline const QString FINDING_REPLY = QStringLiteral("reply");
inline const QString FINDING_NONE = QStringLiteral("none");

// A full mailbox or a message too large for it (5.2.2, 5.2.3): the recipient exists and the
// mailbox may empty, so a bounce with it is soft despite its 5.
inline bool full_mailbox_status(const QString& status) {
    return status == u"5.2.2" || status == u"5.2.3";
}

// Whether a bounce with this enhanced status is soft: a temporary 4.x.x or a full mailbox.
inline bool soft_bounce_status(const QString& status) {
    return status.startsWith(u'4') || full_mailbox_status(status);
}

// What one received message says about a message we sent. The classifier reads it from the
// raw message alone; matching it to what this mailbox really sent (and so whether anything is
// suppressed) is a separate step, because a forged or stray report must never suppress an
// address we never mailed.
struct Finding {
    QString kind = FINDING_NONE;
    // The original message's Message-ID (without angle brackets), the best one found; empty
    // when none was found.
    QString message_id;
    // Every Message-ID the message names as its original (report parts, the quoted original,
    // In-Reply-To, References), best first; matching tries them in order.
    QStringList referenced_ids;
    // The address the report is about (failed, complaining, unsubscribing), canonical; empty
    // when it could not be found.
    QString recipient;
    QString status;      // enhanced status code, "5.1.1"; empty when none was given
    QString diagnostic;  // the remote server's own words
    QString why;         // one sentence: what in the message made it this kind
    // The token of our own List-Unsubscribe mailto, when the message answers one.
    QString unsubscribe_token;

    bool operator==(const Finding&) const = default;
};

}  // namespace tellvane
