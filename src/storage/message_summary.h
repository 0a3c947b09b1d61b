#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tellvane {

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
};

}  // namespace tellvane
