#pragma once

#include "providers/account.h"
#include "providers/https_request.h"
#include "providers/provider.h"
#include "security/credential_store.h"

namespace tellvane {

// Sends the whole MIME message through Microsoft Graph as the signed-in mailbox. Every call
// refreshes the access token first; when Microsoft rotates the refresh token, the new one
// replaces the stored one, so the vault always holds the newest grant.
class MicrosoftProvider : public Provider {
  public:
    MicrosoftProvider(Account account, CredentialStore& vault,
                      QString graph_api = ProviderEndpoints{}.graph_api, HttpLimits limits = {});

    // A fresh access token, for one request. Stores a rotated refresh token on the way.
    QString access_token();
    // The message's own Message-ID: Graph answers 202 without naming the message.
    QString send(const MimeMessage& message) override;
    // Also proves that the signed-in mailbox is still the one this descriptor names.
    std::optional<QString> check() override;

  private:
    Account account_;
    CredentialStore& vault_;
    QString graph_api_;
    HttpLimits limits_;
};

inline constexpr const char* MICROSOFT_NOT_CONNECTED_MESSAGE =
    "Brak połączenia Microsoft. Zaloguj się ponownie.";
inline constexpr const char* MICROSOFT_REFRESH_REFUSED_MESSAGE =
    "Nie można odnowić dostępu Microsoft. Zaloguj się ponownie.";
inline constexpr const char* MICROSOFT_REFRESH_THROTTLED_MESSAGE =
    "Microsoft ograniczył tempo odświeżania dostępu. Spróbujemy ponownie później.";
inline constexpr const char* MICROSOFT_REFRESH_FAILED_MESSAGE =
    "Nie udało się odnowić dostępu Microsoft. Wiadomość nie została wysłana.";
inline constexpr const char* GRAPH_SERVER_ERROR_MESSAGE =
    "Błąd Microsoft Graph podczas wysyłki. Sprawdź folder Wysłane przed ponowieniem.";
inline constexpr const char* GRAPH_BAD_TOKEN_MESSAGE =
    "Microsoft wydał token dostępu z niedozwolonymi znakami, więc nie został użyty. Połącz "
    "konto ponownie.";
inline constexpr const char* GRAPH_LOST_ANSWER_MESSAGE =
    "Utracono odpowiedź Microsoft Graph. Wynik jest nieznany — sprawdź folder Wysłane.";
inline constexpr const char* MICROSOFT_CHECK_REFUSED_MESSAGE =
    "Nie można sprawdzić konta Microsoft. Połącz konto ponownie.";
inline constexpr const char* MICROSOFT_CHECK_FAILED_MESSAGE =
    "Nie można teraz sprawdzić konta Microsoft.";
inline constexpr const char* MICROSOFT_MAILBOX_MISMATCH_MESSAGE =
    "Zalogowane konto Microsoft nie odpowiada zapisanej skrzynce. Połącz konto ponownie.";

}  // namespace tellvane
