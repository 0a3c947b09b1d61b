#pragma once

// Delivery status notifications as RFC 3464 lays them out, written here for the tests: a
// human part, the machine-readable status and the original's header.

#include "storage/store.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tellvane::testing {

// `status` "5.1.1" with action "failed", or "4.2.2" with "delayed", about the message
// `rfc_message_id` (angle brackets included) sent from `sender` to `recipient`.
inline QByteArray delivery_report(const QString& rfc_message_id, const QString& sender,
                                  const QString& recipient, const QString& status,
                                  const QString& action, int serial) {
    const QString boundary = QStringLiteral("=_raport_%1").arg(serial);
    return QStringLiteral(
               "From: Mail Delivery System <MAILER-DAEMON@mx.klient.test>\r\n"
               "To: %1\r\n"
               "Subject: Undelivered Mail Returned to Sender\r\n"
               "Message-ID: <raport.%2@mx.klient.test>\r\n"
               "Auto-Submitted: auto-replied\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: multipart/report; report-type=delivery-status;\r\n"
               "\tboundary=\"%3\"\r\n"
               "\r\n"
               "--%3\r\n"
               "Content-Type: text/plain; charset=us-ascii\r\n"
               "\r\n"
               "Your message could not be delivered to %4.\r\n"
               "\r\n"
               "--%3\r\n"
               "Content-Type: message/delivery-status\r\n"
               "\r\n"
               "Reporting-MTA: dns; mx.klient.test\r\n"
               "\r\n"
               "Final-Recipient: rfc822; %4\r\n"
               "Action: %5\r\n"
               "Status: %6\r\n"
               "Diagnostic-Code: smtp; %7 %6 <%4> mailbox problem\r\n"
               "\r\n"
               "--%3\r\n"
               "Content-Type: text/rfc822-headers\r\n"
               "\r\n"
               "From: %1\r\n"
               "To: %4\r\n"
               "Subject: Zaproszenie\r\n"
               "Message-ID: %8\r\n"
               "\r\n"
               "--%3--\r\n")
        .arg(sender)
        .arg(serial)
        .arg(boundary, recipient, action, status,
             status.startsWith(u'5') ? QStringLiteral("550") : QStringLiteral("450"),
             rfc_message_id)
        .toUtf8();
}

// A report about each message of campaign `cid`, sent from `sender`: a hard bounce of every
// third recipient, a soft bounce of the others.
inline QList<QByteArray> reports_about(const Store& store, qint64 cid, const QString& sender) {
    QList<QByteArray> reports;
    int serial = 0;
    for (const Record& r : store.messages(cid)) {
        const bool hard = serial % 3 == 0;
        reports << delivery_report(r.rfc_message_id, sender, r.email, hard ? "5.1.1" : "4.2.2",
                                   hard ? "failed" : "delayed", serial);
        ++serial;
    }
    return reports;
}

}  // namespace tellvane::testing
