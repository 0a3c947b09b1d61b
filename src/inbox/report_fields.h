#pragma once

#include "inbox/received_mail.h"

#include <QStringView>

#include <vector>

namespace tellvane {

// The field groups of a delivery-status or feedback-report part, in order: first the fields
// about the message (Reporting-MTA, Feedback-Type…), then one group for each recipient
// (Final-Recipient, Action, Status…). Groups are separated by empty lines, a line that starts
// with white space continues the field before it, and a line without a colon is passed over.
std::vector<MailHeaders> field_groups(QStringView text);

// The value of a typed field ("rfc822; user@example.com", "smtp; 550 5.1.1 …") without its
// type; a value without a type as it stands. Trimmed.
QString untyped(const QString& value);

}  // namespace tellvane
