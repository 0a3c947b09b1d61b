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

    // Whether the store answers. Asked before every operation, from any thread, so it must be
    // cheap once known; the first answer may take at most a short, fixed while.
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
