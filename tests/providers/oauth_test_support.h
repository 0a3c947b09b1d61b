#pragma once

// What the sign-in tests share. ScriptedBrowser is a stand-in for the user's browser in sign-in
// tests: it takes the authorization address the program opens, and "comes back" to the loopback
// listener with requests the test scripts, over real TCP connections to 127.0.0.1, on a thread of
// its own while the sign-in waits.
//
//     ScriptedBrowser browser({"/favicon.ico", "/?code=c&state={state}"});
//     oauth.login(flag) with options.open_browser = browser.opener();
//     browser.finish();  browser.responses()[1].status == 200

#include "providers/oauth_flow.h"
#include "testsupport/qt_print.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tellvane::testing {

struct RawResponse {
    int status = 0;  // 0: no answer at all
    QByteArray head;
    QByteArray body;

    // The first header of that name, ignoring case; empty when absent.
    QByteArray header(const QByteArray& name) const {
        const QList<QByteArray> lines = head.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

enum class Loopback { ipv4, ipv6 };

// A TCP connection to 127.0.0.1 or [::1] on `port`, open as long as it lives; empty when it
// could not be made.
inline std::unique_ptr<QTcpSocket> connect_loopback(quint16 port,
                                                    Loopback loopback = Loopback::ipv4,
                                                    int patience_ms = 10'000) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->connectToHost(QHostAddress(loopback == Loopback::ipv6 ? QHostAddress::LocalHostIPv6
                                                                  : QHostAddress::LocalHost),
                          port);
    if (!socket->waitForConnected(patience_ms))
        return nullptr;
    return socket;
}

// Sends `request` as it is to the loopback address on `port` and reads until the server
// closes.
inline RawResponse http_exchange(quint16 port, const QByteArray& request,
                                 std::chrono::milliseconds patience = std::chrono::seconds(10),
                                 Loopback loopback = Loopback::ipv4) {
    RawResponse response;
    const int wait = static_cast<int>(patience.count());
    const std::unique_ptr<QTcpSocket> socket = connect_loopback(port, loopback, wait);
    if (!socket)
        return response;
    socket->write(request);
    while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(wait)) {
    }
    QByteArray received;
    while (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(wait))
        received += socket->readAll();
    received += socket->readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return response;
    response.head = received.left(end);
    response.body = received.mid(end + 4);
    const QList<QByteArray> status_line =
        response.head.left(response.head.indexOf("\r\n")).split(' ');
    if (status_line.size() >= 2)
        response.status = status_line[1].toInt();
    return response;
}

// The fields of a form-encoded text ("a=1&b=x+y") in their order, decoded.
inline std::vector<std::pair<QString, QString>> form_pairs(const QByteArray& text) {
    std::vector<std::pair<QString, QString>> pairs;
    for (const QByteArray& piece : text.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype equals = piece.indexOf('=');
        auto decode = [](QByteArray part) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' ')));
        };
        pairs.emplace_back(decode(piece.left(equals < 0 ? piece.size() : equals)),
                           equals < 0 ? QString() : decode(piece.mid(equals + 1)));
    }
    return pairs;
}

inline QString form_value(const QByteArray& text, const QString& name) {
    for (const auto& [key, value] : form_pairs(text))
        if (key == name)
            return value;
    return {};
}

inline QByteArray get_request(const QByteArray& target, quint16 port) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nUser-Agent: test\r\nAccept: text/html\r\n\r\n";
}

class ScriptedBrowser {
  public:
    // Request targets sent in order, one connection each; "{state}" becomes the state of the
    // authorization address. `after` runs on the browser's thread once all were answered.
    explicit ScriptedBrowser(std::vector<QByteArray> targets, std::function<void()> after = {},
                             bool opens = true)
        : targets_(std::move(targets)), after_(std::move(after)), opens_(opens) {}
    ~ScriptedBrowser() { finish(); }
    ScriptedBrowser(const ScriptedBrowser&) = delete;
    ScriptedBrowser& operator=(const ScriptedBrowser&) = delete;

    BrowserOpener opener() {
        return [this](const QString& url) {
            ++opened_;
            url_ = url;
            if (!opens_)
                return false;
            const QByteArray query = url.toUtf8().mid(url.indexOf('?') + 1);
            const QByteArray state = form_value(query, "state").toUtf8();
            const quint16 port =
                static_cast<quint16>(QUrl(form_value(query, "redirect_uri")).port());
            thread_ = std::thread([this, state, port] {
                for (QByteArray target : targets_) {
                    target.replace("{state}", state);
                    const RawResponse response = http_exchange(port, get_request(target, port));
                    std::lock_guard lock(mutex_);
                    responses_.push_back(response);
                }
                if (after_)
                    after_();
            });
            return true;
        };
    }

    // Waits until every scripted request was answered (or refused).
    void finish() {
        if (thread_.joinable())
            thread_.join();
    }

    int opened() const { return opened_; }
    const QString& url() const { return url_; }
    // The authorization address's query parameters, in order.
    std::vector<std::pair<QString, QString>> query() const {
        return form_pairs(url_.toUtf8().mid(url_.indexOf('?') + 1));
    }
    QString param(const QString& name) const {
        return form_value(url_.toUtf8().mid(url_.indexOf('?') + 1), name);
    }
    std::vector<RawResponse> responses() {
        std::lock_guard lock(mutex_);
        return responses_;
    }

  private:
    std::vector<QByteArray> targets_;
    std::function<void()> after_;
    bool opens_;
    std::atomic<int> opened_{0};
    QString url_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<RawResponse> responses_;
};

}  // namespace tellvane::testing
