#pragma once

// The short message the web transports' tests send: plain text from jan@firma.pl, whose
// Message-ID <7.8@tellvane> is what a send that went returns.

#include "message/mime.h"

namespace tellvane::testing {

inline MimeMessage short_message() {
    MimeMessage m;
    m.set_header("From", "Jan <jan@firma.pl>");
    m.set_header("To", "ala@example.com");
    m.set_header("Subject", "Oferta");
    m.set_header("Message-ID", "<7.8@tellvane>");
    m.set_text("Dzień dobry.\n");
    return m;
}

}  // namespace tellvane::testing
