#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tellvane::testing {

// Points HOME and LOCALAPPDATA at a fresh temporary folder for the lifetime of the object,
// so a test can never reach the user's real data folder. Restores both afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QByteArray old_home_;
    QByteArray old_local_;
    bool had_local_ = false;
};

// The repository's top folder, for fixtures kept beside the tests.
QString source_dir();

}  // namespace tellvane::testing
