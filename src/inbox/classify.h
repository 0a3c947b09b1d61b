#pragma once

#include "inbox/finding.h"

#include <QByteArrayView>

namespace tellvane {

// What one received message is, read from its raw bytes alone, in this order: a complaint
// (an ARF feedback report), a bounce with a delivery-status report, an answer to our
// List-Unsubscribe mailto, a failure notice written for people, an automatic reply, a reply
// that asks to be removed, a reply, or none of these. A vacation reply is never a bounce nor a
// reply. The message is hostile input: it is read within the bounds of received_mail.h, and
// nothing in it can make the work unbounded. Never throws for what the bytes hold.
Finding classify(QByteArrayView raw);

}  // namespace tellvane
