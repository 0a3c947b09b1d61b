#pragma once

// Real SMTP servers for the transport's tests, all on 127.0.0.1 with a throw-away CA that the
// test process trusts through SSL_CERT_FILE (our TLS code keeps full verification on).

#include "core/json.h"
#include "providers/account.h"
#include "testsupport/host_process.h"
#include "testsupport/qt_print.h"
#include "testsupport/temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tellvane::testing {

inline const char* PYTHON = "/usr/bin/python3";  // the system one: aiosmtpd is a Debian package

inline QString peer_script(const QString& name) {
    return source_dir() + "/tests/peers/" + name;
}

inline void run_or_throw(const QString& program, const QStringList& args) {
    HostProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60'000) || process.exitCode() != 0) {
        throw std::runtime_error("test fixture failed: " + program.toStdString() + " " +
                                 process.readAllStandardError().toStdString());
    }
}

// Two CAs: `trusted` signs the usual server certificate (localhost, 127.0.0.1), one for
// another host name and one for 127.0.0.1 that expired yesterday; `stranger` signs a
// certificate the test process does not trust.
class TestCertificates {
  public:
    static const TestCertificates& get() {
        static TestCertificates instance;
        return instance;
    }

    QString trusted(const QString& file) const { return dir_.filePath("trusted/" + file); }
    QString stranger(const QString& file) const { return dir_.filePath("stranger/" + file); }

    // Points OpenSSL at the trusted CA alone for this process.
    static void trust() {
        qputenv("SSL_CERT_FILE", get().trusted("ca.pem").toUtf8());
        qunsetenv("SSL_CERT_DIR");
    }

  private:
    TestCertificates() {
        const QString make_ca = peer_script("make_test_ca.sh");
        run_or_throw("bash", {make_ca, dir_.filePath("trusted")});
        run_or_throw("bash", {make_ca, dir_.filePath("stranger")});
        run_or_throw("bash", {peer_script("make_host_cert.sh"), dir_.filePath("trusted"),
                              "mail.other.test", dir_.filePath("trusted/other")});
        run_or_throw("bash", {peer_script("make_host_cert.sh"), dir_.filePath("trusted"),
                              "127.0.0.1", dir_.filePath("trusted/expired"), "expired"});
    }

    QTemporaryDir dir_;
};

// A peer process started for one test, killed when the test ends. The peer prints {"port": N}
// once it listens.
class Peer {
  public:
    Peer(const QString& script, const QStringList& args) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(PYTHON, QStringList{peer_script(script)} + args);
        if (!process_.waitForStarted(10'000)) {
            throw std::runtime_error("cannot start " + script.toStdString());
        }
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(15'000)) {
                throw std::runtime_error("peer " + script.toStdString() +
                                         " did not start listening");
            }
        }
        port_ = QJsonDocument::fromJson(process_.readLine()).object().value("port").toInt();
        if (port_ <= 0) {
            throw std::runtime_error("peer " + script.toStdString() + " printed no port");
        }
    }
    ~Peer() {
        process_.kill();
        process_.waitForFinished(5'000);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return port_; }

  private:
    HostProcess process_;
    int port_ = 0;
};

// aiosmtpd with AUTH required; every message it accepted is read back from its spool.
class SmtpServer {
  public:
    static constexpr const char* USER = "nadawca@firma.test";
    static constexpr const char* PASSWORD = "hasło-aplikacji 1";

    // `size_limit`: the SIZE to announce, 0 for none; unset, aiosmtpd's own.
    SmtpServer(const QString& security, const QString& mechanisms = "PLAIN,LOGIN",
               std::optional<qint64> size_limit = std::nullopt) {
        const auto& certs = TestCertificates::get();
        QStringList args{"--security",   security,
                         "--cert",       certs.trusted("server.pem"),
                         "--key",        certs.trusted("server.key"),
                         "--user",       USER,
                         "--password",   PASSWORD,
                         "--spool",      spool_.path(),
                         "--mechanisms", mechanisms};
        if (size_limit)
            args << "--size-limit" << QString::number(*size_limit);
        peer_ = std::make_unique<Peer>("smtp_peer.py", args);
    }

    int port() const { return peer_->port(); }
    QString file(const QString& name) const { return spool_.filePath(name); }
    QStringList events() const { return read_text("events.log").split('\n', Qt::SkipEmptyParts); }
    // Once the peer has seen `count` connections end, everything they sent has been logged.
    bool wait_for_disconnects(int count) const {
        for (int i = 0; i < 100 && events().count("disconnect") < count; ++i) {
            QThread::msleep(50);
        }
        return events().count("disconnect") >= count;
    }
    int message_count() const {
        return static_cast<int>(QDir(spool_.path()).entryList({"*.eml"}).size());
    }
    // What Python's email package read back from message n (1-based).
    QJsonObject summary(int n) const {
        return QJsonDocument::fromJson(read_text(QString::number(n) + ".json").toUtf8()).object();
    }
    QByteArray raw(int n) const {
        QFile f(file(QString::number(n) + ".eml"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray{};
    }

  private:
    QString read_text(const QString& name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString{};
    }

    QTemporaryDir spool_;
    std::unique_ptr<Peer> peer_;
};

// Starts the scripted fault peer `name` (smtp_fault_peer.py, imap_fault_peer.py) playing
// `script` and logging into `log`, with the usual trusted certificate unless given one.
inline std::unique_ptr<Peer> fault_peer(const QString& name, const QJsonObject& script,
                                        const QString& log, const QString& cert,
                                        const QString& key) {
    const auto& certs = TestCertificates::get();
    return std::make_unique<Peer>(
        name,
        QStringList{"--script",
                    QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)),
                    "--log", log, "--cert", cert.isEmpty() ? certs.trusted("server.pem") : cert,
                    "--key", key.isEmpty() ? certs.trusted("server.key") : key});
}

// The scripted fault peer (smtp_fault_peer.py); `script` is its JSON script.
class FaultServer {
  public:
    explicit FaultServer(const QJsonObject& script, const QString& cert = {},
                         const QString& key = {}) {
        peer_ = fault_peer("smtp_fault_peer.py", script, log_.filePath("log"), cert, key);
    }

    int port() const { return peer_->port(); }
    // True once the connection has ended ("eof" from the client, "closed" by the script), so
    // nothing the client sent is still unlogged.
    bool wait_for_end() const {
        for (int i = 0; i < 100; ++i) {
            const QStringList lines = log();
            if (lines.contains("eof") || lines.contains("closed")) {
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }
    QStringList log() const {
        QFile f(log_.filePath("log"));
        return f.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList{};
    }
    // The last content as received, with a script that sets "log_content".
    QByteArray content() const {
        QFile f(log_.filePath("log.content"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray{};
    }

  private:
    QTemporaryDir log_;
    std::unique_ptr<Peer> peer_;
};

// The account that sends as nadawca@firma.test through 127.0.0.1:`port` (a FaultServer's),
// its password in the vault under its own key.
inline Account fault_account(int port, const QString& security = SMTP_SSL_TLS) {
    Account account;
    account.kind = KIND_SMTP;
    account.email = QStringLiteral("nadawca@firma.test");
    account.vault_key = vault_key(KIND_SMTP, account.email);
    account.host = QStringLiteral("127.0.0.1");
    account.login = account.email;
    account.port = port;
    account.security = security;
    return account;
}

// The mailbox the worker sends through to a FaultServer on `port`: jan@firma.pl over SSL/TLS,
// its password in the vault under "smtp:jan".
inline Json fault_mailbox(int port) {
    return {{"kind", "smtp"},
            {"email", "jan@firma.pl"},
            {"vault_key", "smtp:jan"},
            {"host", "127.0.0.1"},
            {"port", port},
            {"security", "SSL/TLS"},
            {"login", "jan@firma.pl"}};
}

// postfix_peer.py in a folder of its own, with the test certificate, `password` and `options`;
// `info` is what it printed once Postfix and Dovecot were ready. Stopped through its standard
// input (the peer stops Postfix and Dovecot, then itself) when it goes.
class PostfixPeer {
  public:
    PostfixPeer(const QString& password, const QStringList& options) {
        const auto& certs = TestCertificates::get();
        const QStringList args = QStringList{peer_script("postfix_peer.py"),
                                             "--dir",
                                             dir_.path(),
                                             "--cert",
                                             certs.trusted("server.pem"),
                                             "--key",
                                             certs.trusted("server.key"),
                                             "--password",
                                             password} +
                                 options;
        // The peer picks free ports and then lets its servers bind them, so a test starting
        // beside it can take one in between; a second start picks others. A peer that is still
        // running but silent is not started again.
        for (int attempt = 1;; ++attempt) {
            process_ = std::make_unique<HostProcess>();
            process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process_->start(PYTHON, args);
            if (!process_->waitForStarted(10'000)) {
                throw std::runtime_error("cannot start postfix_peer.py");
            }
            while (!process_->canReadLine() && process_->waitForReadyRead(60'000)) {
            }
            if (process_->canReadLine())
                break;
            process_->waitForFinished(5'000);
            if (attempt == 2 || process_->state() != QProcess::NotRunning) {
                throw std::runtime_error(
                    "Postfix and Dovecot did not start (see the peer's output above)");
            }
        }
        info = QJsonDocument::fromJson(process_->readLine()).object();
    }
    ~PostfixPeer() {
        process_->closeWriteChannel();
        if (!process_->waitForFinished(20'000)) {
            process_->kill();
            process_->waitForFinished(5'000);
        }
    }
    PostfixPeer(const PostfixPeer&) = delete;
    PostfixPeer& operator=(const PostfixPeer&) = delete;

    QJsonObject info;

  private:
    QTemporaryDir dir_;
    std::unique_ptr<HostProcess> process_;
};

// Debian's Postfix with Dovecot SASL, configured by postfix_peer.py into a folder of its own:
// one instance per test program, started on first use and stopped (through the peer's standard
// input, so the peer can stop both servers) when the program ends.
class PostfixServer {
  public:
    static constexpr const char* LOGIN = "nadawca@firma.test";
    static constexpr const char* OTHER_LOGIN = "inny@firma.test";  // may send as itself only
    static constexpr const char* PASSWORD = "hasło-aplikacji-1";
    static constexpr int SIZE_LIMIT = 200'000;

    static PostfixServer& get() {
        static PostfixServer instance;
        return instance;
    }

    // "starttls", "tls", "tls_7bit" (no 8BITMIME) or "tls_early" (sender judged at MAIL FROM).
    int port(const char* name) const { return peer_.info["ports"].toObject()[name].toInt(); }

    // How many messages have been delivered so far; they are numbered from 1.
    int delivered() const {
        return static_cast<int>(
            QDir(peer_.info["delivered"].toString()).entryList({"*.eml"}, QDir::Files).size());
    }
    // Waits until message n has been delivered (Postfix delivers after it has answered).
    bool wait_for_delivery(int n) const {
        for (int i = 0; i < 300 && delivered() < n; ++i) {
            QThread::msleep(50);
        }
        return delivered() >= n;
    }
    // Message n as delivered, without the Received header Postfix put on top.
    QByteArray message(int n) const {
        QByteArray raw =
            read(peer_.info["delivered"].toString() + "/" + QString::number(n) + ".eml");
        if (raw.startsWith("Received:")) {
            qsizetype end = raw.indexOf("\r\n");
            while (end >= 0 && end + 2 < raw.size() &&
                   (raw[end + 2] == ' ' || raw[end + 2] == '\t')) {
                end = raw.indexOf("\r\n", end + 2);
            }
            raw.remove(0, end < 0 ? raw.size() : end + 2);
        }
        return raw;
    }
    // Envelope of message n: mail_from, rcpt_tos and the MAIL FROM parameters Postfix passed on.
    QJsonObject envelope(int n) const {
        return QJsonDocument::fromJson(
                   read(peer_.info["delivered"].toString() + "/" + QString::number(n) + ".json"))
            .object();
    }
    // True once the slow content filter is holding the message for `recipient`.
    bool wait_until_holding(const QString& recipient) const {
        for (int i = 0; i < 300; ++i) {
            if (QString::fromUtf8(read(peer_.info["milter_log"].toString()))
                    .contains("holding " + recipient + "\n")) {
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }

  private:
    PostfixServer() {
        if (port("tls") <= 0) {
            throw std::runtime_error("postfix_peer.py printed no ports");
        }
    }

    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray{};
    }

    PostfixPeer peer_{QString::fromUtf8(PASSWORD), {"--size-limit", QString::number(SIZE_LIMIT)}};
};

}  // namespace tellvane::testing
