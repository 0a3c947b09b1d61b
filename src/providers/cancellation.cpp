#include "providers/cancellation.h"

#include <utility>

namespace tellvane {

namespace {

// The innermost scope's token. A plain pointer, not the token itself: a thread_local with a
// destructor would run it on freed storage when a MinGW thread ends.
thread_local const std::stop_token* current = nullptr;

}  // namespace

CancellationScope::CancellationScope(std::stop_token token)
    : token_(std::move(token)), previous_(std::exchange(current, &token_)) {}

CancellationScope::~CancellationScope() {
    current = previous_;
}

std::stop_token current_stop_token() {
    return current ? *current : std::stop_token();
}

}  // namespace tellvane
