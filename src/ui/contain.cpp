/*
 * Logs and drops whatever an action throws, since an exception leaving a `noexcept` function would
 * end the program.
 */
#include "ui/contain.h"

#include <QtGlobal>

#include <exception>

namespace tellvane {

void contain(const std::function<void()>& action) noexcept {
    try {
        // Calling an empty `std::function` would itself throw.
        if (action)
            action();
    } catch (const std::exception& failure) {
        qWarning("Tellvane: action abandoned: %s", failure.what());
    } catch (...) {
        qWarning("Tellvane: action abandoned after an unknown failure");
    }
}

}  // namespace tellvane
