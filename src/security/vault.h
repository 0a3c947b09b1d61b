#pragma once

#include "security/credential_store.h"
#include "security/vault_backend.h"

#include <cstddef>
#include <memory>

namespace tellvane {

// The only place where mail credentials are kept: one entry of the operating system's
// credential store per record, named "Tellvane:" + key, holding the record as UTF-8 JSON.
// There is deliberately no fallback: without a usable store nothing is kept anywhere.
//
// Shared by the GUI, the worker and background jobs at the same time; it has no mutable
// state and each operation is one independent call into the store, so it takes no lock.
class Vault : public CredentialStore {
  public:
    // On the system's own credential store.
    Vault();
    explicit Vault(std::unique_ptr<VaultBackend> backend);

    // Asked each time rather than at construction: the system store may take its time to
    // answer the first question, and nothing should wait for that before it needs the store.
    bool available() const override { return backend_->available(); }
    void _check() const override;
    // Throws SecurityError(validation) when the record is too large, writing nothing.
    void put(const std::string& key, const nlohmann::ordered_json& record) override;
    std::optional<nlohmann::ordered_json> get(const std::string& key) override;
    void remove(const std::string& key) override;

  private:
    std::unique_ptr<VaultBackend> backend_;
};

inline constexpr const char* VAULT_TARGET_PREFIX = "Tellvane:";
inline constexpr const char* VAULT_USER_NAME = "Tellvane";
// Below the Windows store's own 2560-byte ceiling, and applied on every system alike.
inline constexpr std::size_t MAX_CREDENTIAL_BYTES = 2500;

// The sentences that name the credential store, in the words of the system the program runs
// on; each platform's folder (windows/, posix/) defines them beside its back-end.
extern const char* const VAULT_UNAVAILABLE_MESSAGE;
extern const char* const VAULT_TOO_LARGE_MESSAGE;
extern const char* const VAULT_WRITE_MESSAGE;
extern const char* const VAULT_READ_MESSAGE;
extern const char* const VAULT_DELETE_MESSAGE;
// Where the settings page says secrets are kept, and the disconnection's failure to prove the
// credential gone.
extern const char* const CREDENTIAL_STORE_NOTICE;
extern const char* const CREDENTIAL_NOT_REMOVED_MESSAGE;

// The blob a record is stored as: compact JSON, non-ASCII characters as they are.
std::string vault_blob(const nlohmann::ordered_json& record);

}  // namespace tellvane
