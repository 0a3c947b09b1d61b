#include "security/single_instance.h"
#include "security/legacy_tokens.h"
#include "security/security_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace tellvane {
namespace {

std::string self_path;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// Starts this binary again with `args` and does not wait for it, the way the program starts a
// browser: whatever the new process inherits, it keeps after its parent has gone.
void start_detached(std::vector<std::string> args) {
    args.insert(args.begin(), self_path);
#ifdef _WIN32
    // _spawnv joins the arguments with spaces as they are.
    std::vector<std::string> quoted;
    for (const std::string& arg : args)
        quoted.push_back("\"" + arg + "\"");
    std::vector<const char*> argv;
    for (const std::string& arg : quoted)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    ::_spawnv(_P_NOWAIT, self_path.c_str(), argv.data());
#else
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ::posix_spawn(&pid, self_path.c_str(), nullptr, nullptr, argv.data(), environ);
#endif
}

void wait_for(const fs::path& file) {
    for (int i = 0; i < 600 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

#ifdef _WIN32
// Windows ends a process's locks with the process even where a started process inherited the
// handle, so only an open that shares nothing shows that no other process has the file.
bool open_nowhere_else(const fs::path& path) {
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(handle);
    return true;
}
#endif

class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tellvane-security-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

// Another process takes the lock, starts a process of its own that lives on until `linger`
// appears, and holds the lock until `release` appears.
class Holder {
  public:
    Holder(const fs::path& lock, const fs::path& ready, const fs::path& release,
           const fs::path& linger) {
        const std::string command = "\"" + self_path + "\" --hold-lock \"" + lock.string() +
                                    "\" \"" + ready.string() + "\" \"" + release.string() +
                                    "\" \"" + linger.string() + "\"";
#ifdef _WIN32
        // cmd.exe drops the outermost quotes, so the whole line gets one more pair.
        pipe_ = ::_popen(("\"" + command + "\"").c_str(), "r");
#else
        pipe_ = ::popen(command.c_str(), "r");
#endif
        wait_for(ready);
    }
    int wait() {
#ifdef _WIN32
        return ::_pclose(pipe_);
#else
        return ::pclose(pipe_);
#endif
    }

  private:
    std::FILE* pipe_;
};

using SingleInstanceTest = Folder;

TEST_F(SingleInstanceTest, SecondProcessIsRefusedWhileTheFirstHoldsTheLock) {
    const fs::path lock = dir / "application.lock";
    Holder holder(lock, dir / "ready", dir / "release", dir / "linger");
    ASSERT_TRUE(fs::exists(dir / "ready")) << "the holding process never took the lock";
    try {
        SingleInstance second(lock);
        FAIL() << "a second instance took the lock";
    } catch (const SecurityError& error) {
        EXPECT_EQ(error.kind, SecurityError::Kind::runtime);
        EXPECT_STREQ(error.what(), ALREADY_RUNNING_MESSAGE);
    }
    write_file(dir / "release", "");
    EXPECT_EQ(holder.wait(), 0);

    // The first process ended without a word to us: its lock file is simply reused, even
    // while the process it started still runs.
#ifdef _WIN32
    EXPECT_TRUE(open_nowhere_else(lock)) << "the started process inherited the lock file";
#endif
    {
        SingleInstance third(lock);
        EXPECT_EQ(read_file(lock), "0");
    }
    EXPECT_FALSE(fs::exists(dir / "linger.done")) << "the started process ended too early";
    write_file(dir / "linger", "");
    wait_for(dir / "linger.done");
}

TEST_F(SingleInstanceTest, LockFileContentIsKeptAndAnEmptyFileGetsOneByte) {
    struct Case {
        const char* before;
        const char* after;
    };
    for (const Case& c : {Case{"", "0"}, Case{"1234 older text", "1234 older text"}}) {
        const fs::path lock = dir / "application.lock";
        write_file(lock, c.before);
        {
            SingleInstance instance(lock);
            instance.close();
            instance.close();  // a second close is harmless
        }
        EXPECT_EQ(read_file(lock), c.after);
        // Released by close: the next one gets it.
        SingleInstance again(lock);
    }
}

TEST_F(SingleInstanceTest, AnUnopenableLockFileGetsTheSameMessage) {
    fs::create_directories(dir / "application.lock");  // a folder cannot be opened as the file
    EXPECT_THROW(SingleInstance(dir / "application.lock"), SecurityError);
}

class LegacyTokensTest : public Folder {
  protected:
    void SetUp() override {
        Folder::SetUp();
#ifdef _WIN32
        set_env("USERPROFILE", (dir / "home").string());
#else
        set_env("HOME", (dir / "home").string());
#endif
        fs::create_directories(dir / "home" / ".tellvane");
        fs::create_directories(dir / "local" / "Tellvane");
        in_home = dir / "home" / ".tellvane" / "google_token.json";
        in_local = dir / "local" / "Tellvane" / "google_token.json";
    }
    fs::path in_home, in_local;
};

TEST_F(LegacyTokensTest, LocationsFollowLocalAppDataAndCountOnce) {
    unset_env("LOCALAPPDATA");
    EXPECT_EQ(legacy_google_token_paths(), std::vector<fs::path>{in_home});
    set_env("LOCALAPPDATA", "   ");
    EXPECT_EQ(legacy_google_token_paths(), std::vector<fs::path>{in_home});
    set_env("LOCALAPPDATA", (dir / "local").string());
    EXPECT_EQ(legacy_google_token_paths(), (std::vector<fs::path>{in_home, in_local}));
    unset_env("LOCALAPPDATA");
}

TEST_F(LegacyTokensTest, ReadOnlyTokensAreDeletedAndMissingOnesIgnored) {
    set_env("LOCALAPPDATA", (dir / "local").string());
    write_file(in_home, R"({"refresh_token": "secret"})");
    fs::permissions(in_home, fs::perms::owner_read | fs::perms::group_read,
                    fs::perm_options::replace);
    purge_legacy_google_token_files();  // only the first exists
    EXPECT_FALSE(fs::exists(in_home));
    write_file(in_local, "x");
    purge_legacy_google_token_files();
    EXPECT_FALSE(fs::exists(in_local));
    purge_legacy_google_token_files();  // nothing left: nothing to do
}

TEST_F(LegacyTokensTest, ATokenThatCannotBeDeletedStopsWithTheMessageAndLeavesTheRest) {
    set_env("LOCALAPPDATA", (dir / "local").string());
    fs::create_directories(in_home);  // a folder of that name is not ours to remove
    write_file(in_local, "x");
    try {
        purge_legacy_google_token_files();
        FAIL() << "the folder was accepted as a removed token";
    } catch (const SecurityError& error) {
        EXPECT_STREQ(error.what(), LEGACY_TOKEN_MESSAGE);
    }
    EXPECT_TRUE(fs::exists(in_home));
    EXPECT_TRUE(fs::exists(in_local)) << "the removal goes no further after the first failure";
    unset_env("LOCALAPPDATA");
}

}  // namespace
}  // namespace tellvane

// The test binary doubles as the "other process" that holds the lock.
int main(int argc, char** argv) {
    tellvane::self_path = fs::absolute(argv[0]).string();
    if (argc == 3 && std::string(argv[1]) == "--linger") {
        const fs::path linger = argv[2];
        for (int i = 0; i < 1200 && !fs::exists(linger); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ofstream(linger.string() + ".done") << "done";
        return 0;
    }
    if (argc == 6 && std::string(argv[1]) == "--hold-lock") {
        tellvane::SingleInstance instance{fs::path(argv[2])};
        tellvane::start_detached({"--linger", argv[5]});
        std::ofstream(argv[3]) << "ready";
        while (!fs::exists(argv[4]))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::_Exit(0);  // ends like a killed process: no close, the system drops the lock
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
