#pragma once

#include "core/json.h"
#include "message/mime.h"
#include "providers/account.h"
#include "security/credential_store.h"

#include <QString>

#include <memory>
#include <optional>

namespace tellvane {

// A mailbox's way out. One transport is made for every message and every check, used by the
// thread that made it and then dropped: nothing (connections, tokens) lives between calls.
// Making one does no input or output. Both operations fail only with SendError, except that
// the vault's own failures pass through unchanged.
class Provider {
  public:
    virtual ~Provider() = default;

    // Hands one built message to the provider; returns the provider's identifier for it.
    virtual QString send(const MimeMessage& message) = 0;
    // Proves that the stored credential works without sending anything. Nothing means the
    // standard success; a text is shown to the user instead of it.
    virtual std::optional<QString> check() = 0;
};

// Where the HTTP transports send their requests. The defaults are the providers' published
// addresses; tests point them at a peer on 127.0.0.1.
struct ProviderEndpoints {
    QString google_token = "https://oauth2.googleapis.com/token";
    QString gmail_api = "https://gmail.googleapis.com";
    QString graph_api = "https://graph.microsoft.com";
    QString sendgrid_api = "https://api.sendgrid.com";
};

// The transport for the descriptor's kind. The empty descriptor, one without `kind` and a
// kind that no transport serves fail with SendError "auth" "Podłącz konto pocztowe.", before
// anything is read or sent.
std::unique_ptr<Provider> provider(const Account& account, CredentialStore& vault,
                                   const ProviderEndpoints& endpoints = {});
std::unique_ptr<Provider> provider(const Json& descriptor, CredentialStore& vault,
                                   const ProviderEndpoints& endpoints = {});

inline constexpr const char* CONNECT_ACCOUNT_MESSAGE = "Podłącz konto pocztowe.";

}  // namespace tellvane
