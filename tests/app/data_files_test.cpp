// Under the common umask 022 every file the program keeps would be readable by the other users
// of the computer unless the program itself says otherwise.
#include "app/startup.h"
#include "consent/consent_ledger.h"
#include "consent/gmail_consent.h"
#include "security/single_instance.h"
#include "storage/sqlite.h"
#include "storage/store.h"
#include "testsupport/temp_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>

#include <functional>
#include <optional>

namespace tellvane {
namespace {

// Boxes go into a list instead of opening, so an unattended run cannot hang on one, and a test can
// demand that none was asked for.
struct ClosingPrompts : StartupPrompts {
    QStringList shown;
    std::function<void()> on_window;

    void critical(const QString& title, const QString& text) override {
        shown << title + "|" + text;
    }
    void information(const QString& title, const QString& text) override {
        shown << title + "|" + text;
    }
    void window_shown(QWidget& window) override {
        // The hook runs before the close is queued, so its checks see the files while the window
        // is still there.
        if (on_window)
            on_window();
        // The close waits for the event loop instead of happening inside this callback. With the
        // window as context, the timer is dropped if the window is destroyed first.
        QTimer::singleShot(0, &window, &QWidget::close);
    }
};

// A missing file gives nullopt, which equals no mode, so a comparison with 0600 fails for it too.
// lstat looks at a link itself and not at its target.
std::optional<mode_t> mode_of(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // The file type shares this field: a plain file reads 0100600, and the mask leaves 0600. The
    // setuid, setgid and sticky bits are kept, so a stray one would also fail the comparison.
    return status.st_mode & 07777;
}

// The mode is set by chmod after the close, so the umask has no part in it. A failed ASSERT leaves
// only this helper, not the calling test.
void write(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

class DataFilesTest : public ::testing::Test {
  protected:
    // The umask belongs to the whole process, so the old one is kept and put back. Under 022 a
    // file asked for with 0666 comes out as 0644, so 0600 shows that the program asked for it.
    void SetUp() override { old_mask_ = ::umask(022); }
    void TearDown() override { ::umask(old_mask_); }

    testing::TempHome home;
    QString data() const { return home.file("AppData/Tellvane"); }
    QString in_data(const QString& name) const { return QDir(data()).filePath(name); }

  private:
    mode_t old_mask_ = 0;
};

// Each case makes its files in a folder of its own, named after the case, and the modes are read
// once `make` has returned.
TEST_F(DataFilesTest, EachFileIsMadeForItsOwnerAlone) {
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> make;
        QStringList files;
    };
    // An open reader keeps the database's -wal and -shm files in place after a write.
    std::optional<sqlite::Connection> reader;
    const Case cases[] = {
        {"database, its log and its shared memory",
         [&](const QString& folder) {
             const QString path = QDir(folder).filePath("campaigns.sqlite3");
             Store store(path);
             reader.emplace(path);
             // SQLite opens its files lazily, so a first query is needed before this connection
             // really holds the database.
             reader->scalar_integer("SELECT COUNT(*) FROM settings");
             store.set("theme", "dark");
             EXPECT_TRUE(QFile::exists(path + "-wal") && QFile::exists(path + "-shm"));
         },
         {"campaigns.sqlite3", "campaigns.sqlite3-wal", "campaigns.sqlite3-shm"}},
        {"backup, wherever the user saves it",
         [](const QString& folder) {
             // The source database sits in a subfolder, so the copy is a separate file whose mode
             // does not come from the case's own folder.
             Store(QDir(folder).filePath("store/campaigns.sqlite3"))
                 .backup(QDir(folder).filePath("kopia.sqlite3"));
         },
         {"kopia.sqlite3"}},
        {"consent ledger",
         [](const QString& folder) {
             append_ledger_line(QDir(folder).filePath("consent.jsonl"), "{}");
         },
         {"consent.jsonl"}},
        {"lock",
         [](const QString& folder) {
             // The lock object ends with the lambda; the mode is read from the file it leaves
             // behind.
             SingleInstance lock(
                 QFile::encodeName(QDir(folder).filePath("application.lock")).toStdString());
         },
         {"application.lock"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = home.file(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        c.make(folder);
        for (const QString& file : c.files)
            EXPECT_EQ(mode_of(QDir(folder).filePath(file)), 0600) << file.toStdString();
    }
}

// The folder is closed when it is made, and what an older version left open is closed at the
// next start, before anything in it is used.
TEST_F(DataFilesTest, StartClosesTheDataFolderAndEverythingInIt) {
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"first start", [] {}},
        {"files of an older version",
         [this] {
             ASSERT_TRUE(QDir().mkpath(data()));
             ::chmod(QFile::encodeName(data()).constData(), 0755);
             // The temporary Store is gone at the end of this statement, so the database is closed
             // before its mode is loosened to 0644.
             Store(in_data("campaigns.sqlite3")).set("theme", "dark");
             ::chmod(QFile::encodeName(in_data("campaigns.sqlite3")).constData(), 0644);
             write(in_data(LOG_FILENAME), "{}\n", 0644);
             write(in_data("application.lock"), "0", 0644);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one home, so what the first start made is removed. The first case then
        // begins with no data folder at all.
        QDir(data()).removeRecursively();
        c.before();
        ClosingPrompts prompts;
        QStringList seen;
        prompts.on_window = [&] {
            EXPECT_EQ(mode_of(data()), 0700);
            // Hidden files count too, as do any journal files SQLite has open at this moment.
            for (const QString& name : QDir(data()).entryList(QDir::Files | QDir::Hidden)) {
                seen << name;
                EXPECT_EQ(mode_of(in_data(name)), 0600) << name.toStdString();
            }
        };
        char name[] = "tellvane";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(start(1, argv, prompts), 0);
        EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join("\n").toStdString();
        // Without this the loop above would pass on an empty listing, or if the window never
        // appeared.
        EXPECT_TRUE(seen.contains("campaigns.sqlite3") && seen.contains("application.lock"))
            << seen.join(", ").toStdString();
    }
}

}  // namespace
}  // namespace tellvane
