#pragma once

#include <QByteArray>
#include <QString>

namespace tellvane {

// The moments a message may be dated with: from the start of 1970 to the end of 9999, the
// years a Date header can write with four digits. Anything else (a wrong clock, a mistyped
// --now, an infinity) is refused rather than written as a nonsense date.
inline constexpr double FIRST_MESSAGE_TIME = 0;
inline constexpr double END_OF_MESSAGE_TIMES = 253402300800;  // 10000-01-01T00:00:00Z
inline const QString MESSAGE_TIME_REFUSED = QStringLiteral(
    "Czas wysyłki musi przypadać między rokiem 1970 a 9999. Sprawdź zegar komputera.");

bool valid_message_time(double seconds);
// Throws ValidationError with MESSAGE_TIME_REFUSED for a time outside those years.
void check_message_time(double seconds);

// A new Message-ID in the domain of `address` (the text after its last '@'):
// "<hundredths of a second since the epoch at `now`.process id.random 64-bit number@domain>".
// Campaign creation fixes one per message; a test message gets a fresh one at each send.
// Throws ValidationError for a `now` that check_message_time refuses.
QString new_message_id(const QString& address, double now);
// The same, at the current time.
QString new_message_id(const QString& address);

// `count` bytes from the operating system's secure random source. Throws RuntimeError when the
// source fails, rather than sending an identifier that others could guess or repeat.
QByteArray secure_random_bytes(int count);

}  // namespace tellvane
