#pragma once

#include <QString>

namespace tellvane {

// Whether the system has a program that opens a file like the one at `path`; true when it
// cannot tell, so that opening is at least tried. A desktop asked to open a file that nothing
// reads may say nothing at all, and the user would wait for a window that never comes.
bool has_viewer_for(const QString& path);

}  // namespace tellvane
