/*
 * Builds stoppable waits and address literals from the per-system calls `wait_until` and
 * `local_address`.
 */
#include "providers/socket_calls.h"

#include <algorithm>

namespace tellvane::socket_calls {

bool wait_ready(Socket socket, bool for_write, Clock::time_point deadline,
                const std::stop_token& stop) {
    if (!stop.stop_possible())
        return wait_until(socket, for_write, deadline);
    for (;;) {
        if (stop.stop_requested())
            return false;
        // Each slice lasts 100 ms at most, which bounds how late a stop is noticed: 250 ms left
        // are waited as 100, 100 and 50.
        if (wait_until(socket, for_write, std::min(deadline, Clock::now() + STOP_CHECK)))
            return true;
        if (Clock::now() >= deadline)
            return false;
    }
}

std::string local_address_literal(Socket socket) {
    bool v6 = false;
    const std::string text = local_address(socket, v6);
    if (text.empty())
        return "[127.0.0.1]";
    return (v6 ? "[IPv6:" : "[") + text + "]";
}

}  // namespace tellvane::socket_calls
