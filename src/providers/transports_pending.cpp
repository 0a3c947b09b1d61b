#include "providers/transports.h"

// Kinds whose transport is not built yet. Each transport's file defines its own maker and
// removes the placeholder here; until then `provider` refuses the kind like an unknown one.

namespace tellvane {

std::unique_ptr<Provider> make_gmail_provider(const Account&, CredentialStore&,
                                              const ProviderEndpoints&) {
    return nullptr;
}

std::unique_ptr<Provider> make_microsoft_provider(const Account&, CredentialStore&,
                                                  const ProviderEndpoints&) {
    return nullptr;
}

}  // namespace tellvane
