// wincrypt.h defines X509_NAME and a few more as macros; OpenSSL's headers undo them, which only
// works when they come after it.
#include <windows.h>

#include <wincrypt.h>

#include "providers/tls_trust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>

namespace tellvane::tls_trust {

namespace {

bool replaced_by_environment() {
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dir = std::getenv("SSL_CERT_DIR");
    return (file != nullptr && *file != '\0') || (dir != nullptr && *dir != '\0');
}

}  // namespace

bool load_system_roots(SSL_CTX* context) {
    if (replaced_by_environment())
        return SSL_CTX_set_default_verify_paths(context) == 1;

    HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr)
        return false;
    X509_STORE* trusted = SSL_CTX_get_cert_store(context);
    int added = 0;
    const CERT_CONTEXT* certificate = nullptr;
    while ((certificate = ::CertEnumCertificatesInStore(store, certificate)) != nullptr) {
        const unsigned char* bytes = certificate->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &bytes, static_cast<long>(certificate->cbCertEncoded));
        if (x509 == nullptr)
            continue;  // one the parser does not take; the others still count
        if (X509_STORE_add_cert(trusted, x509) == 1)
            ++added;
        X509_free(x509);
    }
    ::CertCloseStore(store, 0);
    return added > 0;
}

}  // namespace tellvane::tls_trust
