/*
 * Runs the program's whole start in this process, on a temporary home, and checks the exit code,
 * the boxes and what is left on disk. A test prepares files first, then launch passes
 * ScriptedPrompts to start, which returns once the window has closed or start-up has given up.
 * What must hold while the window is open is checked in on_window, the rest after launch returns.
 */
#include "app/startup.h"
#include "security/single_instance.h"
#include "storage/store.h"
#include "testsupport/temp_home.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace tellvane {
namespace {

// Records every box instead of showing it, and closes the window as soon as it appears.
struct ScriptedPrompts : StartupPrompts {
    // One entry for each box, as kind|title|text, so a single comparison checks all three and the
    // number of boxes.
    QStringList shown;
    // How Qt's own "Yes" read when each box was asked for: Polish once the translation is in.
    QStringList yes_texts;
    // Stays empty when no window was shown, which the tests of a refused start rely on.
    QString window_title;
    std::function<void()> on_window;

    void critical(const QString& title, const QString& text) override {
        shown << "critical|" + title + "|" + text;
        // Translated at the moment of the call, so the text tells whether the translation was
        // installed before this box.
        yes_texts << QCoreApplication::translate("QPlatformTheme", "&Yes");
    }
    void information(const QString& title, const QString& text) override {
        shown << "information|" + title + "|" + text;
        yes_texts << QCoreApplication::translate("QPlatformTheme", "&Yes");
    }
    void window_shown(QWidget& window) override {
        window_title = window.windowTitle();
        // The check runs while the window is still open. The close is only queued, and happens
        // when the event loop next turns.
        if (on_window)
            on_window();
        QTimer::singleShot(0, &window, &QWidget::close);
    }
};

int launch(ScriptedPrompts& prompts, std::vector<std::string> args = {}) {
    // The program's name takes the first place, as in a real argv. All strings must be in place
    // before their pointers are taken, since a later insertion could move them.
    args.insert(args.begin(), "tellvane");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // The closing null is not counted: one argument gives a count of 2 and three pointers.
    argv.push_back(nullptr);
    return start(static_cast<int>(args.size()), argv.data(), prompts);
}

class StartupTest : public ::testing::Test {
  protected:
    testing::TempHome home;
    QString data() const { return home.file("AppData/Tellvane"); }
    QString in_data(const QString& name) const { return QDir(data()).filePath(name); }
    QString token() const { return home.file(".tellvane/google_token.json"); }
    // The file is closed, and so written out, when it goes out of scope here, before the program
    // starts.
    void plant_token() {
        QDir().mkpath(home.file(".tellvane"));
        QFile file(token());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"refresh_token\": \"x\"}");
    }
};

TEST_F(StartupTest, NormalStartRecoversTheDatabaseAndOpensTheWindow) {
    {
        // A campaign still marked running is what a program that ended without stopping it leaves
        // behind. The inner block destroys this Store before start opens the same file.
        Store crashed(in_data("campaigns.sqlite3"));
        crashed.connect(false, [](sqlite::Connection& c) {
            c.exec(
                "INSERT INTO campaigns(name, account, schedule, state, created) "
                "VALUES('Jesień', '{}', '{}', 'running', 1)");
        });
    }
    plant_token();
    ScriptedPrompts prompts;
    prompts.on_window = [&] {
        // With the window open, the lock file is already there and the old token already gone.
        EXPECT_TRUE(QFile::exists(in_data("application.lock")));
        EXPECT_FALSE(QFile::exists(token()));
    };
    // One argument after the flag is not the self-check: the program starts normally.
    EXPECT_EQ(launch(prompts, {"--runtime-check"}), 0);
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join("\n").toStdString();
    EXPECT_EQ(prompts.window_title, "Tellvane");

    Store store(in_data("campaigns.sqlite3"));
    store.connect(false, [](sqlite::Connection& c) {
        auto row = c.prepare("SELECT state, note FROM campaigns");
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.text(0), "paused");
        EXPECT_EQ(row.text(1), "Aplikacja została ponownie otwarta. Sprawdź historię i wznów.");
    });
    // Taking the lock here is itself the check that start has released it.
    SingleInstance released(in_data("application.lock").toStdU16String());
}

TEST_F(StartupTest, ADataFolderWithAPolishNameOpensUnderTheCLocale) {
    const QString folder = home.file("Dane Łukasza");
    // The letter Ł has no place in ASCII, so a path converted through the C locale would lead to
    // another folder.
    qputenv("LOCALAPPDATA", folder.toUtf8());
    qputenv("LC_ALL", "C");  // what the application object then sets for the whole process
    ScriptedPrompts prompts;
    prompts.on_window = [&] { EXPECT_TRUE(QFile::exists(folder + "/Tellvane/application.lock")); };
    EXPECT_EQ(launch(prompts), 0);
    // Removed before the checks, so that a later test in this process does not inherit it.
    qunsetenv("LC_ALL");
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join("\n").toStdString();
    EXPECT_EQ(prompts.window_title, "Tellvane");
}

TEST_F(StartupTest, SecondCopyRemovesOldTokensThenSaysItIsRunningAndEndsWithZero) {
    QDir().mkpath(data());
    // Held until the test ends, so start finds the lock taken. The folder must exist first, for
    // the lock file to be created in it.
    SingleInstance first(in_data("application.lock").toStdU16String());
    plant_token();
    ScriptedPrompts prompts;
    EXPECT_EQ(launch(prompts), 0);
    EXPECT_EQ(prompts.shown,
              QStringList("information|Tellvane|" + QString::fromUtf8(ALREADY_RUNNING_MESSAGE)));
    EXPECT_EQ(prompts.yes_texts, QStringList("&Tak")) << "the first box already speaks Polish";
    EXPECT_FALSE(QFile::exists(token()));
    EXPECT_TRUE(prompts.window_title.isEmpty());
}

TEST_F(StartupTest, UndeletableOldTokenStopsBeforeTheLockWithExitOne) {
    QDir().mkpath(token());  // a folder of that name cannot be removed as a token file
    ScriptedPrompts prompts;
    EXPECT_EQ(launch(prompts), 1);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(
        prompts.shown[0].startsWith("critical|Tellvane — bezpieczeństwo Google|"
                                    "Nie udało się usunąć starego pliku google_token.json."));
    // No lock file shows that the token is dealt with before the lock is tried.
    EXPECT_FALSE(QFile::exists(in_data("application.lock")));
}

TEST_F(StartupTest, DatabaseThatCannotBeOpenedGivesTheGeneralBoxAndIsLeftAlone) {
    // A folder in the database's place cannot be opened as a file, and the file inside keeps it
    // from being removed as an empty folder.
    QDir().mkpath(in_data("campaigns.sqlite3"));
    QFile keep(in_data("campaigns.sqlite3/keep"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    ScriptedPrompts prompts;
    EXPECT_EQ(launch(prompts), 1);
    EXPECT_EQ(prompts.shown, QStringList("critical|Tellvane|" + STARTUP_FAILURE_MESSAGE));
    EXPECT_TRUE(QFile::exists(in_data("campaigns.sqlite3/keep")));
    SingleInstance released(in_data("application.lock").toStdU16String());  // the lock was let go
}

TEST_F(StartupTest, DatabaseOfANewerBuildIsRefusedWithItsOwnSentenceAndLeftAlone) {
    const QString database = in_data("campaigns.sqlite3");
    {
        // Store makes an ordinary database first; only its version number is then raised beyond
        // what this build knows.
        Store(database).connect(false,
                                [](sqlite::Connection& c) { c.exec("PRAGMA user_version=99"); });
    }
    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    ScriptedPrompts prompts;
    EXPECT_EQ(launch(prompts), 1);
    EXPECT_EQ(prompts.shown, QStringList("critical|Tellvane|" + NEWER_DATABASE_MESSAGE));
    EXPECT_TRUE(prompts.window_title.isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The same bytes before and after show that the refusal came before any write.
    EXPECT_EQ(file.readAll(), before);
    SingleInstance released(in_data("application.lock").toStdU16String());
}

}  // namespace
}  // namespace tellvane
