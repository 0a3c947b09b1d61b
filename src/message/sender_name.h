#pragma once

#include "message/mime.h"

#include <QString>

namespace tellvane {

// The "From" value for `address` with the display name `name` (already trimmed, no control
// characters): the bare address without a name, the name quoted when it is ASCII holding a
// character that address syntax would read, and left to the message's serialisation to encode
// when it is not ASCII.
QString from_mailbox(const QString& name, const QString& address);

// Puts the account's display name, as typed and after the header rule, into the message's
// "From" beside `address`; a name that comes to nothing leaves the bare address. What the
// worker sends and what a dry run writes both go through here.
void set_sender_name(MimeMessage& message, const QString& name, const QString& address);

}  // namespace tellvane
