#pragma once

#include "providers/peer_certificate.h"
#include "providers/smtp_reply.h"

#include <stdexcept>
#include <string>

namespace tellvane {

// What went wrong inside the SMTP client. The transport turns these into the user's send errors;
// the client itself knows nothing about messages, stages or Polish sentences.
enum class SmtpFailure {
    network,            // resolution, refused connection, time-out, broken connection, TLS error
    protocol,           // the server's bytes are not a well-formed reply, or an unsafe request
    certificate,        // the certificate chain or the host name failed verification
    handshake,          // the TLS handshake failed otherwise: the server broke it off
    greeting,           // the server's first reply was not 220: it will not serve us now
    missing_extension,  // STARTTLS is not offered
    no_auth,            // AUTH is not offered at all
    unsupported_auth,   // AUTH is offered, but with none of the mechanisms we speak
    login_refused,      // the server answered AUTH with a permanent refusal
    reply,              // a well-formed reply with a code the step did not expect
    cancelled,          // the caller gave up waiting (the program is closing)
};

struct SmtpError : std::runtime_error {
    SmtpError(SmtpFailure failure, const std::string& detail) : SmtpError(failure, detail, {}) {}
    SmtpError(SmtpFailure failure, const std::string& detail, SmtpReply reply)
        : std::runtime_error(detail), failure(failure), code(reply.code), reply(std::move(reply)) {}

    SmtpFailure failure;
    int code;         // the reply code for `reply`, `greeting` and `login_refused`, otherwise 0
    SmtpReply reply;  // the whole reply for `reply`, `greeting` and `login_refused`
    PeerCertificate certificate;  // for `certificate`
};

}  // namespace tellvane
