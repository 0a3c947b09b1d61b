#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tellvane {

// What came back about a sent message: its bounce, the hard one when there were both, with its
// code, and whether its recipient asked to be removed, complained or answered.
struct InboxOutcome {
    QString bounce;  // "hard_bounce", "soft_bounce" or empty
    QString bounce_status;
    bool unsubscribed = false;
    bool complained = false;
    bool answered = false;
};

// A stored message as lists and exports show it: everything but its content, so that a list of
// 50,000 messages is read without their bodies.
struct MessageSummary {
    qint64 id = 0;
    int line = 0;
    QString email;
    QString subject;
    QString status;
    QString reason;
    QString rfc_message_id;
    QString provider_message_id;
    QStringList attachments;  // the names, in order
    InboxOutcome inbox;       // filled only where it is asked for (Store::inbox_outcomes)
};

}  // namespace tellvane
