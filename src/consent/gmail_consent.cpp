/*
 * Ties the ledger to campaigns in the store. Checking and recording both load the campaign first,
 * so an unknown id fails before the ledger is touched, and both leave early for other accounts.
 * They share identity and consent_log_path, so a recorded declaration is found by later checks.
 */
#include "consent/gmail_consent.h"

#include "consent/consent_ledger.h"
#include "storage/store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace tellvane {

namespace {

CampaignIdentity identity(const Campaign& campaign) {
    return {campaign.id, campaign.created};
}

double now_seconds() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

}  // namespace

bool is_gmail_account(const Json& account) {
    return member_text(account, "kind").trimmed().toLower() == "gmail";
}

bool test_recipient_is_connected_google_account(const Json& account, const QString& recipient) {
    if (!is_gmail_account(account))
        return true;
    // Differences in case or in outer spaces do not count.
    return recipient.trimmed().toCaseFolded() ==
           member_text(account, "email").trimmed().toCaseFolded();
}

QString consent_log_path(const Store& store) {
    return QFileInfo(store.path).absoluteDir().filePath(LOG_FILENAME);
}

bool has_campaign_consent(const Store& store, qint64 campaign_id) {
    const Campaign campaign = store.campaign(campaign_id);
    if (!is_gmail_account(campaign.account))
        return true;
    return ledger_has_entry(consent_log_path(store), identity(campaign));
}

bool record_campaign_consent(const Store& store, qint64 campaign_id, std::optional<double> time) {
    const Campaign campaign = store.campaign(campaign_id);
    if (!is_gmail_account(campaign.account))
        return false;
    const QString path = consent_log_path(store);
    // Looking first keeps a repeated call from adding a second line. After a change of the
    // statement the old line no longer matches, so a new one is appended.
    if (ledger_has_entry(path, identity(campaign)))
        return false;
    append_ledger_line(path, consent_entry(identity(campaign), time.value_or(now_seconds())));
    return true;
}

}  // namespace tellvane
