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
        const auto& certs = TestCertificates::get();
        peer_ = std::make_unique<Peer>(
            "imap_fault_peer.py",
            QStringList{"--script",
                        QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)),
                        "--log", log_.filePath("log"), "--cert",
                        cert.isEmpty() ? certs.trusted("server.pem") : cert, "--key",
                        key.isEmpty() ? certs.trusted("server.key") : key});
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
