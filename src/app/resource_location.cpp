/*
 * Resolves the compiled-in relative path against the binary's folder and tests for the marker
 * there, not merely for the folder, so an unmarked folder counts as a build tree.
 */
#include "app/resource_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef TELLVANE_INSTALLED_RESOURCES
#error "TELLVANE_INSTALLED_RESOURCES: the installed resources folder relative to the binary"
#endif

namespace tellvane {

ResourceLocation locate_resources() {
    const QDir binary(QCoreApplication::applicationDirPath());
    const QString installed =
        QDir::cleanPath(binary.filePath(QStringLiteral(TELLVANE_INSTALLED_RESOURCES)));
    if (QFileInfo(QDir(installed).filePath(PACKAGE_MARKER)).isFile())
        return {installed, true};
    return {binary.path(), false};
}

}  // namespace tellvane
