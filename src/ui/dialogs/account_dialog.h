#pragma once

#include "providers/account.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;

namespace tellvane {

class Window;

// One tab per kind of mailbox. Google and Microsoft sign in through the browser and SMTP is
// tested with the typed password, each on a background job; nothing is stored until that job
// succeeded and the dialog is still open. The SendGrid key is stored at once, untested.
class AccountDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AccountDialog(Window& window);

    // Set, never cleared, once the user gives up or the dialog ends in any way; the sign-in
    // jobs of this opening read it from their own threads.
    const std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

    QTabWidget* tabs = nullptr;
    QPushButton* google_button = nullptr;
    QLabel* google_status = nullptr;
    QPushButton* microsoft_button = nullptr;
    QLabel* microsoft_status = nullptr;
    QLineEdit* smtp_name = nullptr;
    QLineEdit* smtp_email = nullptr;
    QLineEdit* smtp_host = nullptr;
    QLineEdit* smtp_login = nullptr;
    QLineEdit* smtp_password = nullptr;
    QComboBox* smtp_security = nullptr;
    QSpinBox* smtp_port = nullptr;
    QPushButton* smtp_button = nullptr;
    // The SMTP mailbox's incoming server, where what comes back is read (IMAP): proposed from
    // the outgoing one, with the SMTP login and password unless others are given.
    QCheckBox* reading = nullptr;
    QLineEdit* imap_host = nullptr;
    QComboBox* imap_security = nullptr;
    QSpinBox* imap_port = nullptr;
    QLineEdit* imap_login = nullptr;
    QLineEdit* imap_password = nullptr;
    QPushButton* imap_check_button = nullptr;
    QLabel* imap_status = nullptr;
    QLineEdit* sendgrid_email = nullptr;
    QLineEdit* sendgrid_key = nullptr;
    QPushButton* sendgrid_button = nullptr;
    QPushButton* close_button = nullptr;

  private:
    QWidget* build_google_tab();
    QWidget* build_microsoft_tab();
    QWidget* build_smtp_tab();
    QWidget* build_sendgrid_tab();
    static QWidget* tab_page(QFrame* card_frame);
    void grow_to_show(const QScrollArea& area);
    QWidget* links_row(const QString& help_key, const QString& help_caption = {});

    void sign_in_google();
    void sign_in_microsoft();
    void test_smtp();
    void add_incoming_rows(QFormLayout& form, const Account& current);
    // The SMTP account the form describes, with its incoming server; throws ValidationError for
    // an address or a name that cannot be used.
    Account typed_account() const;
    // Tests the incoming server in a background job, with the password typed here or, for the
    // connected mailbox, the stored one.
    void check_incoming();
    void save_sendgrid();

    Window& window_;
    // The incoming server last proposed from the outgoing one; the user's own entry is kept.
    QString proposed_imap_host_;
    QScrollArea* smtp_servers_ = nullptr;
};

}  // namespace tellvane
