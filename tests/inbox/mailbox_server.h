#pragma once

// Real mailboxes for the inbox tests: Debian's Postfix delivering into Dovecot, which serves
// the mailboxes over IMAP with TLS (postfix_peer.py --mailboxes), one instance per test program.

#include "../providers/smtp_peers.h"

#include "providers/account.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace tellvane::testing {

class MailboxServer {
  public:
    static constexpr const char* SENDER = "nadawca@firma.test";
    static constexpr const char* OTHER = "inny@firma.test";  // a live mailbox that can answer
    static constexpr const char* FULL = "pelna@firma.test";  // over its quota
    static constexpr const char* UNKNOWN = "nieznany@firma.test";
    static constexpr const char* PASSWORD = "hasło-skrzynki-1";

    static MailboxServer& get() {
        static MailboxServer instance;
        return instance;
    }

    int smtp_port() const { return peer_.info["ports"].toObject()["tls"].toInt(); }
    int imap_port(const char* security = "tls") const {
        return peer_.info["imap"].toObject()[security].toInt();
    }

    // The sender's mailbox as the program sees it: SMTP through Postfix, IMAP from Dovecot.
    Account account(const QString& imap_security = SMTP_SSL_TLS) const {
        Account a;
        a.kind = KIND_SMTP;
        a.email = SENDER;
        a.vault_key = vault_key(KIND_SMTP, a.email);
        a.name = "Biuro Firmy";
        a.host = "localhost";
        a.login = SENDER;
        a.port = smtp_port();
        a.security = SMTP_SSL_TLS;
        a.imap_host = "localhost";
        a.imap_security = imap_security;
        a.imap_port = imap_port(imap_security == SMTP_SSL_TLS ? "tls" : "starttls");
        return a;
    }

    // Every folder of `user`'s mailbox: each message's UID, flags and hash, read without
    // changing anything.
    QJsonObject snapshot(const QString& user = SENDER) const {
        HostProcess tool;
        tool.start(PYTHON, tool_args("snapshot", user));
        if (!tool.waitForFinished(60'000) || tool.exitCode() != 0)
            throw std::runtime_error("imap_tool.py snapshot failed: " +
                                     tool.readAllStandardError().toStdString());
        return QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    }
    int count(const QString& folder, const QString& user = SENDER) const {
        return static_cast<int>(snapshot(user)[folder].toArray().size());
    }
    // Waits until `folder` holds at least `n` messages (Postfix delivers in its own time).
    bool wait_for(const QString& folder, int n, const QString& user = SENDER) const {
        for (int i = 0; i < 100; ++i) {
            if (count(folder, user) >= n)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    // Puts `message` into `folder` of `user` as received mail, `times` times.
    void append(const QString& folder, const QByteArray& message, int times = 1,
                const QString& user = SENDER) const {
        append_all(folder, {message}, times, user);
    }
    void append_all(const QString& folder, const QList<QByteArray>& messages, int times = 1,
                    const QString& user = SENDER) const {
        QTemporaryDir files;
        QStringList args = tool_args("append", user)
                           << "--folder" << folder << "--count" << QString::number(times);
        for (qsizetype i = 0; i < messages.size(); ++i) {
            QFile file(files.filePath(QString::number(i) + ".eml"));
            if (!file.open(QIODevice::WriteOnly) || file.write(messages[i]) != messages[i].size())
                throw std::runtime_error("cannot write a temporary message");
            args << "--file" << file.fileName();
        }
        HostProcess tool;
        tool.start(PYTHON, args);
        if (!tool.waitForFinished(600'000) || tool.exitCode() != 0)
            throw std::runtime_error("imap_tool.py append failed: " +
                                     tool.readAllStandardError().toStdString());
    }

  private:
    MailboxServer() {
        if (imap_port() <= 0)
            throw std::runtime_error("postfix_peer.py printed no IMAP port");
    }

    QStringList tool_args(const char* command, const QString& user) const {
        return {peer_script("imap_tool.py"),
                command,
                "--port",
                QString::number(imap_port()),
                "--ca",
                TestCertificates::get().trusted("ca.pem"),
                "--user",
                user,
                "--password",
                QString::fromUtf8(PASSWORD)};
    }

    PostfixPeer peer_{QString::fromUtf8(PASSWORD), {"--mailboxes"}};
};

}  // namespace tellvane::testing
