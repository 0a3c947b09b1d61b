/*
 * Builds the secret records of the four mailbox kinds and puts a thin layer over the vault. Each
 * wrapper converts the key, forwards the call and passes a SecurityError to throw_app_error; other
 * exceptions go through untouched.
 */
#include "providers/credentials.h"

#include "core/errors.h"

namespace tellvane {

Json smtp_credentials(const QString& password) {
    return {{"password", to_std(password)}};
}

// The Gmail transport posts this record as its token refresh form, adding only the grant type, so
// the member names must stay those of the OAuth request.
Json gmail_credentials(const QString& refresh_token, const QString& client_id,
                       const QString& client_secret) {
    return {{"refresh_token", to_std(refresh_token)},
            {"client_id", to_std(client_id)},
            {"client_secret", to_std(client_secret)}};
}

Json microsoft_credentials(const QString& refresh_token, const QString& client_id,
                           const QString& scope, const QString& authority) {
    return {{"refresh_token", to_std(refresh_token)},
            {"client_id", to_std(client_id)},
            {"scope", to_std(scope)},
            {"authority", to_std(authority)}};
}

Json sendgrid_credentials(const QString& api_key) {
    return {{"api_key", to_std(api_key)}};
}

// Every kind other than validation ends as a RuntimeError.
void throw_app_error(const SecurityError& error) {
    const QString message = QString::fromUtf8(error.what());
    if (error.kind == SecurityError::Kind::validation)
        throw ValidationError(message);
    throw RuntimeError(message);
}

void vault_check(const CredentialStore& vault) {
    try {
        vault._check();
    } catch (const SecurityError& e) {
        throw_app_error(e);
    }
}

// An empty result is passed on, not treated as a failure; the caller decides what it means. No
// return follows the catch because throw_app_error never returns.
std::optional<Json> vault_get(CredentialStore& vault, const QString& key) {
    try {
        return vault.get(to_std(key));
    } catch (const SecurityError& e) {
        throw_app_error(e);
    }
}

void vault_put(CredentialStore& vault, const QString& key, const Json& record) {
    try {
        vault.put(to_std(key), record);
    } catch (const SecurityError& e) {
        throw_app_error(e);
    }
}

void vault_delete(CredentialStore& vault, const QString& key) {
    try {
        vault.remove(to_std(key));
    } catch (const SecurityError& e) {
        throw_app_error(e);
    }
}

}  // namespace tellvane
