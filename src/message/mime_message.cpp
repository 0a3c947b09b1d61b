#include "core/address.h"
#include "core/errors.h"
#include "message/header_values.h"
#include "message/message_id.h"
#include "message/mime.h"
#include "message/plain_text.h"
#include "message/render.h"
#include "message/unsubscribe_token.h"

#include <QDateTime>

#include <cmath>

namespace tellvane {

namespace {

QString single_line(const QString& value) {
    QString out = value;
    out.remove(u'\r');
    out.remove(u'\n');
    return out.trimmed();
}

// The stored value of a per-message header, checked again as rendering checks it. Reply-To is
// never stripped of line breaks: one there means the record was tampered with, not wrapped.
QString stored_header(const Record& record, const QString& name) {
    QString value = record.headers.value(name);
    if (name != u"Reply-To")
        value = single_line(value);
    value = header(value);
    return value.isEmpty() ? value : checked_header_value(name, value);
}

}  // namespace

QString rfc5322_date(double seconds) {
    static const char* const DAYS[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    check_message_time(seconds);
    const QDateTime at =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), Qt::UTC);
    const QDate d = at.date();
    const QTime t = at.time();
    return QString::asprintf("%s, %02d %s %04d %02d:%02d:%02d +0000", DAYS[d.dayOfWeek() - 1],
                             d.day(), MONTHS[d.month() - 1], d.year(), t.hour(), t.minute(),
                             t.second());
}

// Called once per attempt, at the moment of sending, so that every transport sends the same
// message for the same record and a retried message keeps its stored Message-ID.
MimeMessage mime_message(const QString& sender, const Record& record, double now,
                         const ContentReader& read) {
    // A stored record may predate a change of the rules; it must still pass them now.
    const QString to = address(record.email);
    const QString subject = header(record.subject);
    const QString reply_to = stored_header(record, QStringLiteral("Reply-To"));
    const QString unsubscribe = stored_header(record, QStringLiteral("List-Unsubscribe"));
    const QString in_reply_to = stored_header(record, QStringLiteral("In-Reply-To"));

    MimeMessage message;
    message.set_header(QStringLiteral("Subject"), subject);
    message.set_header(QStringLiteral("From"), sender);
    message.set_header(QStringLiteral("To"), to);
    if (!reply_to.isEmpty())
        message.set_header(QStringLiteral("Reply-To"), reply_to);
    if (!unsubscribe.isEmpty())
        message.set_header(QStringLiteral("List-Unsubscribe"), unsubscribe);
    if (const QString list = stored_header(record, LIST_ID); !list.isEmpty())
        message.set_header(LIST_ID, list);
    if (!in_reply_to.isEmpty()) {
        const QString references = stored_header(record, QStringLiteral("References"));
        message.set_header(QStringLiteral("In-Reply-To"), in_reply_to);
        message.set_header(QStringLiteral("References"),
                           references.isEmpty() ? in_reply_to : references);
    }

    if (record.is_html())
        message.set_alternative(plain_text(record.html_text()).toUtf8(), record.html);
    else
        message.set_text(record.html);

    message.set_header(QStringLiteral("Date"), rfc5322_date(now));
    message.set_header(QStringLiteral("Message-ID"), record.rfc_message_id.isEmpty()
                                                         ? new_message_id(sender, now)
                                                         : record.rfc_message_id);

    // Only a References without an In-Reply-To is still missing here; it goes last.
    for (const auto& [name, value] : record.headers) {
        if (!HEADER_FIELDS.contains(name) || message.has_header(name))
            continue;
        const QString clean = stored_header(record, name);
        if (!clean.isEmpty())
            message.set_header(name, clean);
    }

    if (!record.attachments.empty() && !read)
        throw RuntimeError(QStringLiteral("Nie można odczytać załączników wiadomości."));
    for (const Attachment& file : record.attachments)
        message.add_attachment(file, read);
    return message;
}

}  // namespace tellvane
