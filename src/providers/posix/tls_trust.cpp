/*
 * Points an OpenSSL context at the library's default certificate locations.
 */
#include "providers/tls_trust.h"

#include <openssl/ssl.h>

namespace tellvane::tls_trust {

bool load_system_roots(SSL_CTX* context) {
    return SSL_CTX_set_default_verify_paths(context) == 1;
}

}  // namespace tellvane::tls_trust
