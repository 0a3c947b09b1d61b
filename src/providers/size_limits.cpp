/*
 * Judges from an estimate whether a record's message fits its account's transport, and words the
 * refusal for the user. apply_size_limits() walks the records and asks size_problem() about the
 * pending ones; that picks the limit by the account's kind and fills in the matching sentence.
 */
#include "providers/size_limits.h"

#include "message/mime.h"
#include "providers/account.h"

namespace tellvane {

namespace {

// Length of padded base64 without line breaks: every started group of three bytes becomes four
// characters, so 3 bytes give 4 and 4 bytes give 4 * (6 / 3) = 8.
qint64 base64_size(qint64 bytes) {
    return 4 * ((bytes + 2) / 3);
}

}  // namespace

QString smtp_default_too_large(qint64 size) {
    return QStringLiteral(
               "Wiadomość z załącznikami ma około %1, a serwer SMTP, który nie podaje limitu, "
               "przyjmuje zwykle najwyżej %2. Zmniejsz załączniki.")
        .arg(size_text(size), size_text(SMTP_DEFAULT_LIMIT));
}

QString gmail_attachments_too_large(qint64 attachments) {
    return QStringLiteral(
               "Załączniki mają razem %1, a Gmail przyjmuje najwyżej %2 załączników "
               "w jednej wiadomości. Zmniejsz załączniki.")
        .arg(size_text(attachments), size_text(GMAIL_ATTACHMENTS_LIMIT));
}

QString gmail_too_large(qint64 size) {
    return QStringLiteral(
               "Wiadomość ma około %1, a Gmail API przyjmuje najwyżej %2. "
               "Zmniejsz załączniki.")
        .arg(size_text(size), size_text(GMAIL_UPLOAD_LIMIT));
}

QString sendgrid_too_large(qint64 size) {
    return QStringLiteral(
               "Wiadomość ma około %1, a SendGrid przyjmuje najwyżej %2 razem z "
               "załącznikami. Zmniejsz załączniki.")
        .arg(size_text(size), size_text(SENDGRID_LIMIT));
}

QString graph_too_large(qint64 request) {
    return QStringLiteral(
               "Wiadomość zakodowana do wysyłki ma około %1, a Microsoft 365 / Outlook (Graph) "
               "przyjmuje w jednym żądaniu najwyżej około %2. Zmniejsz załączniki albo wyślij "
               "kampanię przez SMTP.")
        .arg(size_text(request), size_text(GRAPH_REQUEST_LIMIT));
}

std::optional<QString> size_problem(const Json& account, const Record& record) {
    if (record.attachments.empty())
        return std::nullopt;
    const QString kind = member_text(account, "kind");
    const qint64 size = estimated_message_size(record);
    if (kind == QLatin1String(KIND_GMAIL)) {
        // The files are checked before the whole message, so when both limits are exceeded the
        // reason names the attachments.
        if (const qint64 files = total_size(record.attachments); files > GMAIL_ATTACHMENTS_LIMIT)
            return gmail_attachments_too_large(files);
        if (size > GMAIL_UPLOAD_LIMIT)
            return gmail_too_large(size);
    } else if (kind == QLatin1String(KIND_MICROSOFT)) {
        // The limit applies to the encoded request, so the estimate is converted first: 3,000,000
        // bytes become exactly 4,000,000 and pass, 3,000,001 become 4,000,004 and are refused.
        if (base64_size(size) > GRAPH_REQUEST_LIMIT)
            return graph_too_large(base64_size(size));
    } else if (kind == QLatin1String(KIND_SENDGRID)) {
        // The request holds the files in base64 without line breaks, the text as JSON strings:
        // no more than the message's own estimate.
        if (size > SENDGRID_LIMIT)
            return sendgrid_too_large(size);
    } else if (size > SMTP_DEFAULT_LIMIT) {
        // Any kind not named above is held to the limit for an SMTP server that announces none.
        return smtp_default_too_large(size);
    }
    return std::nullopt;
}

void apply_size_limits(const Json& account, std::vector<Record>& records) {
    for (Record& record : records) {
        // Records in another state keep the status and reason they have, so a second run does not
        // touch those already marked here.
        if (record.status != u"pending")
            continue;
        if (const auto problem = size_problem(account, record)) {
            record.status = QStringLiteral("invalid");
            record.reason = *problem;
            record.fingerprint.clear();
        }
    }
}

}  // namespace tellvane
