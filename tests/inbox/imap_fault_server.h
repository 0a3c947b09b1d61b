#pragma once

// The scripted IMAP fault peer (imap_fault_peer.py) on 127.0.0.1, for what a well-behaved
// server never does: trickled or withheld answers, certificates a client must refuse.

#include "../providers/smtp_peers.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace tellvane::testing {

class ImapFaultServer {
  public:
    // `script` is the peer's JSON script; the certificate is the usual trusted one unless given.
    explicit ImapFaultServer(const QJsonObject& script, const QString& cert = {},
                             const QString& key = {}) {
        peer_ = fault_peer("imap_fault_peer.py", script, log_.filePath("log"), cert, key);
    }

    int port() const { return peer_->port(); }
    // True once the client has sent a line starting with `command` after its tag.
    bool wait_for(const QString& command) const {
        for (int i = 0; i < 200; ++i) {
            QFile f(log_.filePath("log"));
            if (f.open(QIODevice::ReadOnly) &&
                QString::fromUtf8(f.readAll()).contains(u' ' + command))
                return true;
            QThread::msleep(25);
        }
        return false;
    }

  private:
    QTemporaryDir log_;
    std::unique_ptr<Peer> peer_;
};

}  // namespace tellvane::testing
