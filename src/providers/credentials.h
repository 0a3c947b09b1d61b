#pragma once

#include "core/json.h"
#include "security/credential_store.h"
#include "security/security_error.h"

#include <QString>

#include <optional>

namespace tellvane {

// The secret half of an account, kept only in the vault under the descriptor's `vault_key`.
// Records stay JSON: nobody but their own transport looks inside them. The builders fix each
// kind's members and their order.
Json smtp_credentials(const QString& password);
Json gmail_credentials(const QString& refresh_token, const QString& client_id,
                       const QString& client_secret);
Json microsoft_credentials(const QString& refresh_token, const QString& client_id,
                           const QString& scope, const QString& authority);
Json sendgrid_credentials(const QString& api_key);

// The vault seen from the Qt side: the same operations, with the vault's failures turned into
// the program's own kinds (RuntimeError, or ValidationError for an oversized record) carrying
// the vault's sentence unchanged. They are never turned into send errors.
void vault_check(const CredentialStore& vault);
std::optional<Json> vault_get(CredentialStore& vault, const QString& key);
void vault_put(CredentialStore& vault, const QString& key, const Json& record);
void vault_delete(CredentialStore& vault, const QString& key);
[[noreturn]] void throw_app_error(const SecurityError& error);

// The account dialog's stand-in while an SMTP account is tested before anything is stored:
// every key answers with a record holding only the typed password, and nothing is kept.
class TypedPasswordVault : public CredentialStore {
  public:
    explicit TypedPasswordVault(QString password) : password_(std::move(password)) {}

    bool available() const override { return true; }
    void _check() const override {}
    void put(const std::string&, const nlohmann::ordered_json&) override {}
    std::optional<nlohmann::ordered_json> get(const std::string&) override {
        return smtp_credentials(password_);
    }
    void remove(const std::string&) override {}

  private:
    QString password_;
};

}  // namespace tellvane
