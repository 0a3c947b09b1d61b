#pragma once

#include "providers/account.h"
#include "providers/provider.h"
#include "providers/smtp_client.h"
#include "security/credential_store.h"

#include <chrono>

namespace tellvane {

// Sends through the user's own SMTP server: one connection per message or check — connect,
// secure, log in, one envelope, one message, close — and never a byte of it without TLS. It
// does not retry by itself; each failure is a SendError whose kind tells the store what may
// happen next, and a connection lost while the content was on its way is "uncertain", since
// the server may already have taken the message.
class SMTPProvider : public Provider {
  public:
    SMTPProvider(Account account, CredentialStore& vault,
                 std::chrono::milliseconds timeout = SmtpClient::DEFAULT_TIMEOUT);

    // Returns the message's own Message-ID; the server's queue identifier means nothing to
    // anybody else.
    QString send(const MimeMessage& message) override;
    // Connects, secures and logs in exactly as `send` does, then disconnects.
    std::optional<QString> check() override;

    // Ends a connection without QUIT: the last reply has been read, and a QUIT that fails
    // would only turn a delivered message into an error.
    static void close(SmtpClient* connection) noexcept;

  private:
    void connect(SmtpClient& client, const QString& password, SmtpSecurity security);

    Account account_;
    CredentialStore& vault_;
    std::chrono::milliseconds timeout_;
};

inline constexpr const char* SMTP_NO_PASSWORD_MESSAGE =
    "Brak hasła SMTP. Podłącz pocztę ponownie w Ustawieniach.";
inline constexpr const char* SMTP_TLS_REQUIRED_MESSAGE = "Wymagane szyfrowanie TLS.";
inline constexpr const char* SMTP_LOGIN_REFUSED_MESSAGE =
    "Serwer odrzucił logowanie SMTP. Sprawdź login i hasło aplikacji.";
inline constexpr const char* SMTP_INSECURE_MESSAGE =
    "Nie udało się nawiązać bezpiecznego połączenia TLS. Sprawdź konfigurację serwera.";
inline constexpr const char* SMTP_UNREACHABLE_MESSAGE =
    "Nie można połączyć się z SMTP. Wiadomość nie została przekazana.";
inline constexpr const char* SMTP_BAD_REPLY_MESSAGE = "Nieprawidłowa odpowiedź SMTP.";
inline constexpr const char* SMTP_BROKEN_BEFORE_CONTENT_MESSAGE =
    "Połączenie SMTP przerwane przed przekazaniem treści.";
inline constexpr const char* SMTP_BROKEN_DURING_CONTENT_MESSAGE =
    "Połączenie przerwane podczas przekazywania wiadomości. Sprawdź folder Wysłane; nie "
    "ponawiamy automatycznie.";

}  // namespace tellvane
