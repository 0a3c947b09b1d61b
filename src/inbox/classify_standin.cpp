/*
 * Sorts one raw message into a Finding by searching its text with regular expressions, without
 * parsing the MIME structure. The header, up to the first blank line, decides the kind, tested in
 * a fixed order: delivery report, automatic reply, reply; a message that matches none keeps the
 * default kind. A report's details come from the text after its delivery-status marker, those of
 * the other two kinds from the header.
 */
#include "inbox/classify_standin.h"

#include <QRegularExpression>

namespace tellvane {

namespace {

// The first value of field `name` at the start of a line, unfolded.
QString field(const QString& text, const QString& name) {
    // Lines that begin with a space or tab continue the value: "Subject: a\r\n b" gives "a b" once
    // simplified() collapses the fold. A missing field and an empty one both read as empty.
    const QRegularExpression pattern("(?:^|\\n)" + QRegularExpression::escape(name) +
                                         ":[ \\t]*([^\\r\\n]*(?:\\r?\\n[ \\t]+[^\\r\\n]*)*)",
                                     QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).simplified() : QString();
}

// Takes the first bracketed part, so "<a@b> <c@d>" gives "a@b"; without a bracket pair the trimmed
// text is returned whole.
QString bare_id(QString id) {
    id = id.trimmed();
    const auto open = id.indexOf(u'<');
    const auto close = id.indexOf(u'>', open + 1);
    return open >= 0 && close > open ? id.mid(open + 1, close - open - 1) : id;
}

}  // namespace

Finding classify_standin(const QByteArray& raw) {
    const QString text = QString::fromUtf8(raw);
    const auto header_end = text.indexOf(QRegularExpression("\\r?\\n\\r?\\n"));
    const QString header = header_end < 0 ? text : text.left(header_end);
    Finding finding;
    const QString type = field(header, "Content-Type").toLower();
    if (type.contains("multipart/report") && type.contains("delivery-status")) {
        const auto report =
            text.indexOf("message/delivery-status", header_end, Qt::CaseInsensitive);
        const QString status_part = report < 0 ? QString() : text.mid(report);
        const QString action = field(status_part, "Action").toLower();
        finding.status = field(status_part, "Status");
        // "smtp; 550 5.1.1 unknown" keeps what follows the first semicolon, "550 5.1.1 unknown";
        // later semicolons stay in the text.
        finding.diagnostic = field(status_part, "Diagnostic-Code").section(u';', 1).trimmed();
        QString recipient = field(status_part, "Original-Recipient");
        if (recipient.isEmpty())
            recipient = field(status_part, "Final-Recipient");
        finding.recipient = recipient.section(u';', 1).trimmed().toLower();
        const auto original = status_part.indexOf(
            QRegularExpression("Content-Type:\\s*(message/rfc822|text/rfc822-headers)",
                               QRegularExpression::CaseInsensitiveOption));
        if (original >= 0) {
            const QString id = bare_id(field(status_part.mid(original), "Message-ID"));
            if (!id.isEmpty())
                finding.referenced_ids << id;
        }
        // A failed 5.1.1 is hard; a failed 5.2.2, a delayed 4.4.1 and a report without a status
        // are soft.
        const bool full = finding.status == "5.2.2" || finding.status == "5.2.3";
        finding.kind = action == "failed" && finding.status.startsWith('5') && !full
                           ? FINDING_HARD_BOUNCE
                           : FINDING_SOFT_BOUNCE;
        finding.why = QStringLiteral("Raport o doręczeniu (RFC 3464).");
    } else if (const QString auto_submitted = field(header, "Auto-Submitted").toLower();
               !auto_submitted.isEmpty() && auto_submitted != "no") {
        finding.kind = FINDING_AUTO_REPLY;
        finding.why = QStringLiteral("Nagłówek Auto-Submitted.");
    } else if (const QString reply_to = field(header, "In-Reply-To"); !reply_to.isEmpty()) {
        finding.kind = FINDING_REPLY;
        finding.why = QStringLiteral("Odpowiedź na naszą wiadomość.");
    }
    if (finding.kind == FINDING_AUTO_REPLY || finding.kind == FINDING_REPLY) {
        const QString id = bare_id(field(header, "In-Reply-To"));
        if (!id.isEmpty())
            finding.referenced_ids << id;
    }
    if (!finding.referenced_ids.isEmpty())
        finding.message_id = finding.referenced_ids.front();
    return finding;
}

}  // namespace tellvane
