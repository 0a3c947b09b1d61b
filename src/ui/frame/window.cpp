// The frame's construction and its page wiring: the pages are made and built here, and what a
// page or a dialog asks of another page passes through the window, so that no dialog includes
// a page.
#include "ui/window.h"

#include "sending/worker.h"
#include "storage/store.h"
#include "ui/contain.h"
#include "ui/dialogs/account_connection.h"
#include "ui/dialogs/gmail_consent_dialog.h"
#include "ui/help_map.h"
#include "ui/pages/campaigns_page.h"
#include "ui/pages/help_page.h"
#include "ui/pages/history_page.h"
#include "ui/pages/home_page.h"
#include "ui/pages/monitor_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/suppress_page.h"
#include "ui/pages/wizard_page.h"
#include "ui/qt_prompts.h"
#include "ui/theme/color_scheme.h"
#include "ui/theme/placeholders.h"
#include "ui/theme/style.h"
#include "ui/wheel_guard.h"
#include "ui/widgets.h"
#include "ui/window_placement.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <utility>

namespace tellvane {

namespace {

// A stored value that is not a JSON object counts as no account, so refresh_account can look up
// members and use empty() to tell whether a mailbox is connected.
Json read_account(const Store& store) {
    Json account = store.get("account", Json::object());
    return account.is_object() ? account : Json::object();
}

}  // namespace

// Members are initialised in the order the class declares them, so resources has to be declared
// before help_manifest. The manifest is loaded from this->resources because the parameter of the
// same name has already been moved from.
Window::Window(const Store& store, Vault& vault, Worker& worker, QString resources,
               bool start_worker, WindowSeams seams)
    : store(store),
      vault(vault),
      worker(worker),
      resources(std::move(resources)),
      help_manifest(load_help_manifest(this->resources)),
      account(read_account(store)) {
    // Prompts passed in are used but not owned; own_prompts_ holds only the default made here, and
    // the rest of the window goes through prompts_ in both cases.
    prompts_ = seams.prompts;
    if (!prompts_) {
        own_prompts_ = std::make_unique<QtPrompts>();
        prompts_ = own_prompts_.get();
    }
    color_scheme_ = seams.color_scheme ? seams.color_scheme : make_system_color_scheme(this);
    // The page objects are all made before any is built, because the window's methods reach them
    // through these pointers, whichever page happens to be under construction.
    home_ = new HomePage(*this);
    wizard_ = new WizardPage(*this);
    campaigns_ = new CampaignsPage(*this);
    monitor_ = new MonitorPage(*this);
    history_ = new HistoryPage(*this);
    suppress_ = new SuppressPage(*this);
    settings_ = new SettingsPage(*this);
    help_ = new HelpPage(*this);

    keep_placeholders_readable();
    keep_wheel_for_focused_fields(*this);
    setWindowTitle("Tellvane");
    resize(PREFERRED_WINDOW_SIZE);
    setMinimumSize(MINIMUM_WINDOW_SIZE);
    setStyleSheet(STYLE);
    // Makes the stack that page() adds each page to, and the navigation buttons and account badge
    // used further down, so it must run before the build calls.
    build_frame();

    home_->build_home();
    wizard_->build_wizard();
    campaigns_->build_campaigns();
    monitor_->build_monitor();
    history_->build_history();
    suppress_->build_suppress();
    settings_->build_settings();
    help_->build_help();

    apply_theme();
    connect(color_scheme_, &ColorSchemeSource::changed, this,
            [this] { contain([this] { settings_->system_theme_changed(); }); });

    // Creates job_timer and the status bar labels that tick() works on, so it has to come before
    // the 500 ms timer starts.
    build_job_panel();
    statusBar()->showMessage("Gotowy");
    restore_draft();
    refresh_account();
    show_page("home");

    timer = new QTimer(this);
    timer->setInterval(500);
    connect(timer, &QTimer::timeout, this, [this] { contain([this] { tick(); }); });
    timer->start();
    // tick() refreshes the monitor and the shown list when the counter is a multiple of 4, so from
    // 0 the first refresh comes at the fourth tick, about 2 seconds in.
    refresh_counter = 0;

    // Sets tooltips on the wizard's save button and on navigation buttons, so those controls must
    // exist by now.
    create_shortcuts();

    if (start_worker) {
        worker.start();
        // The timer is bound to this window, so the question is dropped if the window is destroyed
        // within the 350 ms.
        QTimer::singleShot(350, this,
                           [this] { contain([this] { home_->offer_unfinished_on_startup(); }); });
    }
}

// Job threads are detached and share ownership of events, so they can outlive the window. Clearing
// the wake callback, which captures this, waits on the queue's lock; a later push still stores its
// result but no longer calls into the window.
Window::~Window() {
    events->on_push({});
}

void Window::info(const QString& text) {
    prompts_->information(this, "Tellvane", text);
}

void Window::error(const QString& text) {
    prompts_->warning(this, "Sprawdź dane", text);
}

bool Window::confirm(const QString& text) {
    return prompts_->question(this, "Potwierdź", text);
}

void Window::new_campaign() {
    wizard_->new_campaign();
}

void Window::save_draft() {
    wizard_->save_draft();
}

void Window::restore_draft() {
    wizard_->restore_draft();
}

void Window::open_campaign(qint64 cid) {
    monitor_->open_campaign(cid);
}

// change_state is given no campaign id, so the monitor has to be opened on this campaign first.
void Window::resume_campaign(qint64 cid) {
    monitor_->open_campaign(cid);
    monitor_->change_state("running");
}

void Window::refresh_home() {
    home_->refresh_home();
}

void Window::refresh_wizard() {
    wizard_->refresh_on_show();
}

void Window::refresh_campaigns() {
    campaigns_->refresh_campaigns();
}

void Window::refresh_monitor() {
    monitor_->refresh_monitor();
}

void Window::refresh_history() {
    history_->refresh_history();
}

void Window::refresh_suppress() {
    suppress_->refresh_suppress();
}

void Window::refresh_help_draft() {
    help_->refresh_help_draft();
}

// Works from the account held in memory, not from the store, so a caller changes that first, as
// set_account does.
void Window::refresh_account() {
    const QString email = member_text(account, "email");
    account_badge->setText(account.empty() ? "Poczta niepołączona" : "Poczta połączona");
    account_badge->setToolTip(plain_tooltip(email));
    for (QLabel* text : {settings_account, wizard_account}) {
        if (text)
            text->setText(account_text(account));
    }
    if (settings_)
        settings_->refresh_mailboxes();
}

void Window::account_dialog() {
    // The qualified name picks the free function; a plain account_dialog would find this member
    // instead. The same holds for the other account calls below.
    tellvane::account_dialog(*this);
}

void Window::set_account(const Json& descriptor) {
    // Stored first, so that if this throws, the account in memory and the labels still match each
    // other. The refreshes come after the assignment because refresh_account reads the member.
    store.set("account", descriptor);
    account = descriptor;
    refresh_account();
    refresh_home();
    wizard_->rebuild();
}

void Window::check_account() {
    tellvane::check_account(*this);
}

void Window::disconnect_account() {
    tellvane::disconnect_account(*this);
}

bool Window::ensure_gmail_campaign_consent(qint64 campaign_id) {
    return tellvane::ensure_gmail_campaign_consent(*this, campaign_id);
}

void Window::apply_theme() {
    settings_->apply_theme();
}

void Window::contextual_help() {
    help_->contextual_help();
}

// page() calls this while it lays out a heading, so help_ must exist before the first page is
// built, although the help page itself is built last.
QPushButton* Window::help_button(const QString& key, const QString& caption) {
    return help_->help_button(key, caption);
}

void Window::open_privacy() {
    help_->privacy();
}

void Window::open_terms() {
    help_->terms();
}

}  // namespace tellvane
