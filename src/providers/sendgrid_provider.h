#pragma once

#include "providers/account.h"
#include "providers/https_request.h"
#include "providers/provider.h"
#include "security/credential_store.h"

namespace tellvane {

// Sends through SendGrid's v3 mail-send API. SendGrid takes no MIME message, so the recipient,
// subject, threading headers and text parts are read back out of the one that mime_message
// built, and the message keeps the same Message-ID it would have through any other transport.
// The key is never tried in advance: the first test message shows whether it may send.
class SendGridProvider : public Provider {
  public:
    SendGridProvider(Account account, CredentialStore& vault,
                     QString api_base = ProviderEndpoints{}.sendgrid_api, HttpLimits limits = {});

    // SendGrid's X-Message-Id, else the message's own Message-ID.
    QString send(const MimeMessage& message) override;
    // Looks only at the vault; contacts nothing.
    std::optional<QString> check() override;

  private:
    QString api_key() const;

    Account account_;
    CredentialStore& vault_;
    QString api_base_;
    HttpLimits limits_;
};

// The mail-send request body, members in the order SendGrid documents them.
Json sendgrid_body(const Account& account, const MimeMessage& message);

inline constexpr const char* SENDGRID_MAIL_SEND_PATH = "/v3/mail/send";
inline constexpr const char* SENDGRID_NO_KEY_MESSAGE = "Brak klucza SendGrid.";
inline constexpr const char* SENDGRID_BAD_KEY_MESSAGE =
    "Zapisany klucz SendGrid zawiera niedozwolone znaki, więc nie został użyty. Wpisz klucz "
    "ponownie.";
inline constexpr const char* SENDGRID_KEY_STORED_MESSAGE =
    "Klucz zapisany. Uprawnienie do wysyłki sprawdzi dopiero wiadomość testowa.";
inline constexpr const char* SENDGRID_LOST_ANSWER_MESSAGE =
    "Utracono odpowiedź SendGrid. Sprawdź wynik w panelu dostawcy.";

}  // namespace tellvane
