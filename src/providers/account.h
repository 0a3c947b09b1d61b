#pragma once

#include "core/json.h"

#include <QString>

namespace tellvane {

// The connected mailbox as every subsystem passes it around: which kind, which address, and
// under which key its secret lies in the vault. It never holds a secret itself. The default
// (empty) descriptor means that no mailbox is connected.
struct Account {
    QString kind;       // "gmail", "microsoft", "smtp" or "sendgrid"
    QString email;      // canonical sender address
    QString vault_key;  // kind + ":" + email

    // SMTP only.
    QString name;  // display name, may be empty
    QString host;
    QString login;
    int port = 0;
    QString security;  // SMTP_STARTTLS or SMTP_SSL_TLS

    // SMTP only: the incoming server the answers are read from (IMAP). Empty `imap_host`:
    // none set. An empty `imap_login` is the SMTP `login`; an empty `imap_vault_key` means the
    // SMTP password, otherwise the key of a password of its own.
    QString imap_host;
    int imap_port = 0;
    QString imap_security;  // SMTP_SSL_TLS (port 993) or SMTP_STARTTLS (port 143)
    QString imap_login;
    QString imap_vault_key;

    bool empty() const;

    // Lenient: a missing or mistyped member reads as empty (a missing `name` is an empty one),
    // so an old or damaged descriptor becomes one that no transport serves.
    static Account from_json(const Json& descriptor);
    // Members in their fixed order; the SMTP members only for "smtp"; {} when empty.
    Json to_json() const;

    bool operator==(const Account&) const = default;
};

inline constexpr const char* KIND_GMAIL = "gmail";
inline constexpr const char* KIND_MICROSOFT = "microsoft";
inline constexpr const char* KIND_SMTP = "smtp";
inline constexpr const char* KIND_SENDGRID = "sendgrid";

inline constexpr const char* SMTP_STARTTLS = "STARTTLS";
inline constexpr const char* SMTP_SSL_TLS = "SSL/TLS";

// "smtp:jan@firma.pl": where the credential of a mailbox of that kind and address is kept.
QString vault_key(const QString& kind, const QString& email);

// Where a password given for the incoming server alone is kept ("imap:jan@firma.pl").
inline constexpr const char* KIND_IMAP = "imap";

inline constexpr int IMAP_TLS_PORT = 993;
inline constexpr int IMAP_STARTTLS_PORT = 143;

// The incoming server to offer for an SMTP account: "smtp." becomes "imap.", any other host
// stays as it is; port 993 with TLS from the first byte; the SMTP login and password.
Account with_proposed_incoming_server(Account account);

}  // namespace tellvane
