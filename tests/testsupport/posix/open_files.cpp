/*
 * Counts the links in /proc/self/fd whose target contains the given text, one link standing for
 * each descriptor the process holds.
 */
#include "testsupport/open_files.h"

#include <QDir>
#include <QFileInfo>

namespace tellvane::testing {

int open_files(const QString& part) {
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    if (!descriptors.exists())
        return -1;
    int count = 0;
    for (const QFileInfo& fd : descriptors.entryInfoList(QDir::AllEntries | QDir::System))
        count += fd.symLinkTarget().contains(part);
    return count;
}

}  // namespace tellvane::testing
