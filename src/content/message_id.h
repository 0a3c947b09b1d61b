#pragma once

#include <QByteArray>
#include <QString>

namespace tellvane {

// A new Message-ID in the domain of `address` (the text after its last '@'):
// "<hundredths of a second since the epoch at `now`.process id.random 64-bit number@domain>".
// Campaign creation fixes one per message; a test message gets a fresh one at each send.
QString new_message_id(const QString& address, double now);
// The same, at the current time.
QString new_message_id(const QString& address);

// `count` bytes from the operating system's secure random source. Throws RuntimeError when the
// source fails, rather than sending an identifier that others could guess or repeat.
QByteArray secure_random_bytes(int count);

}  // namespace tellvane
