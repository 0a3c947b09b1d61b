#include "testsupport/temp_home.h"

#include <QDir>

namespace tellvane::testing {

namespace {

// The home folder is HOME on Linux and USERPROFILE on Windows; both point at the temporary one.
const char* const VARIABLES[] = {"HOME", "USERPROFILE", "LOCALAPPDATA"};

}  // namespace

TempHome::TempHome() {
    for (const char* name : VARIABLES)
        saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("USERPROFILE", dir_.path().toUtf8());
    qputenv("LOCALAPPDATA", dir_.filePath("AppData").toUtf8());
}

TempHome::~TempHome() {
    for (const Saved& variable : saved_) {
        if (variable.was_set)
            qputenv(variable.name, variable.value);
        else
            qunsetenv(variable.name);
    }
}

QString source_dir() {
    const QString dir = qEnvironmentVariable("TELLVANE_SOURCE_DIR");
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

}  // namespace tellvane::testing
