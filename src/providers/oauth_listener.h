#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tellvane {

// What one request to the sign-in listener amounts to.
struct OAuthCallback {
    enum class Verdict {
        invalid,  // not the browser coming back from this sign-in: answered 400, ignored
        code,     // the right state and exactly one authorization code
        refusal,  // the right state without one code: the user refused or cancelled
    };
    Verdict verdict = Verdict::invalid;
    QString code;  // for `code` only
};

// Bounds of what the listener takes from one connection; anything larger is refused.
inline constexpr qsizetype MAX_CALLBACK_REQUEST_BYTES = 8192;
inline constexpr int MAX_CALLBACK_HEADER_LINES = 100;

// Judges one complete request head (request line, header lines, the empty line, CR LF line
// ends throughout) against the sign-in's `state`. Strict: anything but a well-formed GET of
// "/" without a body, whose query decodes cleanly and holds exactly one "state" equal to
// `state` (compared in constant time), is invalid. A parameter with an empty value counts as
// absent. Pure, so it can be exercised with any bytes.
OAuthCallback parse_oauth_callback(QByteArrayView head, QByteArrayView state);

// Where the request head ends (just past the first empty line), or nothing while it is
// incomplete. A bare LF ends a line here as CR LF does, so that such a head is judged (and
// refused) instead of awaited.
std::optional<qsizetype> request_head_length(QByteArrayView bytes);

// The short-lived HTTP listener the browser is sent back to after a sign-in:
//
//   open on 127.0.0.1 and [::1], one free port → the browser goes to the provider's page →
//   the provider redirects it to http://127.0.0.1:PORT/?code=…&state=… (or localhost:PORT)
//   → `wait` answers it with the result page and hands back the code → the listener closes.
//
// Connections are served side by side on the calling thread, each with its own short budget,
// so idle or slow ones never hold up the browser's. Every other request (a site icon, a stale
// tab, a stranger guessing, anything malformed) gets 400 "Invalid OAuth state" and the wait
// goes on. Nothing is written to any log.
class OAuthListener {
  public:
    using Clock = std::chrono::steady_clock;

    // Throws ValidationError when no loopback port can be opened, or when another program
    // holds the IPv6 loopback address on every port tried: "localhost" may lead a browser
    // there, and the code must not go to anyone but us.
    OAuthListener();
    ~OAuthListener();
    OAuthListener(const OAuthListener&) = delete;
    OAuthListener& operator=(const OAuthListener&) = delete;

    quint16 port() const;

    // Serves requests until one carries `state`, `cancelled` is set or `deadline` passes,
    // looking at the flag and the clock at least every WAIT_STEP. The matching request is
    // answered with the result page for `provider_name` before this returns it; nothing is
    // returned when cancelled or out of time. Connections still open at the end are dropped.
    std::optional<OAuthCallback> wait(const QByteArray& state, const QString& provider_name,
                                      const std::atomic<bool>& cancelled,
                                      Clock::time_point deadline);

    // Releases the port; `wait` afterwards returns nothing at once.
    void close();

    static constexpr std::chrono::milliseconds WAIT_STEP{100};
    // How long one connection may take to deliver its request (and to take our answer); a
    // browser sends the whole request at once, so only a stalled or idle one ever reaches it.
    // An incomplete request is then answered with 400.
    static constexpr std::chrono::milliseconds CONNECTION_BUDGET{2000};
    // Connections open at once; beyond it the oldest is dropped, so a flood of idle
    // connections costs a bounded number of sockets and cannot shut the browser out.
    static constexpr std::size_t MAX_CONNECTIONS = 64;

  private:
    struct Connection;

    void accept_pending(const std::function<void(QTcpSocket&)>& watch);
    std::optional<OAuthCallback> serve(Connection& connection, const QByteArray& state,
                                       const QString& provider_name);
    void drop_connections();

    std::vector<std::unique_ptr<QTcpServer>> servers_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

inline constexpr const char* LISTENER_UNAVAILABLE_MESSAGE =
    "Nie udało się uruchomić lokalnego odbioru logowania. Spróbuj ponownie.";

}  // namespace tellvane
