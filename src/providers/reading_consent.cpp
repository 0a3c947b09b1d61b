/*
 * Keeps the right to read a mailbox as a vault record apart from the sending one.
 * reading_vault_key decides everything by account kind: an empty key means no consent is needed,
 * and the other functions build on that. consent_to_reading writes the record, reading_consented
 * looks for it and forget_reading removes it.
 */
#include "providers/reading_consent.h"

#include "providers/credentials.h"
#include "providers/microsoft_oauth.h"

namespace tellvane {

QString reading_vault_key(const Account& account) {
    if (account.kind == KIND_GMAIL)
        return vault_key(GMAIL_READING_KIND, account.email);
    if (account.kind == KIND_MICROSOFT)
        return vault_key(MICROSOFT_READING_KIND, account.email);
    return {};
}

bool reading_needs_consent(const Account& account) {
    return !reading_vault_key(account).isEmpty();
}

bool reading_consented(CredentialStore& vault, const Account& account) {
    const QString key = reading_vault_key(account);
    if (key.isEmpty())
        return true;
    const auto record = vault_get(vault, key);
    // A record without a refresh token counts as no consent. Only the stored record is examined
    // here, so a right withdrawn at the provider does not show.
    return record && !member_text(*record, "refresh_token").isEmpty();
}

void consent_to_reading(CredentialStore& vault, const Account& account,
                        const ReadingConsentSeams& seams, const std::atomic<bool>& cancelled) {
    Json record;
    if (account.kind == KIND_GMAIL) {
        GoogleOAuth oauth(seams.google_client_path, vault, seams.google, seams.sign_in);
        record = oauth.consent_to_reading(account.email, cancelled);
    } else if (account.kind == KIND_MICROSOFT) {
        MicrosoftOAuth oauth(vault, seams.microsoft_client_id, seams.microsoft_authority,
                             seams.graph_api, seams.sign_in);
        record = oauth.consent_to_reading(account.email, cancelled);
    } else {
        // Leaves before the vault_put below, which would otherwise store an empty record under an
        // empty key.
        return;
    }
    // Reached only once the sign-in has returned; if it throws, an earlier record stays as it was.
    vault_put(vault, reading_vault_key(account), record);
}

void forget_reading(CredentialStore& vault, const Account& account) {
    if (const QString key = reading_vault_key(account); !key.isEmpty())
        vault_delete(vault, key);
    // When both keys are equal, the incoming server shares the sending credential, which must not
    // be deleted here.
    if (!account.imap_vault_key.isEmpty() && account.imap_vault_key != account.vault_key)
        vault_delete(vault, account.imap_vault_key);
}

}  // namespace tellvane
