#include "testsupport/temp_home.h"

#include <QDir>

namespace tellvane::testing {

TempHome::TempHome()
    : old_home_(qgetenv("HOME")),
      old_local_(qgetenv("LOCALAPPDATA")),
      had_local_(qEnvironmentVariableIsSet("LOCALAPPDATA")) {
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("LOCALAPPDATA", dir_.filePath("AppData").toUtf8());
}

TempHome::~TempHome() {
    qputenv("HOME", old_home_);
    if (had_local_)
        qputenv("LOCALAPPDATA", old_local_);
    else
        qunsetenv("LOCALAPPDATA");
}

QString source_dir() {
    const QString dir = qEnvironmentVariable("TELLVANE_SOURCE_DIR");
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

}  // namespace tellvane::testing
