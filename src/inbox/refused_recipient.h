#pragma once

#include "core/errors.h"

#include <QString>

#include <optional>

namespace tellvane {

// The enhanced status of a send refusal that says the recipient does not exist ("5.1.1" and
// the like, at RCPT TO or after the content, or the same from an API): such a refusal is a
// hard bounce, known before any report comes back. Nothing for every other error; a full
// mailbox (5.2.2) is the recipient's too, but it may empty, so it is no such refusal.
std::optional<QString> nonexistent_recipient_status(const SendError& error);

}  // namespace tellvane
