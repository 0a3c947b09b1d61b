/*
 * Writes, reads and deletes secrets as generic credentials in Windows Credential Manager, behind
 * the VaultBackend interface. Each of the three operations first converts the target name to
 * UTF-16 and reports failure if that is impossible, so the credential call is reached only with a
 * converted name. The backend holds no state of its own: outcomes come from the system call's
 * return value and, for read and erase, from the last error.
 */
#include "security/vault.h"
#include "security/vault_backend.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// wincred.h needs the types windows.h declares.
#include <wincred.h>

#include <optional>

namespace tellvane {

namespace {

// Target names travel as UTF-16; nothing when `text` is not valid UTF-8.
std::optional<std::wstring> wide(const std::string& text) {
    // MultiByteToWideChar rejects a zero length, so without this branch an empty string would be
    // taken for invalid UTF-8.
    if (text.empty())
        return std::wstring();
    // The length is passed explicitly, so the size counts no terminator: three ASCII bytes give 3.
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          result.data(), size);
    return result;
}

class CredentialManagerBackend : public VaultBackend {
  public:
    bool available() const override { return true; }

    bool write(const std::string& target, const std::string& blob) override {
        auto name = wide(target);
        auto user = wide(VAULT_USER_NAME);
        if (!name || !user)
            return false;
        // The structure only borrows pointers into name, user and blob, so all three must stay
        // alive until CredWriteW returns.
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = name->data();
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.data()));
        // Kept for this user on this computer across logons, never roamed to other machines.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        credential.UserName = user->data();
        return ::CredWriteW(&credential, 0) != FALSE;
    }

    Result read(const std::string& target, std::string& blob) override {
        auto name = wide(target);
        if (!name)
            return Result::failed;
        PCREDENTIALW credential = nullptr;
        if (!::CredReadW(name->c_str(), CRED_TYPE_GENERIC, 0, &credential))
            return ::GetLastError() == ERROR_NOT_FOUND ? Result::missing : Result::failed;
        const auto* bytes = reinterpret_cast<const char*>(credential->CredentialBlob);
        // The bytes must be copied before CredFree releases them; an entry without data yields an
        // empty blob and still Result::ok.
        if (bytes != nullptr)
            blob.assign(bytes, credential->CredentialBlobSize);
        else
            blob.clear();
        ::CredFree(credential);
        return Result::ok;
    }

    Result erase(const std::string& target) override {
        auto name = wide(target);
        if (!name)
            return Result::failed;
        if (::CredDeleteW(name->c_str(), CRED_TYPE_GENERIC, 0))
            return Result::ok;
        // An entry that is already gone counts as erased, so erasing twice succeeds.
        return ::GetLastError() == ERROR_NOT_FOUND ? Result::ok : Result::failed;
    }
};

}  // namespace

std::unique_ptr<VaultBackend> system_vault_backend() {
    return std::make_unique<CredentialManagerBackend>();
}

}  // namespace tellvane
