// The SMTP tab's incoming server: where the program reads what comes back after a campaign
// (bounces, unsubscribe requests, complaints, replies), read only, over IMAP with TLS.
#include "core/address.h"
#include "core/errors.h"
#include "inbox/imap_reader.h"
#include "inbox/inbox_texts.h"
#include "providers/credentials.h"
#include "security/vault.h"
#include "storage/store.h"
#include "ui/dialogs/account_dialog.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

namespace tellvane {

namespace {

const QString SAME_AS_SMTP = QStringLiteral("jak dla poczty wychodzącej");
const QString OWN_PASSWORD_KEPT = QStringLiteral("zapisane osobno; wpisz, aby zmienić");

// Runs the outgoing host through the same rule that accounts use, on a throwaway account with
// nothing else set, so the form and that rule cannot drift apart.
QString proposed_host(const QString& smtp_host) {
    Account account;
    account.host = smtp_host.trimmed();
    return with_proposed_incoming_server(account).imap_host;
}

}  // namespace

// Creates the incoming fields, connects them and adds them to the caller's form. Stored values go
// in before the signals are connected, so that restoring an account does not trigger the handlers
// meant for the user's edits.
void AccountDialog::add_incoming_rows(QFormLayout& form, const Account& current) {
    const bool smtp = current.kind == KIND_SMTP;
    // Stored encryption and port are used only together with a stored host. A proposed host gets
    // the defaults, SSL/TLS and its usual port.
    const bool own_server = smtp && !current.imap_host.isEmpty();
    reading = new QCheckBox("Czytaj odbicia i odpowiedzi z tej skrzynki");
    // Reading starts switched on unless an SMTP account is connected; then the settings stored for
    // its address decide.
    reading->setChecked(!smtp || window_.store.inbox_settings().reads(current.email, true));
    // Remembered before the handler below is connected, because the handler compares the field
    // with it to tell a proposal from the user's own entry.
    proposed_imap_host_ = proposed_host(smtp_host->text());
    imap_host = new QLineEdit(own_server ? current.imap_host : proposed_imap_host_);
    connect(smtp_host, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // The proposal follows the outgoing server until the user writes one of their own.
        const QString proposal = proposed_host(typed);
        // Say the field shows proposal A and the next keystroke in the outgoing host gives B: the
        // field equals A, so it becomes B. Had the user written C, it would match neither test and
        // stay. A field the user emptied is filled again.
        if (imap_host->text().trimmed().isEmpty() || imap_host->text() == proposed_imap_host_)
            imap_host->setText(proposal);
        // Updated even when the user's entry was kept, so the next comparison uses the latest
        // proposal. If the user later types exactly that host, the field follows the outgoing
        // server again.
        proposed_imap_host_ = proposal;
    });
    imap_security = new QComboBox;
    // The order is the reverse of the outgoing box: SSL/TLS is index 0 here. The port handler
    // below relies on it.
    imap_security->addItems({SMTP_SSL_TLS, SMTP_STARTTLS});
    if (own_server && current.imap_security == SMTP_STARTTLS)
        imap_security->setCurrentIndex(1);
    imap_port = new QSpinBox;
    imap_port->setRange(1, 65535);
    imap_port->setValue(own_server && current.imap_port > 0 ? current.imap_port : IMAP_TLS_PORT);
    connect(imap_security, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The usual port of the other kind of encryption follows it; a port of the user's own
        // stays.
        const int usual = index == 0 ? IMAP_TLS_PORT : IMAP_STARTTLS_PORT;
        const int other = index == 0 ? IMAP_STARTTLS_PORT : IMAP_TLS_PORT;
        // Switching to STARTTLS makes `other` the TLS port: if that is what the field holds, it
        // becomes the STARTTLS port, and switching back reverses it. A port that is neither of the
        // two is left alone.
        if (imap_port->value() == other)
            imap_port->setValue(usual);
    });
    imap_login = new QLineEdit(smtp ? current.imap_login : QString());
    imap_login->setPlaceholderText(SAME_AS_SMTP);
    imap_password = new QLineEdit;
    imap_password->setEchoMode(QLineEdit::Password);
    // The password itself is never shown. The placeholder says which one applies while the field
    // is empty: a separately stored one, or the outgoing server's.
    imap_password->setPlaceholderText(smtp && !current.imap_vault_key.isEmpty() ? OWN_PASSWORD_KEPT
                                                                                : SAME_AS_SMTP);
    imap_check_button = button("Sprawdź", [this] { check_incoming(); });
    imap_status = label({}, "muted");

    // One form with the outgoing server's rows, so both line up.
    form.addRow(label("Poczta przychodząca", "section"));
    form.addRow(reading);
    form.addRow(
        label("Program tylko czyta skrzynkę odbiorczą i folder spamu, niczego w nich nie "
              "zmienia. Odbite i wypisane adresy trafiają na listę wykluczeń.",
              "muted"));
    form.addRow("Serwer przychodzący", imap_host);
    auto* security_row = new QHBoxLayout;
    security_row->setSpacing(10);
    security_row->addWidget(imap_security, 1);
    security_row->addWidget(imap_port, 1);
    form.addRow("Szyfrowanie / port", security_row);
    form.addRow("Login", imap_login);
    form.addRow("Hasło", imap_password);
    auto* check_row = new QHBoxLayout;
    check_row->setSpacing(10);
    check_row->addWidget(imap_check_button);
    check_row->addWidget(imap_status, 1);
    form.addRow(check_row);
    auto enable = [this](bool on) {
        for (QWidget* field : std::initializer_list<QWidget*>{
                 imap_host, imap_security, imap_port, imap_login, imap_password, imap_check_button})
            field->setEnabled(on);
    };
    connect(reading, &QCheckBox::toggled, this, enable);
    // Called once by hand, because toggled fires only on a change and the box got its state before
    // the connection was made. The checkbox itself stays enabled, so reading can be switched on
    // again.
    enable(reading->isChecked());
}

// Reads the fields without changing them or storing anything, so test_smtp() and check_incoming()
// can both start from it. Passwords are not part of the result; it carries only the vault keys
// they belong under.
Account AccountDialog::typed_account() const {
    Account account;
    account.kind = KIND_SMTP;
    account.email = address(smtp_email->text().trimmed());
    account.name = header(smtp_name->text().trimmed());
    account.host = smtp_host->text().trimmed();
    account.login = smtp_login->text().trimmed();
    account.port = smtp_port->value();
    account.security = smtp_security->currentText();
    account.vault_key = vault_key(KIND_SMTP, account.email);
    account.imap_host = imap_host->text().trimmed();
    // Without an incoming host the other incoming fields keep their defaults, and a separate
    // password's vault key is not carried over either.
    if (account.imap_host.isEmpty())
        return account;
    account.imap_port = imap_port->value();
    account.imap_security = imap_security->currentText();
    account.imap_login = imap_login->text().trimmed();
    // A password of its own is kept under a key of its own; one kept earlier stays until another
    // is typed.
    const Account current = Account::from_json(window_.account);
    // Three cases: a typed password gets the IMAP key for this address; an empty field with the
    // same SMTP address connected keeps that account's key, which may be empty; with another
    // address the key stays empty, so one mailbox never takes over another's password.
    if (!imap_password->text().isEmpty())
        account.imap_vault_key = vault_key(KIND_IMAP, account.email);
    else if (current.kind == KIND_SMTP && current.email == account.email)
        account.imap_vault_key = current.imap_vault_key;
    return account;
}

// Tests what is typed and stores nothing, so the user can try settings before saving. The job
// works on copies of the account and password, and its callbacks touch the dialog only if it still
// exists.
void AccountDialog::check_incoming() {
    window_.guard([this] {
        const Account account = typed_account();
        if (account.imap_host.isEmpty())
            throw ValidationError(QStringLiteral("Podaj serwer poczty przychodzącej."));
        // The password typed here, the outgoing one typed above, or what the connected mailbox
        // keeps.
        QString typed = imap_password->text();
        // The outgoing password is borrowed only when the mailbox has no separate one. If a stored
        // key exists, `typed` stays empty on purpose, which makes the job below read the vault.
        if (typed.isEmpty() && account.imap_vault_key.isEmpty())
            typed = smtp_password->text();
        const bool stored = Account::from_json(window_.account).email == account.email;
        // With nothing typed, the vault can help only if the connected account has this same
        // address; for a new address the user has to type a password.
        if (typed.isEmpty() && !stored)
            throw ValidationError(
                QStringLiteral("Wpisz hasło, aby sprawdzić serwer poczty przychodzącej."));
        imap_check_button->setEnabled(false);
        // Cleared before the test, so that a success shown earlier does not remain beside a later
        // failure.
        imap_status->setText({});
        // The job holds these two by reference, so the window's store and vault must outlive it.
        const Store& store = window_.store;
        Vault& vault = window_.vault;
        QPointer<AccountDialog> alive(this);
        window_.run_job(
            "Sprawdzam serwer poczty przychodzącej…",
            [account, typed, &store, &vault] {
                TypedPasswordVault typed_vault(typed);
                // An empty `typed` selects the real vault, anything else the typed password. The
                // cast gives both branches the common base type, which the conditional needs to
                // yield a reference. `typed_vault` is a local of the job, so it lives until
                // check() has returned.
                CredentialStore& credentials =
                    typed.isEmpty() ? static_cast<CredentialStore&>(vault) : typed_vault;
                try {
                    return ImapReader(store, credentials, {}).check(account);
                } catch (const RuntimeError& failure) {
                    // Adds the inbox prefix to the failure, so the message is told apart from an
                    // outgoing server's. Exceptions of other types pass through unchanged.
                    throw RuntimeError(INBOX_FAILURE_PREFIX + failure.message);
                }
            },
            [alive](const QStringList& folders) {
                if (!alive)
                    return;
                alive->imap_check_button->setEnabled(true);
                alive->imap_status->setText(
                    QStringLiteral("Połączenie działa. Czytane foldery: %1.")
                        .arg(folders.join(QStringLiteral(", "))));
            },
            [alive](const QString&) {
                if (alive)
                    alive->imap_check_button->setEnabled(true);
            });
    });
}

}  // namespace tellvane
