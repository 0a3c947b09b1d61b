#pragma once

#include "core/fields.h"
#include "providers/peer_certificate.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string>

namespace tellvane {

// The three ways an HTTPS exchange fails. They are siblings, not a hierarchy, so a caller
// that maps them to its own messages cannot mistake one for another by the order of its
// catch clauses. The text is a technical detail for diagnosis, never shown to the user.

// The server answered, with a status that is not a success.
struct HttpStatusFailure : std::runtime_error {
    HttpStatusFailure(int status, QByteArray body, Fields headers = {})
        : std::runtime_error("HTTP status " + std::to_string(status)),
          status(status),
          body(std::move(body)),
          headers(std::move(headers)) {}

    int status;
    QByteArray body;  // at most the body cap; the caller's to ignore
    Fields headers;   // Retry-After and the like
};

// No usable answer: name resolution, connection, TLS (certificate checks included), a
// time-out, a refused redirect, or a break while reading.
struct HttpNetworkFailure : std::runtime_error {
    using std::runtime_error::runtime_error;

    // When the server's certificate was refused before anything was sent: the certificate, and
    // the host it should have named. Its problem is `none` for any other failure.
    PeerCertificate certificate;
    QString host;
};

// An answer that cannot be read: not JSON, or longer than the body cap.
struct HttpFormatFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A header of the request itself holds a line break, another control character or anything
// outside ASCII, which would end the header early or start one of the sender's choosing. It is
// refused before any connection is made: nothing was sent.
struct HttpHeaderFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tellvane
