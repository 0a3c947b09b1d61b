#pragma once

#include "providers/account.h"
#include "providers/https_request.h"
#include "providers/provider.h"
#include "security/credential_store.h"

namespace tellvane {

// Sends through the Gmail API as the signed-in user. Every call trades the stored refresh
// token for a fresh access token first, so one send costs two HTTPS requests; no access token
// is ever kept.
class GmailProvider : public Provider {
  public:
    GmailProvider(Account account, CredentialStore& vault,
                  QString token_url = ProviderEndpoints{}.google_token,
                  QString api_base = ProviderEndpoints{}.gmail_api, HttpLimits limits = {});

    // A fresh access token, for one request.
    QString access_token();
    // Gmail's identifier of the sent message.
    QString send(const MimeMessage& message) override;
    // Succeeds when a fresh access token could be had.
    std::optional<QString> check() override;

  private:
    // The whole message as a message/rfc822 upload, for one too large for the JSON form.
    QString upload(const QString& token, const QByteArray& wire);

    Account account_;
    CredentialStore& vault_;
    QString token_url_;
    QString api_base_;
    HttpLimits limits_;
};

inline constexpr const char* GMAIL_SEND_PATH = "/gmail/v1/users/me/messages/send";
inline constexpr const char* GMAIL_UPLOAD_PATH =
    "/upload/gmail/v1/users/me/messages/send?uploadType=media";

inline constexpr const char* GMAIL_NOT_CONNECTED_MESSAGE =
    "Brak połączenia Gmail. Zaloguj się ponownie.";
inline constexpr const char* GMAIL_REFRESH_REFUSED_MESSAGE =
    "Nie można odnowić dostępu Gmail. Sprawdź połączenie konta.";
inline constexpr const char* GMAIL_REFRESH_THROTTLED_MESSAGE =
    "Google ograniczył tempo odświeżania dostępu. Spróbujemy ponownie później.";
inline constexpr const char* GMAIL_REFRESH_FAILED_MESSAGE =
    "Nie udało się odnowić dostępu Gmail. Wiadomość nie została wysłana.";
inline constexpr const char* GMAIL_NO_ID_MESSAGE =
    "Google odpowiedział bez identyfikatora wysyłki. Sprawdź folder Wysłane.";
inline constexpr const char* GMAIL_SERVER_ERROR_MESSAGE =
    "Błąd serwera Gmail podczas wysyłki. Sprawdź folder Wysłane przed ponowieniem.";
inline constexpr const char* GMAIL_BAD_TOKEN_MESSAGE =
    "Google wydał token dostępu z niedozwolonymi znakami, więc nie został użyty. Połącz konto "
    "Gmail ponownie.";
inline constexpr const char* GMAIL_LOST_ANSWER_MESSAGE =
    "Utracono odpowiedź Gmail. Wynik jest nieznany — sprawdź folder Wysłane.";

}  // namespace tellvane
