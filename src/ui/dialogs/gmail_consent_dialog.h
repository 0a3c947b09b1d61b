#pragma once

#include <QDialog>
#include <QString>
#include <QtGlobal>

class QCheckBox;
class QPushButton;

namespace tellvane {

class Window;

// Asks, for one campaign, the declaration a Gmail campaign needs before it may send. The
// dialog writes nothing itself: the caller records the declaration once it was accepted.
class GmailCampaignConsentDialog : public QDialog {
    Q_OBJECT
  public:
    GmailCampaignConsentDialog(const QString& campaign_name, Window& window);

    // Shows the dialog modally; true only for the accept button with the box checked.
    bool accepted_consent();

    QCheckBox* declaration = nullptr;
    QPushButton* accept_button = nullptr;

  private:
    Window& window_;
};

// The dialog over the main window for a campaign that does not exist yet (the launch).
bool confirm_gmail_campaign_consent(Window& window, const QString& campaign_name);

// Whether campaign `campaign_id` may run: true at once for another kind of account or a
// campaign already declared; otherwise the dialog, and on acceptance the ledger entry.
bool ensure_gmail_campaign_consent(Window& window, qint64 campaign_id);

}  // namespace tellvane
