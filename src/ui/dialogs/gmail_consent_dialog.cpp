/*
 * Obtains the declaration a Gmail campaign needs and remembers it per campaign.
 * `ensure_gmail_campaign_consent` serves a campaign already in the store: it asks only if no
 * declaration is recorded, and records one after acceptance. `confirm_gmail_campaign_consent` only
 * asks, so its caller must do the recording.
 */
#include "ui/dialogs/gmail_consent_dialog.h"

#include "consent/gmail_consent.h"
#include "storage/store.h"
#include "ui/prompts.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tellvane {

GmailCampaignConsentDialog::GmailCampaignConsentDialog(const QString& campaign_name, Window& window)
    : QDialog(&window), window_(window) {
    setWindowTitle("Potwierdzenie przed wysyłką Gmail");
    setModal(true);
    setMinimumWidth(620);
    setStyleSheet(window.styleSheet());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    layout->addWidget(label("Wymagane potwierdzenie dla Gmail / Google Workspace", "section"));
    if (!campaign_name.isEmpty())
        layout->addWidget(label("Kampania: " + campaign_name, "muted"));
    layout->addWidget(label(CONSENT_STATEMENT, "warning"));
    declaration = new QCheckBox("Potwierdzam powyższą deklarację.");
    layout->addWidget(declaration);
    layout->addWidget(label(
        "Aplikacja zapisze lokalnie czas i identyfikator kampanii. " + CONSENT_NOTICE, "muted"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    accept_button = buttons->addButton("Potwierdzam i kontynuuję", QDialogButtonBox::AcceptRole);
    accept_button->setEnabled(false);
    // The button follows the box both ways: clearing the tick disables it again.
    connect(declaration, &QCheckBox::toggled, accept_button, &QPushButton::setEnabled);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool GmailCampaignConsentDialog::accepted_consent() {
    // The box is read again after the dialog closes, so acceptance alone never counts as a
    // declaration.
    return window_.prompts().exec(*this) == QDialog::Accepted && declaration->isChecked();
}

bool confirm_gmail_campaign_consent(Window& window, const QString& campaign_name) {
    GmailCampaignConsentDialog dialog(campaign_name, window);
    return dialog.accepted_consent();
}

bool ensure_gmail_campaign_consent(Window& window, qint64 campaign_id) {
    const Campaign campaign = window.store.campaign(campaign_id);
    // Judged by the account kept with the campaign, not by the mailbox connected now.
    if (!is_gmail_account(campaign.account))
        return true;
    if (has_campaign_consent(window.store, campaign_id))
        return true;
    if (!confirm_gmail_campaign_consent(window, campaign.name))
        return false;
    // Written only after acceptance; a refusal leaves no record, and the next call asks again.
    record_campaign_consent(window.store, campaign_id);
    return true;
}

}  // namespace tellvane
