#pragma once

#include "inbox/received_mail.h"

#include <QString>

namespace tellvane {

// What says that `mail` was written by a program answering on its own (an out-of-office or
// vacation reply, an autoresponder), said for the user: a header with its value, or the
// subject. Empty when nothing does.
QString auto_reply_sign(const ReceivedMail& mail);

}  // namespace tellvane
