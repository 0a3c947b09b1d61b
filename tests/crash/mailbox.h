#pragma once

// The far end of the crash tests: the real submission server, made to hold every transmission
// for a moment after its 354 and after the content, and read back the way a user reads a
// mailbox: by Message-ID.

#include "../providers/smtp_peers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace tellvane::testing {

class HoldingMailbox {
  public:
    static constexpr const char* USER = "nadawca@firma.test";
    static constexpr const char* PASSWORD = "hasło-aplikacji 7";

    explicit HoldingMailbox(double hold_seconds) {
        const auto& certs = TestCertificates::get();
        peer_ = std::make_unique<Peer>(
            "smtp_peer.py",
            QStringList{"--security", "tls", "--cert", certs.trusted("server.pem"), "--key",
                        certs.trusted("server.key"), "--user", USER, "--password", PASSWORD,
                        "--spool", spool_.path(), "--hold", QString::number(hold_seconds)});
    }

    int port() const { return peer_->port(); }

    QStringList events() const {
        QFile f(spool_.filePath("events.log"));
        return f.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList{};
    }

    // How many times each Message-ID was kept ("queued") or arrived at all ("content").
    QMap<QString, int> count(const QString& event) const {
        QMap<QString, int> counts;
        const QString prefix = event + ' ';
        for (const QString& line : events())
            if (line.startsWith(prefix))
                ++counts[line.mid(prefix.size())];
        return counts;
    }

    // The server decides about a message only once its connection has ended; until every
    // connection it accepted is gone, its mailbox is not the final word.
    bool wait_until_idle() const {
        for (int i = 0; i < 400; ++i) {
            const QStringList lines = events();
            if (lines.count("connect") == lines.count("disconnect"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // What Python's email package read back from each kept message, in the order kept.
    std::vector<QJsonObject> summaries() const {
        std::vector<QJsonObject> all;
        for (int n = 1;; ++n) {
            QFile f(spool_.filePath(QStringLiteral("%1.json").arg(n)));
            if (!f.open(QIODevice::ReadOnly))
                return all;
            all.push_back(QJsonDocument::fromJson(f.readAll()).object());
        }
    }

  private:
    QTemporaryDir spool_;
    std::unique_ptr<Peer> peer_;
};

}  // namespace tellvane::testing
