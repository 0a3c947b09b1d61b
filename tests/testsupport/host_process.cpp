/*
 * Runs a program for a test behind one small interface with two implementations: one drives a
 * QProcess directly, the other talks to a launcher over TCP. The HostProcess constructor picks one
 * from an environment variable, and the public methods forward to it. On the launcher side nothing
 * arrives by itself: the wait functions pump the socket through receive(), which updates the
 * buffers, state and exit fields that the getters return. Callers therefore set the channel mode,
 * start the program, and wait before they read output or an exit code.
 */
#include "testsupport/host_process.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tellvane::testing {

// The calls mirror QProcess, so HostProcess can forward them without translating. The virtual
// destructor lets the owning pointer to this base destroy whichever implementation was chosen.
struct HostProcess::Backend {
    virtual ~Backend() = default;
    virtual void set_mode(QProcess::ProcessChannelMode mode) = 0;
    virtual void start(const QString& program, const QStringList& arguments) = 0;
    virtual bool wait_started(int msecs) = 0;
    virtual void write(const QByteArray& bytes) = 0;
    virtual void close_write() = 0;
    virtual bool can_read_line() const = 0;
    virtual QByteArray read_line() = 0;
    virtual bool wait_ready_read(int msecs) = 0;
    virtual QByteArray read_output() = 0;
    virtual QByteArray read_error() = 0;
    virtual bool wait_finished(int msecs) = 0;
    virtual QProcess::ProcessState state() const = 0;
    virtual QProcess::ExitStatus exit_status() const = 0;
    virtual int exit_code() const = 0;
    virtual void kill() = 0;
};

namespace {

class LocalBackend final : public HostProcess::Backend {
  public:
    ~LocalBackend() override {
        // Killing the child and waiting for it here, five seconds at most, keeps the QProcess
        // member from being destroyed while its program still runs, which Qt warns about.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }
    void set_mode(QProcess::ProcessChannelMode mode) override {
        process_.setProcessChannelMode(mode);
    }
    void start(const QString& program, const QStringList& arguments) override {
        process_.start(program, arguments);
    }
    bool wait_started(int msecs) override { return process_.waitForStarted(msecs); }
    void write(const QByteArray& bytes) override { process_.write(bytes); }
    void close_write() override { process_.closeWriteChannel(); }
    bool can_read_line() const override { return process_.canReadLine(); }
    QByteArray read_line() override { return process_.readLine(); }
    bool wait_ready_read(int msecs) override { return process_.waitForReadyRead(msecs); }
    QByteArray read_output() override { return process_.readAllStandardOutput(); }
    QByteArray read_error() override { return process_.readAllStandardError(); }
    bool wait_finished(int msecs) override { return process_.waitForFinished(msecs); }
    QProcess::ProcessState state() const override { return process_.state(); }
    QProcess::ExitStatus exit_status() const override { return process_.exitStatus(); }
    int exit_code() const override { return process_.exitCode(); }
    void kill() override { process_.kill(); }

  private:
    QProcess process_;
};

// The launcher's side of the conversation is described in tests/peers/host_launcher.py.
class LauncherBackend final : public HostProcess::Backend {
  public:
    explicit LauncherBackend(const QString& address) : address_(address) {}

    // Only remembered here. start() turns it into the request's merge flag and receive() uses it
    // to route error output, so it must be set before start().
    void set_mode(QProcess::ProcessChannelMode mode) override { mode_ = mode; }

    void start(const QString& program, const QStringList& arguments) override {
        // The last colon splits host from port: "localhost:5000" has it at index 9, which gives
        // "localhost" and 5000.
        const qsizetype colon = address_.lastIndexOf(u':');
        socket_.connectToHost(address_.left(colon), address_.mid(colon + 1).toUShort());
        if (!socket_.waitForConnected(10'000)) {
            // Kept for wait_started() to print. With the state at NotRunning its loop is skipped
            // and it returns false, while a later wait_finished() finds no connection and reports
            // a crash through lost().
            failure_ = "cannot reach the host launcher at " + address_.toStdString();
            state_ = QProcess::NotRunning;
            return;
        }
        QJsonObject request{{"program", program},
                            {"arguments", QJsonArray::fromStringList(arguments)},
                            {"merge", mode_ == QProcess::MergedChannels}};
        send('S', QJsonDocument(request).toJson(QJsonDocument::Compact));
        // wait_started() loops for as long as this state holds.
        state_ = QProcess::Starting;
    }

    bool wait_started(int msecs) override {
        QDeadlineTimer deadline(msecs);
        // Each receive() handles one frame, so this ends at the first frame that moves the state
        // on, at the deadline, or when the connection is lost.
        while (state_ == QProcess::Starting && receive(deadline)) {
        }
        if (!failure_.empty())
            std::fprintf(stderr, "host launcher: %s\n", failure_.c_str());
        return state_ == QProcess::Running || finished_;
    }

    void write(const QByteArray& bytes) override { send('I', bytes); }
    // An empty payload still makes a whole frame: the kind byte and a length of zero.
    void close_write() override { send('C', {}); }

    bool can_read_line() const override { return output_.contains('\n'); }
    QByteArray read_line() override {
        // With "ab\ncd" buffered, end is 2, "ab\n" is returned and "cd" stays. Without a newline
        // the whole buffer is handed over, which may be empty.
        const qsizetype end = output_.indexOf('\n');
        const QByteArray line = end < 0 ? output_ : output_.left(end + 1);
        output_.remove(0, line.size());
        return line;
    }

    // Only growth of the output counts, so error frames and the start notice keep the loop going
    // under the same deadline. Lines buffered before the call do not make it return true; take
    // them with can_read_line() first.
    bool wait_ready_read(int msecs) override {
        QDeadlineTimer deadline(msecs);
        const qsizetype before = output_.size();
        while (output_.size() == before && !finished_ && receive(deadline)) {
        }
        return output_.size() > before;
    }

    QByteArray read_output() override { return std::exchange(output_, {}); }
    QByteArray read_error() override { return std::exchange(error_, {}); }

    // Output that arrives ahead of the end notice is buffered on the way, so a caller may wait
    // first and read afterwards. Once the end is known, later calls return at once.
    bool wait_finished(int msecs) override {
        QDeadlineTimer deadline(msecs);
        while (!finished_ && receive(deadline)) {
        }
        return finished_;
    }

    QProcess::ProcessState state() const override { return state_; }
    // The exit code is still 0 after a failed start or a lost connection, so only this status
    // tells those from success. Check both.
    QProcess::ExitStatus exit_status() const override {
        return crashed_ ? QProcess::CrashExit : QProcess::NormalExit;
    }
    int exit_code() const override { return code_; }

    // Only a request: the state changes when the end notice is received, so a wait has to follow.
    void kill() override {
        if (state_ != QProcess::NotRunning)
            send('K', {});
    }

  private:
    // A frame is a kind byte, a 32-bit big-endian length and the payload: 'I' with 300 bytes
    // starts 49 00 00 01 2C in hex. Without a connection the frame is dropped silently, and the
    // next wait that needs a frame notices the loss.
    void send(char kind, const QByteArray& payload) {
        if (socket_.state() != QAbstractSocket::ConnectedState)
            return;
        QByteArray frame(5, '\0');
        frame[0] = kind;
        qToBigEndian(static_cast<quint32>(payload.size()), frame.data() + 1);
        socket_.write(frame + payload);
        // A socket sends from an event loop or a wait function, so without this the frame could
        // stay in Qt's buffer.
        socket_.waitForBytesWritten(10'000);
    }

    bool frame_ready() {
        if (socket_.bytesAvailable() < 5)
            return false;
        // peek() leaves the header in place, so a frame that has come in only partly can be
        // examined again later. A length of 300 needs 305 buffered bytes.
        const QByteArray header = socket_.peek(5);
        return socket_.bytesAvailable() >= 5 + qFromBigEndian<quint32>(header.constData() + 1);
    }

    // The launcher went away without saying how the program ended.
    void lost() {
        // An end already reported stands, so a connection closed after it does not turn a normal
        // exit into a crash.
        if (!finished_) {
            finished_ = true;
            crashed_ = true;
            state_ = QProcess::NotRunning;
        }
    }

    // One frame, or false when none arrived before the deadline or the connection ended.
    bool receive(const QDeadlineTimer& deadline) {
        // The buffer is examined before the connection state, so complete frames received just
        // before the launcher hung up are still handled.
        while (!frame_ready()) {
            if (socket_.state() != QAbstractSocket::ConnectedState) {
                lost();
                return false;
            }
            if (deadline.hasExpired())
                return false;
            // A deadline made from -1 never expires, and remainingTime() then gives -1, which this
            // wait also takes as no limit.
            socket_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        }
        const QByteArray header = socket_.read(5);
        const QByteArray payload = socket_.read(qFromBigEndian<quint32>(header.constData() + 1));
        // A frame of any other kind is consumed and still counts as received.
        switch (header[0]) {
            case 'R':
                state_ = QProcess::Running;
                break;
            case 'F':
                failure_ = payload.toStdString();
                state_ = QProcess::NotRunning;
                finished_ = true;
                crashed_ = true;
                break;
            case 'O':
                output_ += payload;
                break;
            case 'E':
                // Forwarded error output goes straight to this process's stderr and is not kept,
                // so read_error() has nothing to return for it.
                if (mode_ == QProcess::ForwardedErrorChannel ||
                    mode_ == QProcess::ForwardedChannels)
                    std::fwrite(payload.constData(), 1, static_cast<std::size_t>(payload.size()),
                                stderr);
                else
                    error_ += payload;
                break;
            case 'X': {
                const QJsonObject end = QJsonDocument::fromJson(payload).object();
                code_ = end.value("code").toInt();
                crashed_ = end.value("crashed").toBool();
                // Setting both fields ends the loops of all the wait functions.
                finished_ = true;
                state_ = QProcess::NotRunning;
                break;
            }
        }
        return true;
    }

    QString address_;
    QTcpSocket socket_;
    QProcess::ProcessChannelMode mode_ = QProcess::SeparateChannels;
    QProcess::ProcessState state_ = QProcess::NotRunning;
    QByteArray output_;
    QByteArray error_;
    std::string failure_;
    // Never cleared again, not even by start(), so one object serves one run of a program.
    bool finished_ = false;
    bool crashed_ = false;
    int code_ = 0;
};

}  // namespace

HostProcess::HostProcess() {
    const QString launcher = qEnvironmentVariable("TELLVANE_HOST_LAUNCHER");
    // An unset variable and an empty one both choose the local process.
    if (launcher.isEmpty())
        backend_ = std::make_unique<LocalBackend>();
    else
        backend_ = std::make_unique<LauncherBackend>(launcher);
}

// Defined here because unique_ptr needs the complete Backend type to delete it.
HostProcess::~HostProcess() = default;

void HostProcess::setProcessChannelMode(QProcess::ProcessChannelMode mode) {
    backend_->set_mode(mode);
}
void HostProcess::start(const QString& program, const QStringList& arguments) {
    backend_->start(program, arguments);
}
bool HostProcess::waitForStarted(int msecs) {
    return backend_->wait_started(msecs);
}
void HostProcess::write(const QByteArray& bytes) {
    backend_->write(bytes);
}
void HostProcess::closeWriteChannel() {
    backend_->close_write();
}
bool HostProcess::canReadLine() const {
    return backend_->can_read_line();
}
QByteArray HostProcess::readLine() {
    return backend_->read_line();
}
bool HostProcess::waitForReadyRead(int msecs) {
    return backend_->wait_ready_read(msecs);
}
QByteArray HostProcess::readAllStandardOutput() {
    return backend_->read_output();
}
QByteArray HostProcess::readAllStandardError() {
    return backend_->read_error();
}
bool HostProcess::waitForFinished(int msecs) {
    return backend_->wait_finished(msecs);
}
QProcess::ProcessState HostProcess::state() const {
    return backend_->state();
}
QProcess::ExitStatus HostProcess::exitStatus() const {
    return backend_->exit_status();
}
int HostProcess::exitCode() const {
    return backend_->exit_code();
}
void HostProcess::kill() {
    backend_->kill();
}

}  // namespace tellvane::testing
