#include "testsupport/open_files.h"

#include <QDir>

namespace tellvane::testing {

int open_files() {
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    if (!descriptors.exists())
        return -1;
    return static_cast<int>(descriptors.entryList(QDir::AllEntries | QDir::System).size());
}

}  // namespace tellvane::testing
