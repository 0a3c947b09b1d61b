#pragma once

#include "core/json.h"
#include "message/record.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace tellvane {

// What each way out takes in one message. Decimal megabytes, below the providers' own figures
// where they give binary ones, so a message judged to fit does fit.
//
// SMTP: the server's SIZE when it announces one (checked before MAIL FROM); without one, 25 MB,
// what most submission servers take.
inline constexpr qint64 SMTP_DEFAULT_LIMIT = 25'000'000;
// Gmail: 25 MB of attachments in one message, and the API's upload of the whole message takes
// 35 MB. A message above 5 MB, the size the API names for its simple requests, goes as a
// message/rfc822 upload rather than base64url inside JSON.
inline constexpr qint64 GMAIL_ATTACHMENTS_LIMIT = 25'000'000;
inline constexpr qint64 GMAIL_UPLOAD_LIMIT = 35'000'000;
inline constexpr qint64 GMAIL_SIMPLE_LIMIT = 5'000'000;
// SendGrid: the whole email, attachments included, under 30 MB; judged on the request we send.
inline constexpr qint64 SENDGRID_LIMIT = 30'000'000;
// Microsoft Graph: about 4 MB per request, and sendMail carries the message in base64, which
// leaves about 3 MB for the message itself.
inline constexpr qint64 GRAPH_REQUEST_LIMIT = 4'000'000;

// The sentences that say a message is too large for the transport, sizes filled in.
QString smtp_default_too_large(qint64 size);
QString gmail_attachments_too_large(qint64 attachments);
QString gmail_too_large(qint64 size);
QString sendgrid_too_large(qint64 size);
QString graph_too_large(qint64 request);

// Why the account's transport could not carry `record`'s message, judged before launch from its
// estimated size; nothing when it fits or carries no attachment (the limits are a matter of
// files: a message without one keeps going out exactly as it always did).
std::optional<QString> size_problem(const Json& account, const Record& record);

// Marks every pending record whose message is too large for the account's transport "invalid"
// with that reason, before the store annotates or stores them.
void apply_size_limits(const Json& account, std::vector<Record>& records);

}  // namespace tellvane
