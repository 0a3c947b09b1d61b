#pragma once

// The local HTTPS peer (tests/peers/https_peer.py) that plays Google, Microsoft and SendGrid
// in the tests: started per test on 127.0.0.1 with a throw-away CA, it answers from a script
// of routes and records every request it got. The test process trusts the CA through
// SSL_CERT_FILE; certificate checks stay on.
//
//     HttpsPeer peer({{"routes", {{{"path", "/token"}, {"json", {{"access_token", "t"}}}}}}});
//     json_request(peer.url("/token"), Json{{"a", "b"}}, {}, true);
//     peer.requests()[0].body  // "a=b"

#include "core/json.h"
#include "providers/json_request.h"
#include "testsupport/host_process.h"
#include "testsupport/temp_home.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tellvane::testing {

// Certificates for the peer, made once per test process.
class HttpsCertificates {
  public:
    enum class Identity {
        trusted,     // localhost and 127.0.0.1, signed by the CA the process trusts
        untrusted,   // the same names, signed by a CA nobody trusts
        other_host,  // signed by the trusted CA, but for another host name only
        expired,     // signed by the trusted CA for 127.0.0.1, valid until yesterday
    };

    static const HttpsCertificates& get() {
        static HttpsCertificates instance;
        return instance;
    }

    // Makes this process (libcurl and OpenSSL alike) trust the test CA alone.
    static void trust() {
        qputenv("SSL_CERT_FILE", get().path("trusted/ca.pem").toUtf8());
        qunsetenv("SSL_CERT_DIR");
    }

    std::pair<QString, QString> chain_and_key(Identity identity) const {
        switch (identity) {
            case Identity::untrusted:
                return {path("stranger/server.pem"), path("stranger/server.key")};
            case Identity::other_host:
                return {path("trusted/other.pem"), path("trusted/other.key")};
            case Identity::expired:
                return {path("trusted/expired.pem"), path("trusted/expired.key")};
            case Identity::trusted:
                break;
        }
        return {path("trusted/server.pem"), path("trusted/server.key")};
    }

  private:
    HttpsCertificates() {
        if (!dir_.isValid())
            throw std::runtime_error("no temporary folder for the test certificates");
        const QString peers = source_dir() + "/tests/peers/";
        run({peers + "make_test_ca.sh", path("trusted")});
        run({peers + "make_test_ca.sh", path("stranger")});
        run({peers + "make_host_cert.sh", path("trusted"), "api.other.test",
             path("trusted/other")});
        run({peers + "make_host_cert.sh", path("trusted"), "127.0.0.1", path("trusted/expired"),
             "expired"});
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    static void run(const QStringList& args) {
        HostProcess process;
        process.start("bash", args);
        if (!process.waitForFinished(60'000) || process.exitCode() != 0)
            throw std::runtime_error("cannot make test certificates: " +
                                     process.readAllStandardError().toStdString());
    }

    QTemporaryDir dir_;
};

// One request as the peer received it.
struct PeerRequest {
    QString method;
    QString path;  // with its query
    std::vector<std::pair<QString, QString>> headers;
    QByteArray body;
    double at = 0;  // when it came, seconds since the epoch

    // The first header of that name, ignoring case; empty when absent.
    QString header(const QString& name) const {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    int header_count(const QString& name) const {
        int count = 0;
        for (const auto& [key, value] : headers)
            count += key.compare(name, Qt::CaseInsensitive) == 0;
        return count;
    }
    Json json() const { return Json::parse(body.toStdString()); }
};

class HttpsPeer {
  public:
    using Identity = HttpsCertificates::Identity;

    // `script` is the routes document described in https_peer.py.
    explicit HttpsPeer(const Json& script, Identity identity = Identity::trusted) {
        HttpsCertificates::trust();
        // A proxy from the environment must not carry test traffic off this machine.
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        const auto [chain, key] = HttpsCertificates::get().chain_and_key(identity);
        QFile routes(dir_.filePath("routes.json"));
        if (!routes.open(QIODevice::WriteOnly) ||
            routes.write(QByteArray::fromStdString(script.dump())) < 0)
            throw std::runtime_error("cannot write the peer's routes");
        routes.close();

        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(PYTHON,
                       {source_dir() + "/tests/peers/https_peer.py", "--routes", routes.fileName(),
                        "--log", log_path(), "--cert", chain, "--key", key});
        if (!process_.waitForStarted(10'000))
            throw std::runtime_error("cannot start the HTTPS peer with " + std::string(PYTHON));
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(15'000))
                throw std::runtime_error("the HTTPS peer did not start listening");
        port_ = Json::parse(process_.readLine().toStdString()).value("port", 0);
        if (port_ <= 0)
            throw std::runtime_error("the HTTPS peer printed no port");
    }
    ~HttpsPeer() {
        process_.kill();
        process_.waitForFinished(5'000);
    }
    HttpsPeer(const HttpsPeer&) = delete;
    HttpsPeer& operator=(const HttpsPeer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:PORT" + path: the base address to hand to the code under test.
    QString url(const QString& path = {}) const {
        return "https://127.0.0.1:" + QString::number(port_) + path;
    }

    // Changes the script while the peer runs (see https_peer.py): the routes of `more` answer
    // before the earlier ones, its mailboxes replace those served.
    void script_more(const Json& more) const { json_request(url("/_peer/script"), more); }

    // Every request received so far, in order.
    std::vector<PeerRequest> requests() const {
        std::vector<PeerRequest> result;
        QFile log(log_path());
        if (!log.open(QIODevice::ReadOnly))
            return result;
        while (!log.atEnd()) {
            const QByteArray line = log.readLine().trimmed();
            if (line.isEmpty())
                continue;
            const Json entry = Json::parse(line.toStdString());
            PeerRequest request;
            request.method = QString::fromStdString(entry.value("method", ""));
            request.path = QString::fromStdString(entry.value("path", ""));
            request.at = entry.value("at", 0.0);
            for (const auto& pair : entry["headers"])
                request.headers.emplace_back(QString::fromStdString(pair[0].get<std::string>()),
                                             QString::fromStdString(pair[1].get<std::string>()));
            if (entry.contains("body_base64"))
                request.body =
                    QByteArray::fromBase64(QByteArray::fromStdString(entry["body_base64"]));
            else
                request.body = QByteArray::fromStdString(entry.value("body", ""));
            result.push_back(std::move(request));
        }
        return result;
    }

    static constexpr const char* PYTHON = "/usr/bin/python3";

  private:
    QString log_path() const { return dir_.filePath("requests.jsonl"); }

    QTemporaryDir dir_;
    HostProcess process_;
    int port_ = 0;
};

}  // namespace tellvane::testing
