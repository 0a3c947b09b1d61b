#pragma once

#include <QString>

namespace tellvane {

// What the reading of the mailbox tells the user. A failure is one line, never a box: the
// prefix followed by one of the reasons below.
inline const QString INBOX_FAILURE_PREFIX =
    QStringLiteral("Nie udało się sprawdzić skrzynki odbiorczej: ");

// A sentence of its own (a refused certificate's) as the reason after the prefix: it goes on in
// lower case.
inline QString as_inbox_reason(QString sentence) {
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toLower();
    return sentence;
}

inline const QString INBOX_NO_PASSWORD =
    QStringLiteral("brak hasła do poczty przychodzącej. Podłącz pocztę ponownie w Ustawieniach.");
inline const QString INBOX_NO_SERVER =
    QStringLiteral("nie podano serwera poczty przychodzącej (IMAP).");
inline const QString INBOX_TLS_REQUIRED = QStringLiteral(
    "serwer poczty przychodzącej wymaga szyfrowania TLS (port 993 lub 143 z "
    "STARTTLS).");
inline const QString INBOX_LOGIN_REFUSED =
    QStringLiteral("serwer odrzucił logowanie IMAP. Sprawdź login i hasło aplikacji.");
inline const QString INBOX_TLS_FAILED = QStringLiteral(
    "nie udało się nawiązać bezpiecznego połączenia TLS z serwerem poczty przychodzącej. "
    "Sprawdź jego adres i port.");
// The incoming server's certificate refused: {names} are the names it is for, {issuer} who
// issued it, {host} the server as the account names it, each already quoted.
inline const QString INBOX_CERT_UNTRUSTED = QStringLiteral(
    "ten komputer nie ufa certyfikatowi serwera poczty przychodzącej, wystawionemu dla {names} "
    "przez {issuer}. Sprawdź nazwę serwera IMAP w ustawieniach konta; jeśli jest poprawna, "
    "poproś administratora poczty o certyfikat od zaufanego wystawcy.");
inline const QString INBOX_CERT_OTHER_NAME = QStringLiteral(
    "certyfikat serwera poczty przychodzącej jest wystawiony dla {names} (przez {issuer}), a nie "
    "dla {host}. Wpisz w ustawieniach konta nazwę serwera IMAP taką, jak w certyfikacie.");
inline const QString INBOX_CERT_OUT_OF_DATE = QStringLiteral(
    "certyfikat serwera poczty przychodzącej, wystawiony dla {names} przez {issuer}, wygasł albo "
    "jeszcze nie obowiązuje. Sprawdź datę i godzinę tego komputera; jeśli są dobre, poproś "
    "administratora poczty o odnowienie certyfikatu.");
inline const QString INBOX_CERT_REFUSED = QStringLiteral(
    "certyfikat serwera poczty przychodzącej, wystawiony dla {names} przez {issuer}, nie "
    "przeszedł sprawdzenia. Sprawdź konfigurację serwera.");
inline const QString INBOX_UNREACHABLE =
    QStringLiteral("nie można połączyć się z serwerem poczty przychodzącej.");
inline const QString INBOX_FOLDER_REFUSED =
    QStringLiteral("serwer nie pozwolił odczytać folderu „%1”.");
inline const QString INBOX_NOT_STORED = QStringLiteral(
    "nie udało się zapisać przeczytanych wiadomości w bazie. Spróbuję przy następnym "
    "sprawdzeniu.");
inline const QString INBOX_PROTOCOL =
    QStringLiteral("serwer poczty przychodzącej odpowiedział w sposób, którego nie rozumiemy.");

// The web mailboxes. %1 names the service ("Microsoft Graph", "Gmail", "SendGrid") or, for a
// consent, its owner ("Microsoft", "Google").
inline const QString INBOX_NO_READING_CONSENT = QStringLiteral(
    "brak zgody na odczyt poczty tego konta. Włącz odczyt w Ustawieniach i zaloguj się, aby jej "
    "udzielić.");
inline const QString INBOX_READING_CONSENT_REFUSED = QStringLiteral(
    "%1 nie przyjął zgody na odczyt poczty (została cofnięta lub wygasła). Włącz odczyt "
    "ponownie w Ustawieniach i zaloguj się. Wysyłka działa bez zmian.");
inline const QString INBOX_READING_TOKEN_FAILED = QStringLiteral(
    "nie udało się odnowić dostępu %1 do odczytu poczty. Spróbuję przy następnym sprawdzeniu.");
inline const QString INBOX_API_UNREACHABLE = QStringLiteral("nie można połączyć się z %1.");
inline const QString INBOX_API_ERROR =
    QStringLiteral("%1 odpowiedział błędem HTTP %2. Spróbuję przy następnym sprawdzeniu.");
inline const QString INBOX_API_THROTTLED = QStringLiteral(
    "%1 ograniczył tempo odczytu. Pozostałe wiadomości przeczytam przy następnym sprawdzeniu.");
inline const QString INBOX_API_UNREADABLE =
    QStringLiteral("%1 odpowiedział w sposób, którego nie rozumiemy.");
inline const QString INBOX_SENDGRID_NO_KEY =
    QStringLiteral("brak klucza SendGrid. Podłącz konto ponownie w Ustawieniach.");
inline const QString INBOX_SENDGRID_KEY_REFUSED =
    QStringLiteral("SendGrid nie przyjął klucza API. Wpisz klucz ponownie w ustawieniach konta.");
inline const QString INBOX_SENDGRID_NO_PERMISSION = QStringLiteral(
    "klucz API SendGrid nie ma uprawnienia do odczytu list blokad (Suppressions). Nadaj mu w "
    "panelu SendGrid dostęp „Suppressions” do odczytu albo wyłącz odczyt tego konta w "
    "Ustawieniach.");

// Shown in the status bar while a long first reading runs, and after a reading that left
// messages for the next one.
inline const QString INBOX_PROGRESS_NOTE =
    QStringLiteral("Czytam skrzynkę odbiorczą: %1 z %2 wiadomości…");
inline const QString INBOX_MORE_LEFT_NOTE = QStringLiteral(
    "Przeczytano %1 wiadomości ze skrzynki odbiorczej; pozostałe przy następnym sprawdzeniu.");
inline const QString INBOX_DONE_NOTE = QStringLiteral("Skrzynka odbiorcza sprawdzona.");

}  // namespace tellvane
