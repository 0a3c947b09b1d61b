#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tellvane {

// What a transport, the account dialog and the self-check need from a credential store. The
// real `Vault` is one; the self-check's in-memory `SyntheticVault` and the SMTP form's
// one-password stand-in are others, so a transport never cares which one it was given.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    // Whether operations can succeed at all; fixed when the store is made.
    virtual bool available() const = 0;
    // Throws SecurityError(runtime) when the store cannot be used.
    virtual void _check() const = 0;
    // Creates or replaces the record under `key`.
    virtual void put(const std::string& key, const nlohmann::ordered_json& record) = 0;
    // The record under `key`, or nothing when none was stored.
    virtual std::optional<nlohmann::ordered_json> get(const std::string& key) = 0;
    // Succeeds also when nothing was stored under `key`. (`delete` is taken by the language.)
    virtual void remove(const std::string& key) = 0;
};

}  // namespace tellvane
