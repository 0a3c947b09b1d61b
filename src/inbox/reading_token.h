#pragma once

#include "providers/account.h"
#include "providers/provider.h"
#include "security/credential_store.h"

#include <QString>

#include <stop_token>

namespace tellvane {

// A fresh access token for reading a Gmail or Microsoft mailbox, from the reading's own grant
// (reading_consent.h), never the sending one. Throws SendError "auth" when there is no such
// grant or the provider refuses it (the reading alone is affected), RuntimeError when it
// cannot be had now or the provider's certificate was refused, Cancelled on a stop.
QString reading_token(CredentialStore& vault, const Account& account,
                      const ProviderEndpoints& endpoints, const std::stop_token& stop);

}  // namespace tellvane
