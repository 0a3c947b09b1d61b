/*
 * Lets a later start raise the window of the copy already running, over a local socket named after
 * the data folder. The running copy listens; when the fixed request arrives it raises its window,
 * writes the fixed answer and disconnects. The later start sends that request and blocks until the
 * answer comes or a wait runs out.
 */
#include "app/come_forward.h"

#include "ui/foreground.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

namespace tellvane {

namespace {

const QByteArray REQUEST = "forward\n";
const QByteArray ANSWER = "done\n";
// The limit of a single wait, not of the whole exchange: connecting, writing and reading can take
// up to 3 seconds apiece.
constexpr int WAIT_MS = 3000;

// One name per data folder, so that copies on other folders (another user's) never meet.
QString socket_name(const QString& data_folder) {
    // Hashing gives a name of fixed length, 9 characters of prefix and 32 hex digits, however long
    // the folder path is; Unix socket paths have a low length limit.
    const QByteArray digest =
        QCryptographicHash::hash(data_folder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("tellvane-") + QString::fromLatin1(digest.left(32));
}

void bring_forward(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

ComeForward::ComeForward(const QString& data_folder, QWidget& window) : QObject(&window) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = socket_name(data_folder);
    // This copy holds the data folder's lock, so a socket of that name is a crashed copy's.
    QLocalServer::removeServer(name);
    server_->listen(name);
    connect(server_, &QLocalServer::newConnection, this, [this, &window] {
        while (QLocalSocket* caller = server_->nextPendingConnection()) {
            connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
            connect(caller, &QLocalSocket::readyRead, caller, [caller, &window] {
                // readyRead may fire when only part of the 8 bytes is there; they stay buffered
                // until the rest arrives.
                if (caller->bytesAvailable() < REQUEST.size())
                    return;
                if (caller->read(REQUEST.size()) == REQUEST) {
                    bring_forward(window);
                    caller->write(ANSWER);
                    caller->flush();
                }
                // Pending writes still go out before the socket closes, and `disconnected` then
                // deletes it.
                caller->disconnectFromServer();
            });
        }
    });
}

bool ask_running_copy_forward(const QString& data_folder) {
    let_other_window_forward();
    QLocalSocket socket;
    socket.connectToServer(socket_name(data_folder));
    if (!socket.waitForConnected(WAIT_MS))
        return false;
    socket.write(REQUEST);
    if (!socket.waitForBytesWritten(WAIT_MS))
        return false;
    while (socket.bytesAvailable() < ANSWER.size()) {
        if (!socket.waitForReadyRead(WAIT_MS))
            return false;
    }
    return socket.read(ANSWER.size()) == ANSWER;
}

}  // namespace tellvane
