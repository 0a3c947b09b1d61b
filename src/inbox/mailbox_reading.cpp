#include "inbox/mailbox_reading.h"

#include <QCryptographicHash>

namespace tellvane {

namespace {

// What the history keeps of a received message for "Pokaż wiadomość": its headers and the
// start of its text are all that page shows.
constexpr qsizetype KEPT_TEXT_BYTES = 64 * 1024;
// Ids kept for the last received time of a web folder; a larger burst is read again, which
// the events being unique makes harmless.
constexpr qsizetype MAX_IDS_AT_LAST_TIME = 200;

// The received message's own Message-ID from its header, or a hash of its bytes when it has
// none: what tells one received message from another.
QString source_key(const QByteArray& raw) {
    const qsizetype header_end = raw.indexOf("\r\n\r\n");
    const QByteArray header = header_end < 0 ? raw : raw.left(header_end);
    qsizetype at = 0;
    while (at < header.size()) {
        qsizetype end = header.indexOf('\n', at);
        if (end < 0)
            end = header.size();
        const QByteArray line = header.mid(at, end - at).trimmed();
        if (line.size() > 11 && line.left(11).toLower() == "message-id:") {
            QByteArray value = line.mid(11);
            // A folded value goes on in the next line.
            qsizetype next = end + 1;
            while (next < header.size() && (header[next] == ' ' || header[next] == '\t')) {
                qsizetype more = header.indexOf('\n', next);
                if (more < 0)
                    more = header.size();
                value += header.mid(next, more - next).trimmed();
                next = more + 1;
            }
            value = value.trimmed();
            if (!value.isEmpty())
                return "id:" + QString::fromLatin1(value.left(998));
        }
        at = end + 1;
    }
    return "sha256:" +
           QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex());
}

}  // namespace

void InboxScan::add(const InboxBatch& recorded) {
    batch.recorded += recorded.recorded;
    batch.repeated += recorded.repeated;
    batch.ignored += recorded.ignored;
    batch.suppressed += recorded.suppressed;
}

ReceivedReport received_report(const Finding& finding, const QByteArray& raw, double received) {
    ReceivedReport report;
    report.kind = finding.kind;
    report.referenced_ids = finding.referenced_ids;
    if (report.referenced_ids.isEmpty() && !finding.message_id.isEmpty())
        report.referenced_ids << finding.message_id;
    report.recipient = finding.recipient.trimmed().toLower();
    report.status = visible_line(finding.status, MAX_REPORT_STATUS);
    report.diagnostic = visible_line(finding.diagnostic, MAX_REPORT_DIAGNOSTIC);
    report.why = visible_line(finding.why, MAX_REPORT_DIAGNOSTIC);
    report.source_key = source_key(raw);
    report.received = received;
    report.text = raw.left(KEPT_TEXT_BYTES);
    return report;
}

bool already_read(const InboxFolder& position, double received, const QString& id) {
    if (received != position.last_received)
        return received < position.last_received;
    return position.last_id.split(u'\n').contains(id);
}

void mark_read(InboxFolder& position, double received, const QString& id) {
    if (received < position.last_received)
        return;
    if (received > position.last_received || position.last_id.isEmpty()) {
        position.last_received = received;
        position.last_id = id;
    } else if (position.last_id.count(u'\n') + 1 < MAX_IDS_AT_LAST_TIME) {
        position.last_id += u'\n' + id;
    }
}

}  // namespace tellvane
