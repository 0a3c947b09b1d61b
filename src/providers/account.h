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

}  // namespace tellvane
