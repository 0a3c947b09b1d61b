#include "ui/file_viewer.h"

#include <QMimeDatabase>
#include <QProcess>

namespace tellvane {

bool has_viewer_for(const QString& path) {
    // xdg-open starts whatever xdg-mime names, and reports no program only by its exit code,
    // after Qt has already said the file was handed over.
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit ||
        query.exitCode() != 0) {
        query.kill();
        return true;
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace tellvane
