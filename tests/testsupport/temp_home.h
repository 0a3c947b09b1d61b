#pragma once

#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace tellvane::testing {

// Points HOME (USERPROFILE on Windows) and LOCALAPPDATA at a fresh temporary folder for the
// lifetime of the object, so a test can never reach the user's real data folder. Restores them
// afterwards.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

  private:
    struct Saved {
        const char* name;
        bool was_set;
        QByteArray value;
    };
    QTemporaryDir dir_;
    std::vector<Saved> saved_;
};

// The repository's top folder, for fixtures kept beside the tests.
QString source_dir();

}  // namespace tellvane::testing
