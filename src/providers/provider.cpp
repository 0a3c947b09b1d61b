/*
 * Chooses the transport for an account by looking its kind up in a table of maker functions. The
 * overload for a JSON descriptor turns it into an Account first and then takes the same path.
 */
#include "providers/provider.h"

#include "core/errors.h"
#include "providers/transports.h"

namespace tellvane {

namespace {

using Maker = std::unique_ptr<Provider> (*)(const Account&, CredentialStore&,
                                            const ProviderEndpoints&);

struct Transport {
    const char* kind;
    Maker make;
};

// A new transport needs a row here; a kind without one ends in the "auth" error below.
constexpr Transport TRANSPORTS[] = {
    {KIND_SMTP, make_smtp_provider},
    {KIND_GMAIL, make_gmail_provider},
    {KIND_MICROSOFT, make_microsoft_provider},
    {KIND_SENDGRID, make_sendgrid_provider},
};

}  // namespace

std::unique_ptr<Provider> provider(const Account& account, CredentialStore& vault,
                                   const ProviderEndpoints& endpoints) {
    // Kinds compare exactly: a descriptor is written by the program, never typed by the user.
    for (const auto& transport : TRANSPORTS) {
        if (account.kind != QLatin1String(transport.kind))
            continue;
        if (auto made = transport.make(account, vault, endpoints))
            return made;
        // A maker that returns null ends the search, with the same error as an unknown kind.
        break;
    }
    throw SendError("auth", CONNECT_ACCOUNT_MESSAGE);
}

std::unique_ptr<Provider> provider(const Json& descriptor, CredentialStore& vault,
                                   const ProviderEndpoints& endpoints) {
    return provider(Account::from_json(descriptor), vault, endpoints);
}

}  // namespace tellvane
