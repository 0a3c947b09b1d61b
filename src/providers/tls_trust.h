#pragma once

#include <openssl/types.h>

// Where the certificates that TLS trusts come from: the system's trust store, which the
// standard SSL_CERT_FILE and SSL_CERT_DIR variables replace (that is how a test trusts its
// own CA). On Windows the system's store is the certificate store's "ROOT", which OpenSSL does
// not read by itself. One file per system in posix/ and windows/.
namespace tellvane::tls_trust {

// False when nothing could be loaded; OpenSSL's error queue then says why.
bool load_system_roots(SSL_CTX* context);

}  // namespace tellvane::tls_trust
