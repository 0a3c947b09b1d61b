#pragma once

// What a send came to, as the transport tests compare it: sent with an identifier, or the
// kind and sentence of the send error.

#include "core/errors.h"

#include <gtest/gtest.h>
#include <QString>

#include <exception>
#include <functional>

namespace tellvane::testing {

struct Outcome {
    QString kind;  // "sent" or the send error's kind
    QString text;  // the returned identifier, or the send error's message
};

inline Outcome outcome(const std::function<QString()>& call) {
    try {
        return {"sent", call()};
    } catch (const SendError& e) {
        return {e.kind, e.message};
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a SendError: " << e.what();
        return {};
    }
}

}  // namespace tellvane::testing
