#pragma once

#include <QString>

namespace tellvane {

// The file that `cmake --install` puts into the installed resources folder and nothing else
// writes: its presence is how the program knows it runs as the installed package.
inline const QString PACKAGE_MARKER = QStringLiteral("package.json");

struct ResourceLocation {
    QString folder;          // the program's read-only files: icon, help map, PDFs, config
    bool installed = false;  // true for the installed package, false in a build tree
};

// An installed program keeps its resources in the data folder of its prefix (for /usr/bin
// that is /usr/share/tellvane); a build tree keeps them beside the binary. Needs the Qt
// application object, which knows where the binary lies.
ResourceLocation locate_resources();

}  // namespace tellvane
