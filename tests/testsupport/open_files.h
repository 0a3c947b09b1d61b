#pragma once

#include <QString>

namespace tellvane::testing {

// How many files whose path holds `part` this process has open as the host system counts them:
// its own descriptors on Linux; under Wine, those the Wine server keeps for the prefix, which is
// where a Windows program's open files end up on the host. Naming a folder only this test uses
// keeps other tests running in the same prefix out of the count. -1 when it cannot be told.
int open_files(const QString& part);

}  // namespace tellvane::testing
