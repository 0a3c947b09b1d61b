#pragma once

// What the worker's tests share: a wait for what the worker's thread does, and a campaign's
// message.

#include "message/record.h"

#include <chrono>
#include <thread>

namespace tellvane::testing {

// True once `predicate` holds, looking every 5 ms for 10 s.
template <class Predicate>
bool eventually(Predicate predicate) {
    for (int i = 0; i < 2000 && !predicate(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return predicate();
}

// A pending message of the campaign to `email`, with a stand-in fingerprint.
inline Record offer(const QString& email) {
    Record r;
    r.email = email;
    r.subject = "Oferta";
    r.html = "<p>Treść</p>";
    r.fingerprint = "fp-" + email;
    r.status = "pending";
    return r;
}

}  // namespace tellvane::testing
