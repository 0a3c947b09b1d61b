#include "providers/cancellation.h"

#include <utility>

namespace tellvane {

namespace {

thread_local std::stop_token current;

}  // namespace

CancellationScope::CancellationScope(std::stop_token token)
    : previous_(std::exchange(current, std::move(token))) {}

CancellationScope::~CancellationScope() {
    current = std::move(previous_);
}

std::stop_token current_stop_token() {
    return current;
}

}  // namespace tellvane
