#pragma once

namespace tellvane {

class Window;

// Sends the message shown in the wizard's preview once, to an address the user types, as a
// background job. A test changes no campaign and marks no CSV recipient as sent; it counts
// toward the mailbox's limits like any other attempt.
void test_dialog(Window& window);

}  // namespace tellvane
