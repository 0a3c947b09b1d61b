#pragma once

#include <functional>

namespace tellvane {

// Runs a user action, a timer's work or a callback at the edge of the Qt event loop, where no
// exception may pass. Failures the user is meant to read have already been shown by `guard` or
// a job by then; whatever still arrives here is abandoned with a line on stderr, and the window
// stays usable.
void contain(const std::function<void()>& action) noexcept;

}  // namespace tellvane
