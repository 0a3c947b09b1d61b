#pragma once

#include <QString>

namespace tellvane {

// The part of a server's refusal that stays the same whoever the message was for: the reply
// code and enhanced status as they are, every address and every other word with a digit in it
// (queue ids, counters, times) masked, spacing and letter case ignored. Equal masks for
// different recipients mean the server is answering the mailbox, not the message.
QString masked_refusal(const QString& reply);

// The mask of a refusal that may be about the mailbox; empty for one that names the recipient
// (`about_recipient`, or an enhanced status of the recipient's address or mailbox: X.1.x but
// the sender's X.1.7 and X.1.8, X.2.1, X.2.2), which says nothing of the mailbox however often
// it comes, and for an answer without a reply.
QString mailbox_refusal(const QString& reply, bool about_recipient);

}  // namespace tellvane
