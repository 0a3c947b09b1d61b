#pragma once

#include "core/fields.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>

namespace tellvane {

// 2 MiB: far above any answer the mail APIs give, far below what could hurt.
inline constexpr std::size_t MAX_RESPONSE_BYTES = 2'097'152;
inline constexpr std::size_t MAX_ERROR_BODY_BYTES = 65'536;

// The slowest upload of a request's body that is still waited for, in bytes a second.
inline constexpr std::size_t MIN_UPLOAD_RATE = 16 * 1024;

struct HttpLimits {
    std::chrono::milliseconds connect_timeout{25'000};
    // How long the exchange may go without a byte moving in either direction.
    std::chrono::milliseconds read_timeout{25'000};
    std::size_t max_body = MAX_RESPONSE_BYTES;
};

// How long the whole exchange may take, however the server paces its bytes: both time-outs,
// and a second for every MIN_UPLOAD_RATE bytes of a request body of `body` bytes.
std::chrono::milliseconds total_timeout(const HttpLimits& limits, std::size_t body);

struct HttpRequest {
    QString url;  // https only, redirects included
    QByteArray method = "GET";
    Fields headers;   // sent in this order
    QByteArray body;  // sent for any method but GET
    HttpLimits limits;
    // False when the caller decides a success by the status and headers alone: the exchange then
    // ends once they are in, so no size or pace of the body can turn an answer into a failure.
    // A refusal's body is still read, up to MAX_ERROR_BODY_BYTES and as far as it comes, for
    // the server's words.
    bool read_body = true;
};

struct HttpResponse {
    int status = 0;
    Fields headers;  // of the final answer after redirects, names as the server wrote them
    QByteArray body;

    // The first header of that name, ignoring ASCII case; empty when absent.
    QString header(const QString& name) const;
};

// One HTTPS exchange over a fresh connection. The certificate and the host name are always
// verified, against the system's roots or the files named by SSL_CERT_FILE / SSL_CERT_DIR;
// redirects are followed to https addresses only. Any status is returned as it is. The
// exchange ends at its total time-out, and within a tenth of a second of a stop request of
// the thread's CancellationScope (a network failure either way).
//
// Throws HttpNetworkFailure when no answer could be had, HttpFormatFailure when the body
// exceeds `limits.max_body` (a cut answer is never handed on as if it were whole), and
// HttpHeaderFailure, before connecting, when a header name is not an HTTP token or a value
// holds anything but visible ASCII, spaces and tabs.
HttpResponse https_request(const HttpRequest& request);

// Whether `text` can stand for itself in a header, as an access token or an API key does:
// not empty, visible ASCII only, no white space. Values from outside are checked with this
// before they are used, so that the refusal can say whose value it was.
bool is_token_text(QStringView text);

}  // namespace tellvane
