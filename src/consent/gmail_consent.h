#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace tellvane {

class Store;

// A Gmail campaign may only send after the user has declared, for that one campaign, that its
// recipients agreed beforehand. The declaration lives in an append-only ledger beside the
// database; it holds the campaign's identity and the fixed texts, never a recipient.

inline const QString CONSENT_STATEMENT = QStringLiteral(
    "Potwierdzam, że odbiorcy tej kampanii wcześniej wyrazili zgodę na otrzymywanie takich "
    "wiadomości od nadawcy.");
inline const QString CONSENT_NOTICE =
    QStringLiteral("Deklaracja użytkownika; nie stanowi dowodu zgody odbiorców.");
inline constexpr const char* LOG_FILENAME = "gmail_campaign_consent.log";
inline constexpr const char* CONSENT_EVENT = "gmail_campaign_consent";

// True only for a descriptor whose kind, trimmed and lower-cased, is "gmail"; a null or
// non-object value is no account at all.
bool is_gmail_account(const Json& account);

// For a Gmail account a test without a declaration may only go to the signed-in mailbox
// itself; every other kind may test anywhere.
bool test_recipient_is_connected_google_account(const Json& account, const QString& recipient);

// The ledger's place: beside the store's database file.
QString consent_log_path(const Store& store);

// True for a campaign whose account is not Gmail, or when the ledger holds its declaration.
// Throws the store's ValidationError for an unknown campaign.
bool has_campaign_consent(const Store& store, qint64 campaign_id);

// Appends the declaration made at `time` (now when absent). False, writing nothing, for a
// non-Gmail campaign or one already declared. Throws the store's ValidationError for an
// unknown campaign and FileError when the ledger cannot be written.
bool record_campaign_consent(const Store& store, qint64 campaign_id,
                             std::optional<double> time = std::nullopt);

}  // namespace tellvane
