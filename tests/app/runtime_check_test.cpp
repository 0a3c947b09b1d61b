/*
 * Runs the real binary with --runtime-check in a process of its own and judges the exit code and
 * the JSON report. The tests cover the build tree beside a running copy, packages that each lack
 * one file, and a tree installed by CMake. Each goes through run_check, which sends temporary
 * files into the test's home so that leftovers can be looked for afterwards. TELLVANE_BINARY_DIR
 * must name the build folder, and the first test also compares the reported platform with
 * QT_QPA_PLATFORM.
 */
#include "core/json.h"
#include "security/security_error.h"
#include "security/single_instance.h"
#include "testsupport/temp_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <string>
#include <vector>

// The self-check is what a build or installation procedure runs, so these tests run it the
// same way: the real binary, in a process of its own, with its report and exit code.

namespace tellvane {
namespace {

// Compared as a sequence, so the order of the keys in the report counts as well as their names. It
// is not alphabetical: a Json type that sorted its keys would fail here.
const std::vector<std::string> SUCCESS_KEYS{"ok",
                                            "frozen",
                                            "sending_performed",
                                            "qt_version",
                                            "platform",
                                            "synthetic_recipients",
                                            "mime_verified",
                                            "worker_started",
                                            "real_credentials_accessed"};
// A failed check reports no partial results: keys such as mime_verified must be absent, not false.
const std::vector<std::string> FAILURE_KEYS{"ok", "frozen", "sending_performed", "error"};

QString built_binary() {
    return QDir(qEnvironmentVariable("TELLVANE_BINARY_DIR")).filePath("bin/tellvane");
}

struct CheckRun {
    // Stays -1 when the process crashed or did not end, which neither expected code, 0 or 1, can
    // be mistaken for.
    int exit_code = -1;
    QByteArray text;  // the report file as written
    Json report;
    std::vector<std::string> keys;
};

class RuntimeCheckTest : public ::testing::Test {
  protected:
    // The check's throw-away folder goes here, so the test can see that it is gone.
    QString temp_root() const { return home.file("tmp"); }
    QString data_folder() const { return home.file("AppData/Tellvane"); }

    // Everything is inherited except TMPDIR, the variable Qt's temporary folder follows on Unix.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", temp_root());
        return env;
    }

    // Starts the binary, waits for it, then reads the report back both as bytes, for the layout,
    // and as parsed JSON, for keys and values. Its checks are EXPECT because an ASSERT cannot be
    // used in a function that returns a value.
    CheckRun run_check(const QString& binary) {
        QDir().mkpath(temp_root());
        const QString report_path = home.file("report.json");
        // The path is the same for every run in a test, so a run that wrote nothing would
        // otherwise be judged by the report before it.
        QFile::remove(report_path);
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(binary, {"--runtime-check", report_path});
        EXPECT_TRUE(process.waitForFinished(120000)) << "the check did not end";
        CheckRun run;
        // QProcess gives a meaningful exit code only after a normal exit.
        run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        QFile file(report_path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly))
            << "no report; stderr: " << process.readAllStandardError().toStdString();
        run.text = file.readAll();
        try {
            run.report = parse_json(QString::fromUtf8(run.text));
            for (const auto& item : run.report.items())
                run.keys.push_back(item.key());
        } catch (const Json::exception& e) {
            // A broken report is recorded as a failure and the run is still returned, with the
            // keys read so far, so the caller's own checks follow.
            ADD_FAILURE() << "the report is not JSON: " << e.what();
        }
        return run;
    }

    QStringList leftovers() const {
        return QDir(temp_root())
            .entryList({"tellvane-final-runtime-*"}, QDir::AllEntries | QDir::Hidden);
    }

    testing::TempHome home;
};

// Two-space indentation, ASCII only, one final line feed.
void expect_report_form(const QByteArray& text) {
    ASSERT_TRUE(text.endsWith("}\n") && !text.endsWith("\n\n")) << text.toStdString();
    // Where char is signed, a byte such as 0xC5 is negative and would pass as less than 0x80,
    // hence the cast.
    for (char c : text)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "non-ASCII byte in the report";
    const QList<QByteArray> lines = text.split('\n');
    // The first line and the last two are left out: "{\n  \"ok\": true\n}\n" splits into four
    // parts, and only part 1 is checked, not the braces or the empty part after the final line
    // feed.
    for (qsizetype i = 1; i + 2 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith("  \"") && !lines[i].startsWith("   "))
            << lines[i].toStdString();
}

// The files of a folder, leaving out the journal files SQLite keeps only while the running
// program has the database open.
QStringList lasting_files(const QString& folder) {
    // Sorted by name, so that two listings of the same files compare equal.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeIf([](const QString& name) {
        return name.endsWith("-wal") || name.endsWith("-shm") || name.endsWith("-journal");
    });
    return files;
}

// Walks files only, so an empty folder is not recreated. Each file keeps its place below the root:
// pdf/a.pdf under `from` becomes pdf/a.pdf under `to`.
void copy_tree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        // QFile::copy does not create missing folders, and it refuses to overwrite an existing
        // target.
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(source, target)) << target.toStdString();
    }
}

TEST_F(RuntimeCheckTest, CompleteBuildPassesWhileTheProgramItselfRuns) {
    QProcess program;
    program.setProcessEnvironment(environment());
    program.start(built_binary(), {});
    ASSERT_TRUE(program.waitForStarted());
    const QString database = QDir(data_folder()).filePath("campaigns.sqlite3");
    const std::filesystem::path lock =
        QDir(data_folder()).filePath("application.lock").toStdString();
    bool held = false;
    // Waits for the program to come up, at most 400 times 50 ms, or 20 seconds plus the probes
    // themselves. A probe that gets the lock gives it back at the end of the try block.
    for (int i = 0; i < 400 && !held; ++i) {
        QThread::msleep(50);
        try {
            SingleInstance probe(lock);
        } catch (const SecurityError&) {
            // A refused lock alone does not end the wait: the database must exist too, or the
            // listing below could be taken before the program has made its files.
            held = QFileInfo::exists(database);
        }
    }
    ASSERT_TRUE(held) << "the program did not come up: "
                      << program.readAllStandardError().toStdString();
    const QStringList data_before = lasting_files(data_folder());

    const CheckRun run = run_check(built_binary());

    EXPECT_EQ(run.exit_code, 0) << run.text.toStdString();
    EXPECT_EQ(run.keys, SUCCESS_KEYS);
    // In these lookups the fallback differs from the expected value, so a missing key fails
    // instead of passing by default.
    EXPECT_EQ(run.report.value("ok", false), true);
    EXPECT_EQ(run.report.value("frozen", true), false) << "the build tree is no package";
    EXPECT_EQ(run.report.value("sending_performed", true), false);
    EXPECT_EQ(run.report.value("synthetic_recipients", 0), 2);
    EXPECT_EQ(run.report.value("mime_verified", false), true);
    EXPECT_EQ(run.report.value("worker_started", true), false);
    EXPECT_EQ(run.report.value("real_credentials_accessed", true), false);
    EXPECT_EQ(run.report.value("platform", ""),
              qEnvironmentVariable("QT_QPA_PLATFORM").toStdString());
    EXPECT_FALSE(run.report.value("qt_version", "").empty());
    expect_report_form(run.text);
    EXPECT_EQ(leftovers(), QStringList());

    // Compares names, not contents: the check may neither add a file to the user's data nor take
    // one away.
    EXPECT_EQ(lasting_files(data_folder()), data_before);
    EXPECT_EQ(program.state(), QProcess::Running) << "the check disturbed the program";
    program.kill();
    program.waitForFinished();
}

// Builds a whole package for each case and then takes one file out, so the failure can be put down
// to that file alone.
TEST_F(RuntimeCheckTest, PackageLackingAFileTheWindowNeedsFails) {
    struct Case {
        const char* missing;
    };
    const std::vector<Case> cases{{"help_map.json"},
                                  {"help/pdf/pelna_instrukcja.pdf"},
                                  {"help/pdf/wizard_message.pdf"},
                                  {"assets/Tellvane.ico"}};
    // The folder of the binary also holds assets, help and help_map.json; the package repeats that
    // layout.
    const QString built = QFileInfo(built_binary()).path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // A fresh folder for each case, removed at the end of the pass, so no file missing from
        // one case is missing from the next.
        QTemporaryDir package(home.file("package-XXXXXX"));
        // QFile::copy carries the permissions over, so the copy can still be run.
        ASSERT_TRUE(QFile::copy(built_binary(), package.filePath("tellvane")));
        copy_tree(QDir(built).filePath("assets"), package.filePath("assets"));
        copy_tree(QDir(built).filePath("help"), package.filePath("help"));
        ASSERT_TRUE(
            QFile::copy(QDir(built).filePath("help_map.json"), package.filePath("help_map.json")));
        // This also proves that the file was in the package: a case naming a file that is no
        // longer shipped stops here.
        ASSERT_TRUE(QFile::remove(package.filePath(c.missing)));

        const CheckRun run = run_check(package.filePath("tellvane"));

        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.keys, FAILURE_KEYS);
        EXPECT_EQ(run.report.value("ok", true), false);
        EXPECT_EQ(run.report.value("sending_performed", true), false);
        const std::string error = run.report.value("error", "");
        EXPECT_NE(error.find("Runtime check failed"), std::string::npos) << error;
        // Only the last part of the path has to appear: for help/pdf/wizard_message.pdf the error
        // must contain wizard_message.pdf.
        EXPECT_NE(error.find(QFileInfo(c.missing).fileName().toStdString()), std::string::npos)
            << error;
        expect_report_form(run.text);
        EXPECT_EQ(leftovers(), QStringList());
    }
}

TEST_F(RuntimeCheckTest, InstalledPackageReportsFrozen) {
    const QString prefix = home.file("usr");
    QProcess install;
    // Falls back to the cmake on the PATH when CMAKE_COMMAND is not set.
    install.start(qEnvironmentVariable("CMAKE_COMMAND", "cmake"),
                  {"--install", qEnvironmentVariable("TELLVANE_BINARY_DIR"), "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(prefix + "/share/applications/tellvane.desktop").isFile());
    EXPECT_TRUE(QFileInfo(prefix + "/share/icons/hicolor/256x256/apps/tellvane.png").isFile());

    const CheckRun run = run_check(prefix + "/bin/tellvane");

    EXPECT_EQ(run.exit_code, 0) << run.text.toStdString();
    EXPECT_EQ(run.keys, SUCCESS_KEYS);
    // The same program reports false from the build tree. The fallback here is false, so a missing
    // key fails.
    EXPECT_EQ(run.report.value("frozen", false), true);
    EXPECT_EQ(leftovers(), QStringList());
}

}  // namespace
}  // namespace tellvane
