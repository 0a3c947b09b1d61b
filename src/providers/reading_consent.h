#pragma once

#include "providers/account.h"
#include "providers/build_settings.h"
#include "providers/google_oauth.h"
#include "providers/oauth_flow.h"
#include "providers/provider.h"
#include "security/credential_store.h"

#include <QString>

#include <atomic>

namespace tellvane {

// Reading a Gmail or Microsoft mailbox needs a right the first sign-in never asks for. The user
// gives it in a second sign-in when turning the reading on, and it is kept as a credential
// record of its own beside the sending one (same layout as the kind's record), so that losing
// it (revoked, expired, refused) can never stop a campaign.

// Where the reading's record is kept: "gmail-read:" or "microsoft-read:" and the address;
// empty for the kinds that need no consent to be read.
QString reading_vault_key(const Account& account);

// Whether reading `account` needs the user's consent first (Gmail and Microsoft).
bool reading_needs_consent(const Account& account);

// Whether the rights granted for `account` include reading it: for Gmail and Microsoft, that
// the second sign-in was made and its record is kept; the other kinds need no consent. Reads
// the vault, so it belongs on a background job where the vault may be slow.
bool reading_consented(CredentialStore& vault, const Account& account);

// Where the second sign-in reaches out to; the account dialog's seams.
struct ReadingConsentSeams {
    QString google_client_path;  // "config/google_client.json" in the resources folder
    GoogleEndpoints google;
    QString microsoft_client_id = MICROSOFT_CLIENT_ID;
    QString microsoft_authority = MICROSOFT_AUTHORITY;
    QString graph_api = ProviderEndpoints{}.graph_api;
    SignInOptions sign_in;
};

// Runs the second sign-in for `account` in the system browser, on the calling (background)
// thread, and keeps the reading's record when it succeeds. The sending record is not touched.
// Throws ValidationError with the user's sentence (the sign-ins' own), RuntimeError from the
// vault; does nothing for a kind that needs no consent.
void consent_to_reading(CredentialStore& vault, const Account& account,
                        const ReadingConsentSeams& seams, const std::atomic<bool>& cancelled);

// Forgets what reading `account` needed besides sending: the reading's record, and an incoming
// server's password of its own. For disconnecting the account.
void forget_reading(CredentialStore& vault, const Account& account);

inline constexpr const char* GMAIL_READING_KIND = "gmail-read";
inline constexpr const char* MICROSOFT_READING_KIND = "microsoft-read";

}  // namespace tellvane
