#pragma once

namespace tellvane::testing {

// How many files this process has open as the host system counts them: its own descriptors on
// Linux; under Wine, those the Wine server keeps for the prefix, which is where a Windows
// program's open files end up on the host. -1 when it cannot be told.
int open_files();

}  // namespace tellvane::testing
