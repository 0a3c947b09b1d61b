#pragma once

#include <QString>

namespace tellvane::testing {

// Makes `link` lead to `target` (a file or a folder) the way a user of this system can: a
// symbolic link on Linux; on Windows a symbolic link where the system grants one, else a
// junction for a folder, and under Wine (which makes neither) a link of the machine the files
// are on. False when none of these can be made here.
bool make_link(const QString& target, const QString& link);

}  // namespace tellvane::testing
