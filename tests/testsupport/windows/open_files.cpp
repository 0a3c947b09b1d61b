/*
 * Counts the matching descriptors of the Wine server by running a shell script on the host and
 * reading the number it prints.
 */
#include "testsupport/open_files.h"

#include "testsupport/host_process.h"

#include <QString>

namespace tellvane::testing {

int open_files(const QString& part) {
    // Asked on the host, where the launcher runs with the prefix this program runs in.
    HostProcess shell;
    // The word after the script becomes $0 and `part` becomes $1, so the path is never parsed as
    // shell code, and grep -F takes it literally.
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("n=0; for p in $(pgrep wineserver); do "
                                "if tr '\\0' '\\n' < /proc/$p/environ | "
                                "grep -qxF \"WINEPREFIX=$WINEPREFIX\"; then "
                                "n=$((n + $(ls -l /proc/$p/fd | grep -cF -- \"$1\"))); fi; done; "
                                "echo $n"),
                 QStringLiteral("open_files"), part});
    if (!shell.waitForFinished(30'000) || shell.exitCode() != 0)
        return -1;
    bool read = false;
    const int count = QString::fromUtf8(shell.readAllStandardOutput()).trimmed().toInt(&read);
    return read ? count : -1;
}

}  // namespace tellvane::testing
