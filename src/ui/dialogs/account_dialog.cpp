/*
 * Builds the dialog with one tab per kind of mailbox and runs the Google and Microsoft browser
 * sign-ins. A sign-in button checks what can be checked at once, then `start_sign_in` hands the
 * login to a background job, whose result goes through `commit_connection` before the dialog
 * closes. The job can outlast the dialog, so the two share the `cancelled` flag, and the callbacks
 * reach the widgets through guarded pointers. Ending the dialog in whatever way sets that flag,
 * after which a late result is no longer stored.
 */
#include "ui/dialogs/account_dialog.h"

#include "providers/microsoft_oauth.h"
#include "security/vault.h"
#include "ui/dialogs/account_connection.h"
#include "ui/prompts.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>
#include <functional>

namespace tellvane {

namespace {

const QString SIGN_IN_WAITING =
    QStringLiteral("Dokończ logowanie w przeglądarce. Możesz anulować przyciskiem poniżej.");
const QString SIGN_IN_UNFINISHED =
    QStringLiteral("Połączenie nie zostało ukończone. Możesz spróbować ponownie.");

// Runs one browser sign-in on a job: the button stays disabled while the browser is open, the
// result is stored only if this opening of the dialog is still waiting for it.
void start_sign_in(Window& window, AccountDialog* dialog, QPushButton* sign_in_button,
                   QLabel* status, const QString& description,
                   std::function<SignInResult(const std::atomic<bool>&)> sign_in) {
    sign_in_button->setEnabled(false);
    status->setText(SIGN_IN_WAITING);
    // A copy of the shared pointer keeps the flag alive for the job even after the dialog is
    // destroyed.
    const std::shared_ptr<std::atomic<bool>> cancelled = dialog->cancelled;
    // A QPointer turns null when its object is destroyed, so the callbacks below can tell whether
    // there is still a widget to touch.
    QPointer<AccountDialog> alive(dialog);
    QPointer<QPushButton> button_alive(sign_in_button);
    QPointer<QLabel> status_alive(status);
    window.run_job(
        description, [sign_in, cancelled] { return sign_in(*cancelled); },
        [&window, cancelled, alive](const SignInResult& result) {
            // The commit comes first and decides by the flag, not by the dialog's existence;
            // `alive` only guards the call that closes the dialog.
            if (commit_connection(window, result.account, result.credentials, *cancelled) && alive)
                alive->accept();
        },
        [button_alive, status_alive](const QString&) {
            // After a failure the dialog stays open, and the button is enabled again for another
            // try. Button and label are tested separately, as each has its own pointer.
            if (button_alive)
                button_alive->setEnabled(true);
            if (status_alive)
                status_alive->setText(SIGN_IN_UNFINISHED);
        });
}

}  // namespace

AccountDialog::AccountDialog(Window& window) : QDialog(&window), window_(window) {
    setWindowTitle("Podłącz pocztę");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(label("Z jakiej skrzynki chcesz wysyłać?", "section"));
    // The tab widget and its pages are created without a parent; `addTab` and `addWidget` take
    // them over, so Qt deletes them with the dialog.
    tabs = new QTabWidget;
    tabs->addTab(build_google_tab(), "Google");
    tabs->addTab(build_microsoft_tab(), "Microsoft");
    tabs->addTab(build_smtp_tab(), "SMTP");
    tabs->addTab(build_sendgrid_tab(), "SendGrid");
    layout->addWidget(tabs, 1);
    // Enter, in any field of a tab, presses that tab's own button.
    const std::array<QPushButton*, 4> submits{google_button, microsoft_button, smtp_button,
                                              sendgrid_button};
    auto submit_of = [submits](int shown) {
        for (int i = 0; i < int(submits.size()); ++i)
            submits[std::size_t(i)]->setDefault(i == shown);
    };
    connect(tabs, &QTabWidget::currentChanged, this, submit_of);
    // `currentChanged` reports later switches only, so the tab shown at the start gets its default
    // button by this direct call.
    submit_of(tabs->currentIndex());
    close_button = button("Anuluj / zamknij", [this] {
        cancelled->store(true);
        reject();
    });
    layout->addWidget(row({nullptr, close_button}));
    // `finished` also follows Escape and an accepted dialog, which the button above does not
    // cover. The lambda holds its own copy of the shared pointer and does not go through the
    // dialog.
    connect(this, &QDialog::finished, this, [flag = cancelled] { flag->store(true); });
    fit_dialog(*this, QSize(640, 560));
    // Comes last because it measures the finished form and adds to the height the dialog has by
    // then.
    grow_to_show(*smtp_servers_);
}

void AccountDialog::grow_to_show(const QScrollArea& area) {
    // The SMTP form is the tallest tab: where the screen has room, it is shown whole; on a
    // short screen it scrolls above its button.
    const QWidget* content = area.widget();
    // The part of the form that does not fit in the visible area; zero or less means that it is
    // already shown whole.
    const int missing = content->sizeHint().height() - area.viewport()->height();
    const QScreen* shown_on = window_.screen();
    if (missing <= 0 || !shown_on)
        return;
    // Growth stops at nine tenths of the usable screen height, and the dialog never shrinks here.
    // At height 560 with 200 missing, a usable 1000 gives room 900 and a height of 760; a usable
    // 700 gives 630; a usable 600 gives room 540, so the dialog stays at 560.
    const int room = shown_on->availableGeometry().height() * 9 / 10;
    resize(width(), std::max(height(), std::min(height() + missing, room)));
}

QWidget* AccountDialog::tab_page(QFrame* card_frame) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->addWidget(card_frame);
    return page;
}

QWidget* AccountDialog::links_row(const QString& help_key, const QString& help_caption) {
    // The link actions capture the window and not the dialog, since opening these texts needs
    // nothing from the dialog.
    Window& window = window_;
    return row({window_.help_button(help_key, help_caption),
                link_button("Polityka prywatności", [&window] { window.open_privacy(); }),
                link_button("Warunki korzystania", [&window] { window.open_terms(); }), nullptr});
}

QWidget* AccountDialog::build_google_tab() {
    auto [frame, layout] = card("Gmail / Google Workspace",
                                "Zaloguj się w przeglądarce i udziel zgody na wysyłanie. Nie "
                                "podawaj hasła Google w aplikacji.");
    // Kept as a member because the constructor makes it the tab's default button and
    // `start_sign_in` disables it during a login.
    google_button = button(
        "Zaloguj przez Google", [this] { sign_in_google(); }, true);
    google_status = label({}, "muted");
    layout->addWidget(google_button);
    layout->addWidget(google_status);
    layout->addWidget(
        label("Zakres Google: identyfikacja adresu + gmail.send. Odczyt poczty (gmail.readonly) "
              "tylko, gdy sam włączysz czytanie odbić w Ustawieniach. Bez kontaktów i Dysku "
              "Google.",
              "muted"));
    layout->addWidget(links_row("wizard_google"));
    layout->addStretch();
    return tab_page(frame);
}

QWidget* AccountDialog::build_microsoft_tab() {
    auto [frame, layout] =
        card("Outlook / Microsoft 365",
             "Zaloguj się w systemowej przeglądarce. Program używa Microsoft OAuth i uprawnienia "
             "Mail.Send — bez hasła do skrzynki.");
    microsoft_button = button(
        "Zaloguj przez Microsoft", [this] { sign_in_microsoft(); }, true);
    // Starts empty; `start_sign_in` writes the waiting text here, and the unfinished text if the
    // login fails.
    microsoft_status = label({}, "muted");
    layout->addWidget(microsoft_button);
    layout->addWidget(microsoft_status);
    layout->addWidget(
        label("Obsługiwane są prywatne konta Outlook.com / Hotmail oraz konta "
              "Microsoft 365 dowolnej organizacji.",
              "muted"));
    layout->addWidget(links_row("wizard_microsoft", "Pomoc"));
    layout->addStretch();
    return tab_page(frame);
}

void AccountDialog::sign_in_google() {
    const QString client_path = window_.resources + "/config/google_client.json";
    // Without the client file no login can begin, so the user is told now, before a job starts and
    // the button is disabled.
    if (!QFileInfo(client_path).isFile()) {
        window_.error(
            "Logowanie Google jest obecnie niedostępne. Możesz skorzystać z SMTP albo otworzyć "
            "Centrum pomocy.");
        return;
    }
    // Seams and path are copied into the job, which runs on after this method has returned; the
    // lambda deliberately captures no `this`, as the dialog may be gone by then.
    const AccountSeams seams = account_seams(window_);
    Vault& vault = window_.vault;
    start_sign_in(window_, this, google_button, google_status, "Czekam na logowanie Google…",
                  [client_path, seams, &vault](const std::atomic<bool>& cancelled) {
                      GoogleOAuth oauth(client_path, vault, seams.google, seams.sign_in);
                      return oauth.login(cancelled);
                  });
}

void AccountDialog::sign_in_microsoft() {
    const AccountSeams seams = account_seams(window_);
    Vault& vault = window_.vault;
    // Made here first so that a build without a Microsoft registration says so at once,
    // before the button and the status pretend that a browser is coming.
    const bool configured = window_.guard([&] {
        // The probe is thrown away at once: what counts is whether its constructor throws, which
        // makes `guard` return false.
        MicrosoftOAuth probe(vault, seams.microsoft_client_id, seams.microsoft_authority,
                             seams.endpoints.graph_api, seams.sign_in);
    });
    if (!configured)
        return;
    start_sign_in(
        window_, this, microsoft_button, microsoft_status, "Czekam na logowanie Microsoft…",
        [seams, &vault](const std::atomic<bool>& cancelled) {
            // Built afresh inside the job with the same arguments as the probe, so it lives
            // exactly as long as the login that uses it.
            MicrosoftOAuth oauth(vault, seams.microsoft_client_id, seams.microsoft_authority,
                                 seams.endpoints.graph_api, seams.sign_in);
            return oauth.login(cancelled);
        });
}

}  // namespace tellvane
