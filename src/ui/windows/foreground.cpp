/*
 * Allows any other process to set the foreground window next.
 */
#include "ui/foreground.h"

#include <windows.h>

namespace tellvane {

void let_other_window_forward() {
    AllowSetForegroundWindow(ASFW_ANY);
}

}  // namespace tellvane
