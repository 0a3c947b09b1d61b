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
    // `timeout` bounds every step but the wait for the reply to the content, which
    // `end_of_data_timeout` bounds; a stop request of the thread's CancellationScope ends any
    // of them.
    SMTPProvider(Account account, CredentialStore& vault,
                 std::chrono::milliseconds timeout = SmtpClient::DEFAULT_TIMEOUT,
                 std::chrono::milliseconds end_of_data_timeout = SmtpClient::END_OF_DATA_TIMEOUT);

    // Returns the message's own Message-ID; the server's queue identifier means nothing to
    // anybody else. A message larger than the server's announced SIZE is refused as "failed"
    // before MAIL FROM; a server without 8BITMIME gets the 8bit parts quoted-printable.
    QString send(const MimeMessage& message) override;
    // Connects, secures and logs in exactly as `send` does, then tries the account's address
    // as sender (MAIL FROM and RCPT TO itself, then RSET: nothing is ever sent), so that a
    // server that will not let this login send from it says so now rather than at every
    // message of a campaign.
    std::optional<QString> check() override;

    // Ends a connection: with QUIT when its last exchange ended with a whole reply, waiting a
    // second at most and whatever QUIT comes to (the outcome is known by then), and without it
    // after a failure of the connection itself.
    static void close(SmtpClient* connection) noexcept;

  private:
    void connect(SmtpClient& client, const QString& password, SmtpSecurity security,
                 const QString& sender);

    Account account_;
    CredentialStore& vault_;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds end_of_data_timeout_;
};

inline constexpr const char* SMTP_NO_PASSWORD_MESSAGE =
    "Brak hasła SMTP. Podłącz pocztę ponownie w Ustawieniach.";
inline constexpr const char* SMTP_TLS_REQUIRED_MESSAGE = "Wymagane szyfrowanie TLS.";
inline constexpr const char* SMTP_LOGIN_REFUSED_MESSAGE =
    "Serwer odrzucił logowanie SMTP. Sprawdź login i hasło aplikacji.";
inline constexpr const char* SMTP_INSECURE_MESSAGE =
    "Nie udało się nawiązać bezpiecznego połączenia TLS. Sprawdź konfigurację serwera.";
// The server's certificate refused: {names} are the names it is for, {issuer} who issued it,
// {host} the server as the account names it, each already quoted.
inline constexpr const char* SMTP_CERT_UNTRUSTED_MESSAGE =
    "Nie udało się nawiązać bezpiecznego połączenia TLS: ten komputer nie ufa certyfikatowi "
    "serwera, wystawionemu dla {names} przez {issuer}. Sprawdź nazwę serwera w ustawieniach "
    "konta; jeśli jest poprawna, poproś administratora poczty o certyfikat od zaufanego "
    "wystawcy.";
inline constexpr const char* SMTP_CERT_OTHER_NAME_MESSAGE =
    "Nie udało się nawiązać bezpiecznego połączenia TLS: certyfikat serwera jest wystawiony dla "
    "{names} (przez {issuer}), a nie dla {host}. Wpisz w ustawieniach konta nazwę serwera taką, "
    "jak w certyfikacie.";
inline constexpr const char* SMTP_CERT_OUT_OF_DATE_MESSAGE =
    "Nie udało się nawiązać bezpiecznego połączenia TLS: certyfikat serwera, wystawiony dla "
    "{names} przez {issuer}, wygasł albo jeszcze nie obowiązuje. Sprawdź datę i godzinę tego "
    "komputera; jeśli są dobre, poproś administratora poczty o odnowienie certyfikatu.";
inline constexpr const char* SMTP_CERT_REFUSED_MESSAGE =
    "Nie udało się nawiązać bezpiecznego połączenia TLS: certyfikat serwera, wystawiony dla "
    "{names} przez {issuer}, nie przeszedł sprawdzenia. Sprawdź konfigurację serwera.";
inline constexpr const char* SMTP_TLS_BROKEN_MESSAGE =
    "Serwer SMTP przerwał nawiązywanie połączenia TLS. Wiadomość nie została przekazana.";
inline constexpr const char* SMTP_NO_AUTH_MESSAGE =
    "Serwer SMTP nie oferuje logowania na tym połączeniu. Sprawdź port i szyfrowanie w "
    "ustawieniach konta.";
// {mechanisms} are the server's, as it named them.
inline constexpr const char* SMTP_UNSUPPORTED_AUTH_MESSAGE =
    "Serwer SMTP oferuje logowanie tylko metodami {mechanisms}, a program nie obsługuje żadnej "
    "z nich (obsługuje PLAIN, LOGIN i CRAM-MD5). Sprawdź u dostawcy poczty, jak włączyć "
    "logowanie hasłem.";
inline constexpr const char* SMTP_UNREACHABLE_MESSAGE =
    "Nie można połączyć się z SMTP. Wiadomość nie została przekazana.";
inline constexpr const char* SMTP_BAD_REPLY_MESSAGE = "Nieprawidłowa odpowiedź SMTP.";
inline constexpr const char* SMTP_BROKEN_BEFORE_CONTENT_MESSAGE =
    "Połączenie SMTP przerwane przed przekazaniem treści.";
inline constexpr const char* SMTP_BROKEN_DURING_CONTENT_MESSAGE =
    "Połączenie przerwane podczas przekazywania wiadomości. Sprawdź folder Wysłane; nie "
    "ponawiamy automatycznie.";
inline constexpr const char* SMTP_STOPPED_MESSAGE =
    "Wysyłkę przerwano przy zamykaniu aplikacji, zanim serwer SMTP przyjął wiadomość.";
inline constexpr const char* SMTP_CLOSED_WHILE_WAITING_MESSAGE =
    "Aplikację zamknięto, gdy serwer SMTP sprawdzał przekazaną wiadomość. Sprawdź folder "
    "Wysłane; nie ponawiamy automatycznie.";
// After "SMTP {code} {status}: ", for a greeting other than 220.
inline constexpr const char* SMTP_GREETING_BUSY_SENTENCE =
    "serwer chwilowo nie przyjmuje połączeń.";
inline constexpr const char* SMTP_GREETING_REFUSED_SENTENCE =
    "serwer nie przyjmuje połączeń z tego komputera. Sprawdź u dostawcy poczty, czy adres "
    "sieciowy tego komputera nie jest zablokowany.";
// After "SMTP {code} {status}: ".
inline constexpr const char* SMTP_REFUSED_SENTENCE = "serwer nie zaakceptował wiadomości.";
inline constexpr const char* SMTP_REAUTH_SENTENCE = "wymagane ponowne uwierzytelnienie.";
inline constexpr const char* SMTP_CHECK_LATER_SENTENCE =
    "serwer chwilowo nie przyjmuje poczty od tego konta. Spróbuj ponownie za kilka minut.";
// {size} and {limit} in bytes.
inline constexpr const char* SMTP_TOO_LARGE_MESSAGE =
    "Wiadomość ma {size} B, a serwer SMTP przyjmuje najwyżej {limit} B. Nie została wysłana.";

}  // namespace tellvane
