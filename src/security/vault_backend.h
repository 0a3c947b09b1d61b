#pragma once

#include <memory>
#include <string>

namespace tellvane {

// One operating system's credential store, reduced to opaque blobs under target names. The
// vault keeps the rules (target names, blob format, size limit, messages) so that every
// back-end stores exactly the same bytes under exactly the same names.
class VaultBackend {
  public:
    enum class Result { ok, missing, failed };

    virtual ~VaultBackend() = default;

    // Asked once, when the vault is made.
    virtual bool available() const = 0;
    // Creates or replaces; false when the store refused.
    virtual bool write(const std::string& target, const std::string& blob) = 0;
    // Fills `blob` on ok.
    virtual Result read(const std::string& target, std::string& blob) = 0;
    // ok also when there was nothing to delete.
    virtual Result erase(const std::string& target) = 0;
};

// The store of the system the program was built for: the Windows Credential Manager, or the
// Secret Service elsewhere. Defined in windows/ or posix/.
std::unique_ptr<VaultBackend> system_vault_backend();

}  // namespace tellvane
