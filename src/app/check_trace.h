#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace tellvane {

// A requirement of the self-check that did not hold.
struct CheckFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void require(bool condition, const std::string& what) {
    if (!condition)
        throw CheckFailure(what);
}

// Names what the check was doing; thrown with the original failure nested inside, so the
// report can tell the whole path down to it.
struct CheckStep : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class Step>
auto during(const std::string& what, Step&& step) {
    try {
        return step();
    } catch (...) {
        std::throw_with_nested(CheckStep(what));
    }
}

// The complete trace of `failure`: every step it passed through, outermost first, then the
// failure itself with its type.
QString check_trace(const std::exception_ptr& failure);

}  // namespace tellvane
