// The two account tabs that take typed credentials: SMTP, tested before anything is stored,
// and SendGrid, whose key is stored as typed.
#include "core/address.h"
#include "core/errors.h"
#include "providers/credentials.h"
#include "providers/provider.h"
#include "security/vault.h"
#include "ui/dialogs/account_connection.h"
#include "ui/dialogs/account_dialog.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tellvane {

namespace {

// Used for a fresh form, and for a connected SMTP account whose stored port is not above 0.
constexpr int DEFAULT_SMTP_PORT = 587;

QLineEdit* masked_field() {
    auto* field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    return field;
}

}  // namespace

// Fills the fields from the connected account before add_incoming_rows() runs, because that method
// reads smtp_host to propose an incoming server and listens to its later edits. The buttons and
// fields are kept as members so that test_smtp() and typed_account() can read them after this
// method has returned.
QWidget* AccountDialog::build_smtp_tab() {
    auto [frame, layout] = card("Inna skrzynka • SMTP",
                                "Dane połączenia znajdziesz w instrukcji swojego dostawcy. Użyj "
                                "hasła aplikacji, jeżeli jest wymagane.");
    // Reopening shows the connected SMTP account again, but never its passwords.
    const Account current = Account::from_json(window_.account);
    // With another kind of account connected, its name, address and login must not leak into this
    // form, so each field below starts empty unless this flag is set.
    const bool smtp = current.kind == KIND_SMTP;
    smtp_name = new QLineEdit(smtp ? current.name : QString());
    smtp_email = new QLineEdit(smtp ? current.email : QString());
    smtp_host = new QLineEdit(smtp ? current.host : QString());
    smtp_login = new QLineEdit(smtp ? current.login : QString());
    smtp_password = masked_field();
    smtp_security = new QComboBox;
    smtp_security->addItems({SMTP_STARTTLS, SMTP_SSL_TLS});
    // STARTTLS is at index 0 and already selected, so only SSL/TLS needs choosing; any other
    // stored value shows as STARTTLS.
    if (smtp && current.security == SMTP_SSL_TLS)
        smtp_security->setCurrentIndex(1);
    smtp_port = new QSpinBox;
    // The range has to come before the value: a new QSpinBox ends at 99, so setting 587 first
    // would be cut down to 99.
    smtp_port->setRange(1, 65535);
    smtp_port->setValue(smtp && current.port > 0 ? current.port : DEFAULT_SMTP_PORT);

    auto* form_widget = new QWidget;
    auto* form = new QFormLayout(form_widget);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow("Nazwa nadawcy", smtp_name);
    form->addRow("Adres e-mail", smtp_email);
    form->addRow("Serwer wychodzący", smtp_host);
    form->addRow("Login", smtp_login);
    form->addRow("Hasło aplikacji", smtp_password);
    // A layout, not a row widget: a widget nested in the form kept the height the fields had
    // before the style sheet reached them, and cut their lower edge off.
    auto* security_row = new QHBoxLayout;
    security_row->setSpacing(10);
    security_row->addWidget(smtp_security, 1);
    security_row->addWidget(smtp_port, 1);
    form->addRow("Szyfrowanie / port", security_row);
    // smtp_host must already exist and hold its text here.
    add_incoming_rows(*form, current);
    layout->addWidget(form_widget);
    // Both servers scroll on a short screen; saving stays in view. The page's margins keep the
    // pane's rounded corners out of the scrolled area.
    auto* inner = new QWidget;
    auto* inner_layout = new QVBoxLayout(inner);
    inner_layout->setContentsMargins(0, 0, 0, 0);
    inner_layout->addWidget(frame);
    smtp_button = button(
        "Sprawdź i zapisz połączenie", [this] { test_smtp(); }, true);
    auto* page = new QWidget;
    auto* page_layout = new QVBoxLayout(page);
    smtp_servers_ = vertical_scroll(inner);
    page_layout->addWidget(smtp_servers_, 1);
    page_layout->addWidget(row({smtp_button, nullptr, window_.help_button("wizard_smtp")}));
    return page;
}

// Unlike the SMTP tab, this one starts empty even when a SendGrid account is connected, so
// changing the key means typing the address again.
QWidget* AccountDialog::build_sendgrid_tab() {
    auto [frame, layout] = card("SendGrid • zaawansowane",
                                "Zachowana integracja dotychczasowego silnika. Adres musi być "
                                "zweryfikowany u dostawcy.");
    sendgrid_email = new QLineEdit;
    sendgrid_key = masked_field();
    auto* form_widget = new QWidget;
    auto* form = new QFormLayout(form_widget);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow("Adres nadawcy", sendgrid_email);
    form->addRow("Klucz API", sendgrid_key);
    layout->addWidget(form_widget);
    sendgrid_button = button(
        "Zapisz klucz", [this] { save_sendgrid(); }, true);
    layout->addWidget(sendgrid_button);
    layout->addWidget(row({window_.help_button("wizard_sendgrid"), nullptr}));
    layout->addStretch();
    return tab_page(frame);
}

// Validates on the UI thread, tests the login in a background job, and stores through
// commit_connection() only after the test passed. The form is read completely before the job
// starts, so edits made while it runs do not change what is tested or saved.
void AccountDialog::test_smtp() {
    window_.guard([this] {
        const Account account = typed_account();
        // The password is the server's business: spaces are part of it.
        const QString password = smtp_password->text();
        // The host and login arrive trimmed from typed_account(), so spaces alone count as empty
        // there; a password of one space passes this check.
        if (account.host.isEmpty() || account.login.isEmpty() || password.isEmpty())
            throw ValidationError(QStringLiteral("Uzupełnij serwer, login i hasło."));
        const IncomingChoice incoming{imap_password->text(), reading->isChecked()};
        if (incoming.reading && account.imap_host.isEmpty())
            throw ValidationError(QStringLiteral(
                "Podaj serwer poczty przychodzącej albo wyłącz czytanie odbić i odpowiedzi."));
        // Without a credential store there is nowhere to keep the password: say so before
        // the server has seen it.
        vault_check(window_.vault);

        // Disabled only once every check above has passed: an exception thrown earlier leaves the
        // button usable for another try. It also keeps a second test from starting while this one
        // runs.
        smtp_button->setEnabled(false);
        const ProviderEndpoints endpoints = account_seams(window_).endpoints;
        // A shared copy of the flag, because the job's callback may run after the dialog and its
        // own pointer are gone.
        const std::shared_ptr<std::atomic<bool>> flag = cancelled;
        QPointer<AccountDialog> alive(this);
        Window& window = window_;
        window_.run_job(
            "Sprawdzam bezpieczne połączenie SMTP…",
            [account, password, endpoints] {
                // The typed password stands in for the vault during the test, so nothing needs to
                // be stored yet. check() must come before the pair is built: when it throws, no
                // credentials are handed on to be saved.
                TypedPasswordVault typed(password);
                provider(account, typed, endpoints)->check();
                return std::make_pair(account, smtp_credentials(password));
            },
            [&window, flag, alive, incoming](const std::pair<Account, Json>& tested) {
                // The commit is attempted even if the dialog no longer exists, and the flag tells
                // it whether the user gave up. The dialog is looked at afterwards, since it can be
                // accepted only if it is still there.
                if (commit_connection(window, tested.first, tested.second, *flag, incoming) &&
                    alive)
                    alive->accept();
            },
            [alive](const QString&) {
                // The dialog stays open with its entries, so the user can correct them and test
                // again.
                if (alive)
                    alive->smtp_button->setEnabled(true);
            });
    });
}

// Stores the key first and switches the account second. If the address is refused, the key is
// empty or the vault throws, the window keeps the account it had, and no account is set whose key
// was not stored.
void AccountDialog::save_sendgrid() {
    window_.guard([this] {
        const QString email = address(sendgrid_email->text());
        // Trimmed, unlike the SMTP password: a space or line break picked up while copying the key
        // would otherwise be stored with it.
        const QString key = sendgrid_key->text().trimmed();
        if (key.isEmpty())
            throw ValidationError(QStringLiteral("Wpisz klucz API."));
        Account account;
        account.kind = KIND_SENDGRID;
        account.email = email;
        // Built from the address that address() returned, not from the raw field, so that the
        // account's email and its vault key agree.
        account.vault_key = vault_key(KIND_SENDGRID, email);
        vault_put(window_.vault, account.vault_key, sendgrid_credentials(key));
        window_.set_account(account.to_json());
        // The dialog closes before the message appears, so the message is not shown over a form
        // that is already done.
        accept();
        window_.info("Klucz zapisany. Przed kampanią wyślij test, aby sprawdzić uprawnienia.");
    });
}

}  // namespace tellvane
