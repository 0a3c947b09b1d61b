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

    bool available() const override { return available_; }
    void _check() const override;
    // Throws SecurityError(validation) when the record is too large, writing nothing.
    void put(const std::string& key, const nlohmann::ordered_json& record) override;
    std::optional<nlohmann::ordered_json> get(const std::string& key) override;
    void remove(const std::string& key) override;

  private:
    std::unique_ptr<VaultBackend> backend_;
    bool available_;
};

inline constexpr const char* VAULT_TARGET_PREFIX = "Tellvane:";
inline constexpr const char* VAULT_USER_NAME = "Tellvane";
// Below the Windows store's own 2560-byte ceiling, and applied on every system alike.
inline constexpr std::size_t MAX_CREDENTIAL_BYTES = 2500;

inline constexpr const char* VAULT_UNAVAILABLE_MESSAGE =
    "Bezpieczne zapisywanie kont jest dostępne w wersji Windows. Nie zapisujemy haseł w plikach.";
inline constexpr const char* VAULT_TOO_LARGE_MESSAGE =
    "Poświadczenie przekracza bezpieczny limit magazynu Windows.";
inline constexpr const char* VAULT_WRITE_MESSAGE = "Windows nie pozwolił zapisać poświadczeń.";
inline constexpr const char* VAULT_READ_MESSAGE = "Nie można odczytać poświadczeń Windows.";
inline constexpr const char* VAULT_DELETE_MESSAGE = "Nie można usunąć poświadczeń Windows.";

// The blob a record is stored as: compact JSON, non-ASCII characters as they are.
std::string vault_blob(const nlohmann::ordered_json& record);

}  // namespace tellvane
