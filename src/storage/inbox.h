#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace tellvane {

// Where an entry of the suppression list came from, as stored and as the list shows it.
inline const QString SUPPRESSION_MANUAL = QStringLiteral("ręcznie");
inline const QString SUPPRESSION_IMPORT = QStringLiteral("import");
inline const QString SUPPRESSION_BOUNCE = QStringLiteral("odbicie");
inline const QString SUPPRESSION_UNSUBSCRIBE = QStringLiteral("wypisanie");
inline const QString SUPPRESSION_COMPLAINT = QStringLiteral("skarga");

// Origins the program itself sets; removing such an entry is remembered, so the report that
// put it there cannot put it back.
bool automatic_origin(const QString& origin);

struct SuppressionEntry {
    QString pattern;
    QString origin;
    double created = 0;
    QString reason;  // why an automatic entry was made ("Odbicie: 5.1.1 …"); empty otherwise

    bool operator==(const SuppressionEntry&) const = default;
};

// How far the reading of one folder of one mailbox has got. IMAP keeps the folder's
// UIDVALIDITY and the highest UID read; the web mailboxes keep the last received time and id.
struct InboxFolder {
    QString account;  // the mailbox's canonical address
    QString folder;   // the server's own name of the folder
    qint64 uidvalidity = 0;
    qint64 last_uid = 0;
    double last_received = 0;
    QString last_id;
    double checked = 0;  // when it was last looked at; 0: never

    bool operator==(const InboxFolder&) const = default;
};

// One received message as the classifier read it, ready to be matched against what the
// mailbox sent. `kind` is one of the classifier's words (hard_bounce, soft_bounce, complaint,
// unsubscribe, auto_reply, reply, none).
struct ReceivedReport {
    QString kind;
    QStringList referenced_ids;  // Message-IDs of the original, without angle brackets, best first
    QString recipient;           // canonical, or empty
    // The recipient was proven by our own unsubscribe token, so it is matched by address even
    // when the message names a Message-ID.
    bool recipient_proven = false;
    QString status;
    QString diagnostic;
    QString why;
    // The received message's own identity (its Message-ID, else a hash of its bytes): what
    // keeps a report that matches no message of ours from being counted twice.
    QString source_key;
    double received = 0;  // when the mailbox received it
    QByteArray text;      // what "Pokaż wiadomość" shows later: the message, cut to a size
};

// The user's choices about what the reading does. Stored under the settings keys below.
struct InboxSettings {
    bool suppress_bounces = true;       // hard bounces and complaints
    bool suppress_unsubscribes = true;  // unsubscribe requests
    int soft_bounce_threshold = 3;
    // Reading on or off, by the mailbox's address; a mailbox not named here is read when its
    // incoming server is set.
    QHash<QString, bool> reading;

    bool reads(const QString& account, bool incoming_server_set) const {
        return reading.value(account, incoming_server_set);
    }
};

inline constexpr const char* SETTING_INBOX_READING = "inbox_reading";
inline constexpr const char* SETTING_INBOX_SUPPRESS_BOUNCES = "inbox_suppress_bounces";
inline constexpr const char* SETTING_INBOX_SUPPRESS_UNSUBSCRIBES = "inbox_suppress_unsubscribes";
inline constexpr const char* SETTING_INBOX_SOFT_BOUNCE_THRESHOLD = "inbox_soft_bounce_threshold";

// What recording one batch did.
struct InboxBatch {
    int recorded = 0;    // new events
    int repeated = 0;    // events already known (a rescan, a report read again after a crash)
    int ignored = 0;     // about nothing this mailbox sent, or of no interest
    int suppressed = 0;  // addresses added to the suppression list

    bool operator==(const InboxBatch&) const = default;
};

// One thing that came back, as the history and the monitor show it.
struct InboxEvent {
    qint64 id = 0;
    QString account;
    QString kind;
    std::optional<qint64> message_id;   // the original; none when unknown or deleted
    std::optional<qint64> campaign_id;  // its campaign
    QString recipient;
    QString subject;   // of the original, while its message exists
    QString campaign;  // the original's campaign name, while it exists
    QString status;
    QString diagnostic;
    QString why;
    QString folder;  // empty for a refusal the server gave while sending
    double received = 0;
    double recorded = 0;
};

// How far back reading looks at most.
inline constexpr double INBOX_MAX_LOOKBACK_SECONDS = 90.0 * 24 * 3600;

}  // namespace tellvane
