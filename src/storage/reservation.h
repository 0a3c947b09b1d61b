#pragma once

#include "core/json.h"
#include "message/record.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tellvane {

// The answer of `reserve`: either an attempt that is committed "inflight" and must now be
// transmitted and then finished, or the time at which to ask again and why not now.
struct Reservation {
    std::optional<qint64> attempt_id;  // set when something was reserved
    Record record;                     // the message as it was before the reservation
    Json account = Json::object();     // the descriptor to send with
    double next_at = 0;                // when nothing was reserved: when to ask again
    QString note;                      // when nothing was reserved: why
    bool mailbox_waits = false;        // ... because the mailbox's server said to wait

    explicit operator bool() const { return attempt_id.has_value(); }
};

}  // namespace tellvane
