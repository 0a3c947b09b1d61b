#pragma once

#include "core/json.h"
#include "providers/account.h"
#include "providers/https_request.h"
#include "providers/oauth_listener.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

namespace tellvane {

// What a browser sign-in hands to the account dialog, which alone decides to store it: the
// descriptor (no secret) and the credential record for the vault.
struct SignInResult {
    Account account;
    Json credentials;
};

// Opens the user's browser at `url` (the exact text, already encoded); false when it could
// not be opened.
using BrowserOpener = std::function<bool(const QString& url)>;

// The system's default browser, through Qt's desktop services; false without a GUI
// application.
bool open_system_browser(const QString& url);

inline constexpr std::chrono::milliseconds SIGN_IN_TIMEOUT{180'000};

// What a sign-in runs with besides its addresses; tests replace the browser and shorten the
// wait.
struct SignInOptions {
    BrowserOpener open_browser = open_system_browser;
    // From the moment the browser was opened until the listener gives up.
    std::chrono::milliseconds timeout = SIGN_IN_TIMEOUT;
    HttpLimits limits;
};

// The values that tie the browser's answer to this very sign-in (RFC 7636, method S256):
// a random state and code verifier, both base64url without padding, and the verifier's
// SHA-256 challenge.
struct Pkce {
    QByteArray state;      // 32 random bytes: 43 characters
    QByteArray verifier;   // 64 random bytes: 86 characters
    QByteArray challenge;  // 43 characters
};
Pkce make_pkce();
QByteArray pkce_challenge(const QByteArray& verifier);

// The texts that differ between the providers in the browser step.
struct BrowserStepTexts {
    QString provider_name;    // shown on the result page
    QString refusal_message;  // the browser came back without a code
    QString browser_message;  // the browser could not be opened
};

// The browser step both sign-ins share: opens the browser at `url`, serves `listener` until
// the answer, the flag or the time-out, closes it, and returns the authorization code.
// Every other outcome throws ValidationError with the step's message.
QString await_authorization_code(OAuthListener& listener, const QString& url,
                                 const QByteArray& state, const BrowserStepTexts& texts,
                                 const std::atomic<bool>& cancelled, const SignInOptions& options);

// The white-space separated parts of an OAuth "scope" member; empty when it is missing.
QStringList granted_scopes(const Json& token_answer);

inline constexpr const char* SIGN_IN_CANCELLED_MESSAGE = "Logowanie anulowane.";
inline constexpr const char* SIGN_IN_NOT_SAVED_MESSAGE =
    "Logowanie anulowane. Konto nie zostało zapisane.";
inline constexpr const char* SIGN_IN_TIMEOUT_MESSAGE = "Czas logowania minął. Spróbuj ponownie.";
inline constexpr const char* SIGN_IN_RANDOM_MESSAGE =
    "Nie udało się przygotować bezpiecznego logowania. Spróbuj ponownie.";

}  // namespace tellvane
