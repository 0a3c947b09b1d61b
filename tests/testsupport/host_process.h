#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace tellvane::testing {

// A program of the machine the tests run on — the Python peers, bash, openssl — started for a
// test, with the little of QProcess that the tests use. On Linux it is a QProcess. Under Wine a
// Windows test cannot run such a program with pipes, so when the test runner names a launcher
// in TELLVANE_HOST_LAUNCHER (tests/peers/host_launcher.py) the program runs there instead, and
// Windows paths among the arguments reach it as the Linux paths of the same files.
class HostProcess {
  public:
    HostProcess();
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // SeparateChannels, MergedChannels or ForwardedErrorChannel, before start().
    void setProcessChannelMode(QProcess::ProcessChannelMode mode);
    void start(const QString& program, const QStringList& arguments);
    bool waitForStarted(int msecs = 30'000);

    void write(const QByteArray& bytes);
    void closeWriteChannel();

    bool canReadLine() const;
    QByteArray readLine();
    bool waitForReadyRead(int msecs = 30'000);
    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();

    bool waitForFinished(int msecs = 30'000);
    QProcess::ProcessState state() const;
    QProcess::ExitStatus exitStatus() const;
    int exitCode() const;
    void kill();

    struct Backend;

  private:
    std::unique_ptr<Backend> backend_;
};

}  // namespace tellvane::testing
