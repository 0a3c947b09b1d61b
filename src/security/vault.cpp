#include "security/vault.h"

#include "security/security_error.h"

#include <utility>

namespace tellvane {

namespace {

std::string target(const std::string& key) {
    return VAULT_TARGET_PREFIX + key;
}

[[noreturn]] void fail(SecurityError::Kind kind, const char* message) {
    throw SecurityError(kind, message);
}

}  // namespace

std::string vault_blob(const nlohmann::ordered_json& record) {
    return record.dump();
}

Vault::Vault() : Vault(system_vault_backend()) {}

Vault::Vault(std::unique_ptr<VaultBackend> backend) : backend_(std::move(backend)) {}

void Vault::_check() const {
    if (!available())
        fail(SecurityError::Kind::runtime, VAULT_UNAVAILABLE_MESSAGE);
}

void Vault::put(const std::string& key, const nlohmann::ordered_json& record) {
    _check();
    const std::string blob = vault_blob(record);
    // Refused before the store is touched, so an earlier record under the key survives.
    if (blob.size() > MAX_CREDENTIAL_BYTES)
        fail(SecurityError::Kind::validation, VAULT_TOO_LARGE_MESSAGE);
    if (!backend_->write(target(key), blob))
        fail(SecurityError::Kind::runtime, VAULT_WRITE_MESSAGE);
}

std::optional<nlohmann::ordered_json> Vault::get(const std::string& key) {
    _check();
    std::string blob;
    switch (backend_->read(target(key), blob)) {
        case VaultBackend::Result::missing:
            return std::nullopt;
        case VaultBackend::Result::failed:
            fail(SecurityError::Kind::runtime, VAULT_READ_MESSAGE);
        case VaultBackend::Result::ok:
            break;
    }
    // An entry under our name that is not UTF-8 JSON was written by someone else; treating it
    // as missing would let a reconnect silently overwrite it, so it is reported as unreadable.
    auto record = nlohmann::ordered_json::parse(blob, nullptr, false);
    if (record.is_discarded())
        fail(SecurityError::Kind::runtime, VAULT_READ_MESSAGE);
    return record;
}

void Vault::remove(const std::string& key) {
    _check();
    if (backend_->erase(target(key)) == VaultBackend::Result::failed)
        fail(SecurityError::Kind::runtime, VAULT_DELETE_MESSAGE);
}

}  // namespace tellvane
