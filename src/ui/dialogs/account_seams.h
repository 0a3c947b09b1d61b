#pragma once

#include "providers/build_settings.h"
#include "providers/google_oauth.h"
#include "providers/oauth_flow.h"
#include "providers/provider.h"

#include <QString>

namespace tellvane {

// Where the account dialog's sign-ins and the account check reach out to. The defaults are
// the real providers and the system browser; tests point them at peers on 127.0.0.1.
struct AccountSeams {
    SignInOptions sign_in;
    GoogleEndpoints google;
    QString microsoft_client_id = MICROSOFT_CLIENT_ID;
    QString microsoft_authority = MICROSOFT_AUTHORITY;
    ProviderEndpoints endpoints;
};

}  // namespace tellvane
