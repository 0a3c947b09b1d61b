/*
 * Fetches an access token for reading with the reading's own grant and turns the provider's
 * failures into the inbox's reasons. Consent is checked first, so without it no provider is asked.
 */
#include "inbox/reading_token.h"

#include "core/errors.h"
#include "core/progress.h"
#include "inbox/inbox_texts.h"
#include "providers/certificate_refusal.h"
#include "providers/gmail_provider.h"
#include "providers/microsoft_provider.h"
#include "providers/reading_consent.h"

namespace tellvane {

QString reading_token(CredentialStore& vault, const Account& account,
                      const ProviderEndpoints& endpoints, const std::stop_token& stop) {
    const QString owner =
        account.kind == KIND_GMAIL ? QStringLiteral("Google") : QStringLiteral("Microsoft");
    if (!reading_consented(vault, account))
        throw SendError("auth", INBOX_NO_READING_CONSENT);
    // The provider classes find their grant by the account's vault key; changing it in a copy
    // makes them use the reading grant and leaves the caller's account as it was.
    Account reading = account;
    reading.vault_key = reading_vault_key(account);
    try {
        if (account.kind == KIND_GMAIL)
            return GmailProvider(reading, vault, endpoints.google_token, endpoints.gmail_api)
                .access_token();
        return MicrosoftProvider(reading, vault, endpoints.graph_api).access_token();
    } catch (const CertificateRefused& refused) {
        throw RuntimeError(as_inbox_reason(refused.message));
    } catch (const SendError& refused) {
        // Checked before the kind of error, so a request that failed after a stop is not reported
        // as refused consent.
        if (stop.stop_requested())
            throw Cancelled();
        if (refused.kind == "auth")
            throw SendError("auth", INBOX_READING_CONSENT_REFUSED.arg(owner));
        throw RuntimeError(INBOX_READING_TOKEN_FAILED.arg(owner));
    }
}

}  // namespace tellvane
