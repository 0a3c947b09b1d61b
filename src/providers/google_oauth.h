#pragma once

#include "core/json.h"
#include "providers/oauth_flow.h"
#include "providers/provider.h"
#include "security/credential_store.h"

#include <QString>

#include <atomic>

namespace tellvane {

// Google's published OAuth addresses; tests point them at a peer on 127.0.0.1.
struct GoogleEndpoints {
    QString authorize = "https://accounts.google.com/o/oauth2/v2/auth";
    QString token = ProviderEndpoints{}.google_token;
    QString userinfo = "https://openidconnect.googleapis.com/v1/userinfo";
};

// Connects a Gmail or Google Workspace mailbox without its password passing through us:
//
//   client file → PKCE values → loopback listener → system browser at Google's consent page
//   → Google redirects to 127.0.0.1 with a code → code + verifier exchanged for tokens
//   → user info gives the verified address → descriptor + refresh token for the dialog.
//
// The first sign-in asks only for the address and the right to send. The right to read mail
// (gmail.readonly) is asked for in a second sign-in, and only when the user turns the reading
// of the mailbox on.
class GoogleOAuth {
  public:
    // `client_path` is the client file, "config/google_client.json" in the resources folder.
    GoogleOAuth(QString client_path, CredentialStore& vault, GoogleEndpoints endpoints = {},
                SignInOptions options = {});

    // The "installed" object of the client file, whose "client_id" carries Google's suffix.
    // Anything else (no file, not JSON, a member missing, a foreign identifier) throws
    // ValidationError(GOOGLE_NOT_CONFIGURED_MESSAGE).
    Json client() const;

    // The whole sign-in, on the calling (background) thread; `cancelled` may be set from any
    // thread and ends the wait within a fraction of a second. Stores nothing. Throws
    // ValidationError with the user's sentence, or RuntimeError when the vault is unusable.
    SignInResult login(const std::atomic<bool>& cancelled);

    // A second sign-in for the connected mailbox `email` that adds the right to read its mail
    // to what the first one granted (incremental consent). Returns the reading's credential
    // record and stores nothing; throws as `login` does, and with
    // GOOGLE_NO_READ_CONSENT_MESSAGE or GOOGLE_OTHER_MAILBOX_MESSAGE.
    Json consent_to_reading(const QString& email, const std::atomic<bool>& cancelled);

  private:
    // A code exchanged for `scopes`, through the browser; `more` is added to the authorization
    // query after the standard parameters.
    struct Grant {
        Json token;
        QString client_id;
        QString client_secret;
    };
    Grant authorize(const char* scopes, const Json& more, const std::atomic<bool>& cancelled);
    // The verified address of a token answer, read from the user info; the token answer must
    // carry a refresh token.
    QString verified_address(const Json& token) const;
    Json exchange(const QString& client_id, const QString& client_secret, const QString& code,
                  const Pkce& pkce, const QString& redirect_uri) const;
    Json user_info(const QString& access_token) const;

    QString client_path_;
    CredentialStore& vault_;
    GoogleEndpoints endpoints_;
    SignInOptions options_;
};

inline constexpr const char* GOOGLE_CLIENT_ID_SUFFIX = ".apps.googleusercontent.com";
inline constexpr const char* GMAIL_SEND_SCOPE = "https://www.googleapis.com/auth/gmail.send";
inline constexpr const char* GOOGLE_SCOPES =
    "openid https://www.googleapis.com/auth/userinfo.email "
    "https://www.googleapis.com/auth/gmail.send";

inline constexpr const char* GMAIL_READ_SCOPE = "https://www.googleapis.com/auth/gmail.readonly";
inline constexpr const char* GOOGLE_READING_SCOPES =
    "openid https://www.googleapis.com/auth/userinfo.email "
    "https://www.googleapis.com/auth/gmail.readonly";

inline constexpr const char* GOOGLE_NOT_CONFIGURED_MESSAGE =
    "Producent musi skonfigurować Google OAuth Desktop w config/google_client.json. Na razie "
    "możesz użyć SMTP.";
inline constexpr const char* GOOGLE_REFUSED_MESSAGE =
    "Logowanie anulowane lub odrzucone przez Google.";
inline constexpr const char* GOOGLE_BROWSER_MESSAGE =
    "Nie udało się otworzyć przeglądarki systemowej. Sprawdź domyślną przeglądarkę Windows.";
inline constexpr const char* GOOGLE_NO_SEND_SCOPE_MESSAGE =
    "Nie udzielono zgody na wysyłanie przez Gmail. Połącz ponownie i zaznacz zgodę.";
inline constexpr const char* GOOGLE_UNVERIFIED_MESSAGE =
    "Google nie zwrócił potwierdzonego adresu lub zgody offline. Spróbuj połączyć ponownie.";
inline constexpr const char* GOOGLE_BAD_TOKEN_MESSAGE =
    "Google wydał token dostępu z niedozwolonymi znakami, więc konto nie zostało połączone. "
    "Spróbuj ponownie.";
inline constexpr const char* GOOGLE_NO_READ_CONSENT_MESSAGE =
    "Nie udzielono zgody na odczyt poczty Gmail. Spróbuj ponownie i zaznacz zgodę.";
// {address} is the connected mailbox.
inline constexpr const char* GOOGLE_OTHER_MAILBOX_MESSAGE =
    "Zalogowano na inne konto Google niż podłączona skrzynka {address}. Zaloguj się na to "
    "konto.";
inline constexpr const char* GOOGLE_UNFINISHED_MESSAGE =
    "Nie udało się dokończyć połączenia z Google. Sprawdź sieć i konfigurację OAuth.";

}  // namespace tellvane
