#pragma once

#include "core/json.h"
#include "providers/build_settings.h"
#include "providers/oauth_flow.h"
#include "providers/provider.h"
#include "security/credential_store.h"

#include <QString>

#include <atomic>

namespace tellvane {

// What the program asks Microsoft for: the refresh token (offline_access), the signed-in
// mailbox's address (User.Read) and the right to send (Mail.Send).
inline constexpr const char* SCOPES = "openid profile offline_access User.Read Mail.Send";
// Asked for later, and only when the user turns the reading of the mailbox on: the address
// again (to prove it is the same mailbox) and the right to read mail.
inline constexpr const char* MICROSOFT_READING_CONSENT_SCOPES =
    "openid profile offline_access User.Read Mail.Read";
// What the reading's own refresh asks for: reading alone, so its token can do nothing else.
inline constexpr const char* MICROSOFT_READING_SCOPES = "offline_access Mail.Read";
inline constexpr const char* MICROSOFT_READ_SCOPE = "Mail.Read";

// Connects a personal Outlook mailbox or a Microsoft 365 mailbox of any organisation through
// the Microsoft identity platform, as a public client (no secret), with PKCE:
//
//   loopback listener → system browser at the authority's authorize page (account choice)
//   → Microsoft redirects to localhost with a code → code + verifier exchanged for tokens
//   → Graph's /me gives the mailbox address → descriptor + refresh token for the dialog.
class MicrosoftOAuth {
  public:
    // The client ID is trimmed; the authority loses trailing "/" and falls back to
    // MICROSOFT_AUTHORITY when empty. Without a client ID (a build without a Microsoft
    // registration) it throws ValidationError(MICROSOFT_NOT_CONFIGURED_MESSAGE) at once, so
    // the browser never opens.
    explicit MicrosoftOAuth(CredentialStore& vault, const QString& client_id = MICROSOFT_CLIENT_ID,
                            const QString& authority = MICROSOFT_AUTHORITY,
                            QString graph_api = ProviderEndpoints{}.graph_api,
                            SignInOptions options = {});

    QString authorize_url() const;
    QString token_url() const;

    // The whole sign-in on the calling (background) thread, as GoogleOAuth::login: stores
    // nothing, throws ValidationError with the user's sentence or RuntimeError from the vault.
    SignInResult login(const std::atomic<bool>& cancelled);

    // A second sign-in for the connected mailbox `email`, adding the right to read its mail
    // to what the first one granted (incremental consent). Returns the reading's credential
    // record (the reading scopes in `scope`) and stores nothing; throws as `login` does, and
    // with MICROSOFT_NO_READ_CONSENT_MESSAGE or MICROSOFT_OTHER_MAILBOX_MESSAGE.
    Json consent_to_reading(const QString& email, const std::atomic<bool>& cancelled);

  private:
    // The browser step and the code's exchange for `scopes`; `more` is added to the
    // authorization query after the standard parameters.
    Json authorize(const char* scopes, const Json& more, const std::atomic<bool>& cancelled);
    // The signed-in mailbox of a token answer, read from Graph's profile.
    QString mailbox(const Json& token) const;
    Json exchange(const QString& code, const Pkce& pkce, const QString& redirect_uri,
                  const char* scopes) const;

    CredentialStore& vault_;
    QString client_id_;
    QString authority_;
    QString graph_api_;
    SignInOptions options_;
};

// The authority without trailing "/"; MICROSOFT_AUTHORITY when empty.
QString microsoft_authority(const QString& authority);
// The signed-in mailbox in a Graph profile: "mail", else "userPrincipalName", else empty.
QString graph_mailbox(const Json& profile);

inline constexpr const char* MICROSOFT_AUTHORIZE_PATH = "/oauth2/v2.0/authorize";
inline constexpr const char* MICROSOFT_TOKEN_PATH = "/oauth2/v2.0/token";
inline constexpr const char* GRAPH_PROFILE_PATH = "/v1.0/me?$select=mail,userPrincipalName";
inline constexpr const char* GRAPH_SEND_MAIL_PATH = "/v1.0/me/sendMail";

inline constexpr const char* MICROSOFT_NOT_CONFIGURED_MESSAGE =
    "Producent nie skonfigurował Microsoft OAuth.";
inline constexpr const char* MICROSOFT_REFUSED_MESSAGE =
    "Logowanie anulowane lub odrzucone przez Microsoft.";
inline constexpr const char* MICROSOFT_BROWSER_MESSAGE =
    "Nie udało się otworzyć przeglądarki systemowej. Sprawdź domyślną przeglądarkę.";
inline constexpr const char* MICROSOFT_NO_CONSENT_MESSAGE =
    "Nie udzielono wymaganej zgody Microsoft na profil i wysyłanie wiadomości.";
inline constexpr const char* MICROSOFT_NO_OFFLINE_MESSAGE =
    "Microsoft nie zwrócił dostępu offline. Połącz konto ponownie.";
inline constexpr const char* MICROSOFT_REJECTED_MESSAGE =
    "Microsoft odrzucił logowanie lub wymagane uprawnienia. Spróbuj połączyć konto ponownie.";
inline constexpr const char* MICROSOFT_BAD_TOKEN_MESSAGE =
    "Microsoft wydał token dostępu z niedozwolonymi znakami, więc konto nie zostało połączone. "
    "Spróbuj ponownie.";
inline constexpr const char* MICROSOFT_NO_READ_CONSENT_MESSAGE =
    "Nie udzielono zgody Microsoft na odczyt poczty. Spróbuj ponownie i zaakceptuj uprawnienie "
    "odczytu.";
// {address} is the connected mailbox.
inline constexpr const char* MICROSOFT_OTHER_MAILBOX_MESSAGE =
    "Zalogowano do innego konta Microsoft niż podłączona skrzynka {address}. Zaloguj się na to "
    "konto.";
inline constexpr const char* MICROSOFT_UNFINISHED_MESSAGE =
    "Nie udało się dokończyć połączenia z Microsoft. Sprawdź sieć i spróbuj ponownie.";

}  // namespace tellvane
