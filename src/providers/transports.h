#pragma once

#include "providers/provider.h"

namespace tellvane {

// One maker per kind, called by `provider`; each transport's own file defines its maker.
// A maker that returns null means the kind is not served, and `provider` refuses it like an
// unknown kind.
std::unique_ptr<Provider> make_smtp_provider(const Account& account, CredentialStore& vault,
                                             const ProviderEndpoints& endpoints);
std::unique_ptr<Provider> make_gmail_provider(const Account& account, CredentialStore& vault,
                                              const ProviderEndpoints& endpoints);
std::unique_ptr<Provider> make_microsoft_provider(const Account& account, CredentialStore& vault,
                                                  const ProviderEndpoints& endpoints);
std::unique_ptr<Provider> make_sendgrid_provider(const Account& account, CredentialStore& vault,
                                                 const ProviderEndpoints& endpoints);

}  // namespace tellvane
