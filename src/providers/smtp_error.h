#pragma once

#include "providers/smtp_reply.h"

#include <stdexcept>
#include <string>
#include <vector>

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

// What a rejected server certificate says of itself, for the user's sentence: the server's own
// text, to be quoted, never trusted.
struct PeerCertificate {
    enum class Problem {
        none,         // no certificate was seen
        untrusted,    // no trusted authority issued it (self-signed, a private CA)
        other_name,   // it names other hosts than the one connected to
        out_of_date,  // expired, or not valid yet
        other,
    };
    Problem problem = Problem::none;
    std::vector<std::string> names;  // the DNS names and addresses it is for, else its CN
    std::string issuer;              // who issued it: CN, else O, else the whole name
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
