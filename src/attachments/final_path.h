#pragma once

#include <QString>

namespace tellvane {

// Where `path` really is once every link on the way has been followed, with "/" separators;
// empty when nothing is there. On Windows that includes junctions and every other reparse
// point a user can make without administrator rights, which Qt's canonical path leaves alone
// (attachments/posix/, attachments/windows/).
QString final_path(const QString& path);

}  // namespace tellvane
