#pragma once

#include <stdexcept>
#include <string>

namespace tellvane {

// The security layer stays free of Qt, so its failures carry the user's sentence as UTF-8.
// Callers above it treat `runtime` like RuntimeError and `validation` like ValidationError.
struct SecurityError : std::runtime_error {
    enum class Kind { runtime, validation };
    SecurityError(Kind kind, const std::string& message)
        : std::runtime_error(message), kind(kind) {}

    Kind kind;
};

}  // namespace tellvane
