#pragma once

namespace tellvane {

// Lets a window of another process come to the front when this process, which the user has
// just started, asks it to: Windows otherwise keeps a program in the background from taking
// the foreground and only flashes its taskbar button. Elsewhere there is nothing to allow.
void let_other_window_forward();

}  // namespace tellvane
