#pragma once

#include "providers/peer_certificate.h"

#include <openssl/x509.h>

namespace tellvane {

// What `leaf`, the server's own certificate, says of itself, and what verification found wrong
// with it (`verify_error`, an X509_V_ERR_… code). Nothing when there is no leaf.
PeerCertificate describe_certificate(X509* leaf, long verify_error);

}  // namespace tellvane
