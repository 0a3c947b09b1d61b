#pragma once

#include "providers/account.h"

#include <QObject>

#include <vector>

class QCheckBox;
class QFrame;
class QSpinBox;
class QVBoxLayout;

namespace tellvane {

class Window;

// The settings of what comes back after a campaign, a card on the settings page's mail tab:
// which mailboxes are read, and what the reading puts on the suppression list by itself. Each
// change is stored at once. Reading a Gmail or Microsoft mailbox needs a right of its own, asked
// for in a second sign-in when the user turns it on.
class InboxSettingsCard : public QObject {
  public:
    InboxSettingsCard(Window& window, QObject* parent);

    QFrame* build();
    // Lists again the mailboxes the program knows: the connected one, then those earlier
    // campaigns went out from.
    void refresh();

    struct Mailbox {
        Account account;
        QCheckBox* reading = nullptr;
    };
    std::vector<Mailbox> mailboxes;
    QCheckBox* suppress_bounces = nullptr;
    QCheckBox* suppress_unsubscribes = nullptr;
    QSpinBox* soft_bounce_threshold = nullptr;

  private:
    void set_reading(const Account& account, bool on);
    // Turns reading on once the user has given the right in the browser; the box stays off
    // when the sign-in does not end well.
    void consent_then_read(const Account& account, QCheckBox* box);
    void store_choices();

    Window& window_;
    QVBoxLayout* list_ = nullptr;
};

}  // namespace tellvane
