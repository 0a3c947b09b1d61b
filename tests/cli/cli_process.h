/*
 * Starts tellvane-cli from the folder named by TELLVANE_BINARY_DIR, waits for it to end and
 * returns its exit code and both streams, while a second helper writes the input files such runs
 * read.
 */
#pragma once

#include "testsupport/temp_home.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace tellvane::testing {

// tellvane-cli run as a user runs it: a real process, its exit code and both streams.
struct CliRun {
    int exit_code = -1;
    QByteArray out;
    QString err;
    QString text() const { return QString::fromUtf8(out); }
};

inline CliRun run_cli(const QStringList& args) {
    static int argc = 1;
    // The application keeps referring to argc and argv, so they are static like the application
    // itself.
    static char name[] = "cli_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);  // QProcess wants one

    QProcess process;
    process.start(qEnvironmentVariable("TELLVANE_BINARY_DIR") + QStringLiteral("/bin/tellvane-cli"),
                  args);
    EXPECT_TRUE(process.waitForFinished(60000)) << "tellvane-cli did not finish";
    CliRun run;
    // A crashed process has no usable exit code; -1 matches no code the tests expect.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline QString write_file(const TempHome& home, const QString& name, const QByteArray& data) {
    const QString path = home.file(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

}  // namespace tellvane::testing
