/*
 * Leaves every link to Qt, whose answer for a missing path is already empty.
 */
#include "attachments/final_path.h"

#include <QFileInfo>

namespace tellvane {

QString final_path(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

}  // namespace tellvane
