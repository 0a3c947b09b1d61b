#include "providers/oauth_listener.h"

#include "core/errors.h"
#include "providers/oauth_callback_page.h"

#include <openssl/crypto.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace tellvane {

namespace {

bool is_tchar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool is_field_value_byte(uchar c) {
    return c == '\t' || (c >= 0x20 && c != 0x7f);  // obs-text (0x80 and above) included
}

bool is_target_byte(uchar c) {
    return c > 0x20 && c < 0x7f && c != '#';  // a fragment is never sent by a browser
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One form-encoded component; nothing when a percent escape is broken.
std::optional<QByteArray> form_decode(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // A percent sign needs two more characters: for "%4" the test is 0 + 2 >= 2 and the
            // text is refused, while "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// An empty `expected` matches nothing, so a caller without a state cannot let every request
// through. The sizes must be equal before CRYPTO_memcmp, which reads the same number of bytes from
// both sides.
bool same_state(QByteArrayView given, QByteArrayView expected) {
    // The length of a state is no secret (it is always 43); its content is.
    return !expected.isEmpty() && given.size() == expected.size() &&
           CRYPTO_memcmp(given.data(), expected.data(), static_cast<size_t>(given.size())) == 0;
}

std::vector<QByteArrayView> split_lines(QByteArrayView head) {
    std::vector<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < head.size()) {
        const qsizetype end = head.indexOf(QByteArrayView("\r\n"), start);
        if (end < 0) {
            lines.push_back(head.sliced(start));
            break;
        }
        lines.push_back(head.sliced(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Judges one header line and notes in `has_body` whether it announces a body; a Content-Length of
// zero, in any spelling, does not. The flag is only ever set, never cleared, so one variable can
// gather the result over all lines.
bool is_header_line(QByteArrayView line, bool* has_body) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    const QByteArrayView name = line.first(colon);
    for (const char c : name)
        if (!is_tchar(c))
            return false;
    const QByteArrayView value = line.sliced(colon + 1).trimmed();
    for (const char c : value)
        if (!is_field_value_byte(static_cast<uchar>(c)))
            return false;
    if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
        *has_body = true;
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        if (value.isEmpty())
            return false;
        for (const char c : value) {
            if (c < '0' || c > '9')
                return false;
            if (c != '0')
                *has_body = true;
        }
    }
    return true;
}

// The request target, when the head is a well-formed GET without a body.
std::optional<QByteArrayView> get_target(QByteArrayView head) {
    if (!head.endsWith("\r\n\r\n") || head.size() > MAX_CALLBACK_REQUEST_BYTES)
        return std::nullopt;
    // Takes off the end of the last line and the empty line, 4 bytes in all. The first entry is
    // the request line, which is why the count below leaves one out: 101 entries are accepted, 102
    // are not.
    const auto lines = split_lines(head.chopped(4));
    if (lines.empty() || static_cast<int>(lines.size()) - 1 > MAX_CALLBACK_HEADER_LINES)
        return std::nullopt;
    for (const QByteArrayView line : lines)
        if (line.contains('\r') || line.contains('\n'))
            return std::nullopt;

    // Exactly two spaces are allowed. In "GET /?a=1 HTTP/1.1" they stand at 3 and 9, so the target
    // starts at 4 and is 9 - 3 - 1 = 5 characters long.
    const QByteArrayView request_line = lines.front();
    const qsizetype first = request_line.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : request_line.indexOf(' ', first + 1);
    if (first < 0 || second < 0 || request_line.indexOf(' ', second + 1) >= 0)
        return std::nullopt;
    const QByteArrayView method = request_line.first(first);
    const QByteArrayView target = request_line.sliced(first + 1, second - first - 1);
    const QByteArrayView version = request_line.sliced(second + 1);
    if (method != "GET" || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return std::nullopt;
    if (target.isEmpty() || target.front() != '/')
        return std::nullopt;
    for (const char c : target)
        if (!is_target_byte(static_cast<uchar>(c)))
            return std::nullopt;

    bool has_body = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        // A line that begins with white space would continue the previous one (obs-fold).
        if (line.isEmpty() || line.front() == ' ' || line.front() == '\t' ||
            !is_header_line(line, &has_body))
            return std::nullopt;
    }
    if (has_body)
        return std::nullopt;
    return target;
}

}  // namespace

// Looks for a line end followed at once by another and counts both in. "GET / HTTP/1.1" with two
// CR LF after it has its first LF at 15, so the length is 15 + 3 = 18.
std::optional<qsizetype> request_head_length(QByteArrayView bytes) {
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', end + 1)) {
        const QByteArrayView rest = bytes.sliced(end + 1);
        if (rest.startsWith('\n'))
            return end + 2;
        if (rest.startsWith("\r\n"))
            return end + 3;
    }
    return std::nullopt;
}

OAuthCallback parse_oauth_callback(QByteArrayView head, QByteArrayView state) {
    const OAuthCallback invalid;
    const auto target = get_target(head);
    if (!target)
        return invalid;
    const qsizetype question = target->indexOf('?');
    const QByteArrayView path = question < 0 ? *target : target->first(question);
    if (path != "/")
        return invalid;

    int states = 0;
    bool state_matches = false;
    int codes = 0;
    QByteArray code;
    const QByteArrayView query = question < 0 ? QByteArrayView() : target->sliced(question + 1);
    qsizetype start = 0;
    // The last pair ends at the query's size, which puts `start` one past it and ends the loop. In
    // "state=S&code=X" (14 characters) the pairs begin at 0 and 8, and `start` finishes at 15.
    while (start <= query.size() && !query.isEmpty()) {
        qsizetype end = query.indexOf('&', start);
        if (end < 0)
            end = query.size();
        const QByteArrayView pair = query.sliced(start, end - start);
        start = end + 1;
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        // Names are decoded before they are compared, so an escaped spelling of "state" counts as
        // one more. Splitting at the first equals sign leaves later ones in the value.
        const auto name = form_decode(equals < 0 ? pair : pair.first(equals));
        const auto value = form_decode(equals < 0 ? QByteArrayView() : pair.sliced(equals + 1));
        if (!name || !value)
            return invalid;
        if (value->isEmpty())
            continue;
        if (*name == "state") {
            ++states;
            state_matches = same_state(*value, state);
        } else if (*name == "code") {
            ++codes;
            code = *value;
        }
    }
    // `state_matches` speaks of the last state seen, so it means something only together with a
    // count of one. The state is judged before the code: a request without the right one cannot
    // even report a refusal and so end the wait.
    if (states != 1 || !state_matches)
        return invalid;
    if (codes != 1)
        return {OAuthCallback::Verdict::refusal, {}};
    return {OAuthCallback::Verdict::code, QString::fromUtf8(code)};
}

// Owns one accepted socket. `started` is never reset, so both the time to deliver a request and
// the time to take the answer count from the moment of acceptance.
struct OAuthListener::Connection {
    std::unique_ptr<QTcpSocket> socket;
    QByteArray received;
    Clock::time_point started;
    bool answered = false;
};

namespace {

// Qt's sockets need an event dispatcher on their thread, and a sign-in runs on a plain job
// thread that has none until an event loop asks for one.
void ensure_event_dispatcher() {
    if (QAbstractEventDispatcher::instance() == nullptr && QCoreApplication::instance() != nullptr)
        QEventLoop make_dispatcher;
}

// Time for one blocking wait, held between 1 and WAIT_STEP: 350 ms left gives 100, 40 gives 40,
// and a deadline already passed gives 1. A negative value must not get through, because Qt's
// waiting calls read -1 as no time limit.
int step_ms(OAuthListener::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - OAuthListener::Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
        left.count(), 1, OAuthListener::WAIT_STEP.count()));
}

// Queues the answer; the socket closes by itself once it has been written.
void respond(QTcpSocket& socket, const QByteArray& status, const QByteArray& content_type,
             const QByteArray& body) {
    QByteArray answer = "HTTP/1.1 " + status + "\r\n";
    answer += "Content-Type: " + content_type + "\r\n";
    answer += "Cache-Control: no-store\r\n";
    answer += "X-Content-Type-Options: nosniff\r\n";
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    answer += body;
    socket.write(answer);
    // Unread input would make the close a reset, which can cost the browser our answer.
    socket.readAll();
    socket.disconnectFromHost();
}

void refuse(QTcpSocket& socket) {
    respond(socket, "400 Invalid OAuth state", "text/plain; charset=utf-8", "Invalid OAuth state");
}

// A failed listen is not reported here: the caller has to ask isListening(). Without NoProxy, an
// application-wide proxy would apply to the server as well.
std::unique_ptr<QTcpServer> loopback_server(const QHostAddress& address, quint16 port) {
    auto server = std::make_unique<QTcpServer>();
    server->setProxy(QNetworkProxy::NoProxy);
    server->listen(address, port);
    return server;
}

// The errors of a system without an IPv6 loopback address, where no other program can take
// [::1] either.
bool no_ipv6_loopback(QAbstractSocket::SocketError error) {
    return error == QAbstractSocket::UnsupportedSocketOperationError ||
           error == QAbstractSocket::SocketAddressNotAvailableError;
}

constexpr int PORT_ATTEMPTS = 20;

}  // namespace

OAuthListener::OAuthListener() {
    ensure_event_dispatcher();
    // Microsoft sends the browser to "localhost", which it may try as [::1] first: a program
    // holding [::1] on our port would receive the code, so both addresses must be ours.
    for (int attempt = 0; attempt < PORT_ATTEMPTS; ++attempt) {
        // Port 0 lets the system choose a free port, and IPv6 must then get the same number. When
        // it cannot, `ipv4` goes out of scope with this pass and releases its port.
        auto ipv4 = loopback_server(QHostAddress(QHostAddress::LocalHost), 0);
        if (!ipv4->isListening())
            break;
        auto ipv6 = loopback_server(QHostAddress(QHostAddress::LocalHostIPv6), ipv4->serverPort());
        if (!ipv6->isListening() && !no_ipv6_loopback(ipv6->serverError()))
            continue;  // taken there, or refused for a reason we cannot judge: another port
        servers_.push_back(std::move(ipv4));
        if (ipv6->isListening())
            servers_.push_back(std::move(ipv6));
        return;
    }
    throw ValidationError(LISTENER_UNAVAILABLE_MESSAGE);
}

OAuthListener::~OAuthListener() {
    close();
}

quint16 OAuthListener::port() const {
    return servers_.empty() ? 0 : servers_.front()->serverPort();
}

void OAuthListener::drop_connections() {
    for (auto& connection : connections_)
        connection->socket->abort();
    connections_.clear();
}

void OAuthListener::close() {
    drop_connections();
    for (auto& server : servers_)
        server->close();
    servers_.clear();
}

void OAuthListener::accept_pending(const std::function<void(QTcpSocket&)>& watch) {
    for (auto& server : servers_) {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            // Makes room before adding, so the number never passes MAX_CONNECTIONS. New
            // connections go to the back, hence the front is the oldest.
            if (connections_.size() >= MAX_CONNECTIONS) {
                connections_.front()->socket->abort();
                connections_.erase(connections_.begin());
            }
            // Qt makes the server the parent of the socket. Clearing that leaves the Connection as
            // sole owner; otherwise both would delete it.
            socket->setParent(nullptr);
            socket->setReadBufferSize(MAX_CALLBACK_REQUEST_BYTES + 1);
            connections_.push_back(std::unique_ptr<Connection>(
                new Connection{std::unique_ptr<QTcpSocket>(socket), {}, Clock::now()}));
            watch(*socket);
        }
    }
}

std::optional<OAuthCallback> OAuthListener::wait(const QByteArray& state,
                                                 const QString& provider_name,
                                                 const std::atomic<bool>& cancelled,
                                                 Clock::time_point deadline) {
    if (servers_.empty())
        return std::nullopt;
    QEventLoop loop;
    std::optional<OAuthCallback> result;
    Connection* winner = nullptr;

    // Runs from the loop itself, never from inside a socket's own signal (those reach it
    // queued), because a socket may be deleted on the way.
    std::function<void()> pump;
    const auto watch = [&](QTcpSocket& socket) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &loop, pump, Qt::QueuedConnection);
        QObject::connect(&socket, &QTcpSocket::disconnected, &loop, pump, Qt::QueuedConnection);
    };
    pump = [&] {
        if (result)
            return;
        accept_pending(watch);
        const auto now = Clock::now();
        for (auto& connection : connections_) {
            QTcpSocket& socket = *connection->socket;
            // Reset by its peer, a socket is closed at once: nothing more to read or to answer,
            // and it goes with the other closed ones below.
            if (!socket.isOpen())
                continue;
            if (connection->answered) {
                socket.readAll();
                continue;
            }
            if (const auto callback = serve(*connection, state, provider_name)) {
                connection->answered = true;
                if (callback->verdict != OAuthCallback::Verdict::invalid) {
                    result = callback;
                    winner = connection.get();
                    loop.quit();
                    return;
                }
            } else if (now - connection->started > CONNECTION_BUDGET) {
                // A request that never ended is malformed too; a connection that said nothing
                // has no request to answer.
                connection->answered = true;
                if (connection->received.isEmpty())
                    socket.abort();
                else
                    refuse(socket);
            }
        }
        // Answered ones go once closed; one that does not take its answer goes after a second
        // budget.
        std::erase_if(connections_, [&](const std::unique_ptr<Connection>& connection) {
            QTcpSocket& socket = *connection->socket;
            if (socket.state() == QAbstractSocket::UnconnectedState)
                return true;
            if (now - connection->started <= 2 * CONNECTION_BUDGET)
                return false;
            socket.abort();
            return true;
        });
        if (cancelled.load() || now >= deadline)
            loop.quit();
    };
    for (auto& server : servers_)
        QObject::connect(server.get(), &QTcpServer::newConnection, &loop, pump,
                         Qt::QueuedConnection);
    QTimer tick;
    tick.setInterval(WAIT_STEP);
    QObject::connect(&tick, &QTimer::timeout, &loop, pump);
    tick.start();
    QMetaObject::invokeMethod(&loop, pump, Qt::QueuedConnection);
    loop.exec();

    if (winner != nullptr) {
        // The browser shows our page only once it has all of it.
        QTcpSocket& socket = *winner->socket;
        const auto until = Clock::now() + CONNECTION_BUDGET;
        while (socket.bytesToWrite() > 0 && socket.state() != QAbstractSocket::UnconnectedState &&
               Clock::now() < until)
            socket.waitForBytesWritten(step_ms(until));
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(static_cast<int>(WAIT_STEP.count()));
    }
    drop_connections();
    return result;
}

// Answers the connection once its request is complete (or too long) and says what it was;
// nothing while the request is still arriving.
std::optional<OAuthCallback> OAuthListener::serve(Connection& connection, const QByteArray& state,
                                                  const QString& provider_name) {
    QTcpSocket& socket = *connection.socket;
    // Reads at most one byte past the limit: with 8192 bytes and no end of the head the request is
    // still awaited, with 8193 it falls through to the refusal.
    const qsizetype room = MAX_CALLBACK_REQUEST_BYTES + 1 - connection.received.size();
    if (room > 0)
        connection.received += socket.read(room);
    const auto length = request_head_length(connection.received);
    if (!length && connection.received.size() <= MAX_CALLBACK_REQUEST_BYTES)
        return std::nullopt;

    OAuthCallback callback;
    if (length && *length <= MAX_CALLBACK_REQUEST_BYTES)
        callback = parse_oauth_callback(QByteArrayView(connection.received).first(*length), state);
    if (callback.verdict == OAuthCallback::Verdict::invalid) {
        refuse(socket);
    } else {
        const bool accepted = callback.verdict == OAuthCallback::Verdict::code;
        respond(socket, "200 OK", "text/html; charset=utf-8",
                oauth_callback_page(provider_name, accepted));
    }
    return callback;
}

}  // namespace tellvane
