/*
 * Builds the settings page as four tabs and carries out what their buttons ask for: the mail
 * account, a database copy, an import of older history, the data folder, the theme and the help
 * links. build_settings() has to run before the methods that use the tabs, the inbox card or the
 * import button, since it creates them. Most clicks go straight to the window, which holds the
 * store, the prompts, the worker and the help page used here. The theme lives in the store rather
 * than in a field, so each application of it reads the setting again. The history import is the
 * one long task: it runs as a background job and locks its button until it ends.
 */
#include "ui/pages/settings_page.h"

#include "core/errors.h"
#include "core/plural.h"
#include "providers/public_links.h"
#include "security/vault.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "ui/contain.h"
#include "ui/pages/help_page.h"
#include "ui/pages/inbox_settings.h"
#include "ui/prompts.h"
#include "ui/theme/color_scheme.h"
#include "ui/theme/dark.h"
#include "ui/theme/style.h"
#include "ui/version.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

namespace tellvane {

namespace {

// By combo-box position.
const std::array<const char*, 3> THEMES{"system", "light", "dark"};

// A tab holding one card whose content ends with a stretch; the caller fills the card. The
// tab scrolls when the window is too short for the card.
std::pair<QWidget*, QVBoxLayout*> tab_with_card(const QString& title,
                                                const QString& description = {},
                                                QWidget* help = nullptr) {
    // The nesting is tab, scroll area, inner, card frame, content. The inner widget has a layout
    // of its own so that more cards can follow the first inside the same scrolled area, which
    // mail_tab() relies on.
    auto* inner = new QWidget;
    auto* inner_layout = new QVBoxLayout(inner);
    inner_layout->setContentsMargins(0, 0, 0, 0);
    auto [frame, content] = card(title, description, help);
    inner_layout->addWidget(frame);
    // The tab's margins keep the pane's rounded corners out of the scrolled area.
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(vertical_scroll(inner));
    return {tab, content};
}

// Widens the button to its row but keeps its vertical policy, so its height behaves as before.
// Returns the same button, so the call can be nested in addWidget().
QPushButton* full_width(QPushButton* button) {
    button->setSizePolicy(QSizePolicy::Expanding, button->sizePolicy().verticalPolicy());
    return button;
}

}  // namespace

// The window is also the QObject parent, so it deletes this page and the reference kept here does
// not outlive it.
SettingsPage::SettingsPage(Window& window) : QObject(&window), window_(window) {}

void SettingsPage::build_settings() {
    QVBoxLayout* layout =
        window_.page("settings", "Ustawienia", "Konto pocztowe i lokalne dane aplikacji.");
    settings_tabs = new QTabWidget;
    // The mail tab must stay first: show_inbox_settings() selects it by index 0.
    settings_tabs->addTab(mail_tab(), "Poczta");
    settings_tabs->addTab(data_tab(), "Dane");
    settings_tabs->addTab(appearance_tab(), "Wygląd");
    settings_tabs->addTab(about_tab(), "O programie");
    layout->addWidget(settings_tabs, 1);
}

QWidget* SettingsPage::mail_tab() {
    auto [tab, content] =
        tab_with_card("Twoja poczta", {}, window_.help_button("wizard_mail", "Pomoc z pocztą →"));
    // The label is kept in a member of the window, not of this page. It starts empty and nothing
    // here fills it in.
    window_.settings_account = label({});
    content->addWidget(window_.settings_account);
    content->addWidget(
        row({button(
                 "Podłącz / zmień konto", [this] { window_.account_dialog(); }, true),
             button("Sprawdź połączenie", [this] { window_.check_account(); }),
             button("Odłącz", [this] { window_.disconnect_account(); }), nullptr}));
    content->addWidget(
        label(QString::fromUtf8(CREDENTIAL_STORE_NOTICE) +
                  QStringLiteral(" Zmiana skrzynki dotyczy nowych kampanii; istniejące "
                                 "zachowują nadawcę."),
              "notice"));
    content->addStretch();
    // What comes back to the mailbox, in a card of its own below it.
    auto* cards = static_cast<QVBoxLayout*>(content->parentWidget()->parentWidget()->layout());
    // This walks from the content up to the card frame and on to the inner widget of
    // tab_with_card(), whose layout stacks the cards. Changing the nesting there, or inside
    // card(), breaks the cast.
    inbox_card = new InboxSettingsCard(window_, this);
    inbox_card_frame_ = inbox_card->build();
    cards->addWidget(inbox_card_frame_);
    // The mailboxes campaigns went out from change elsewhere; they are listed again on view.
    tab->installEventFilter(this);
    mail_tab_ = tab;
    return tab;
}

// Refreshes the inbox card each time the mail tab receives a show event. The event is only
// observed: the base class's answer is returned, so the tab still handles it as usual.
bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mail_tab_ && event->type() == QEvent::Show)
        contain([this] { inbox_card->refresh(); });
    return QObject::eventFilter(watched, event);
}

void SettingsPage::show_inbox_settings() {
    window_.show_page("settings");
    // The tab is selected before scrolling, so that the card is scrolled to in the tab the user
    // sees.
    settings_tabs->setCurrentIndex(0);
    QScrollArea* area = mail_tab_->findChild<QScrollArea*>();
    if (area && inbox_card_frame_)
        area->ensureWidgetVisible(inbox_card_frame_, 0, 0);
}

// The null check lets callers come before mail_tab() has made the card.
void SettingsPage::refresh_mailboxes() {
    if (inbox_card)
        inbox_card->refresh();
}

QWidget* SettingsPage::data_tab() {
    auto [tab, content] =
        tab_with_card("Dane na tym komputerze", {}, window_.help_button("settings_data"));
    content->addWidget(
        label("Kampanie i treści są zapisane lokalnie. Kopia bazy zawiera dane "
              "odbiorców, ale nie hasła i tokeny. Usunięcie bazy może usunąć "
              "ochronę przed duplikatami.",
              "warning"));
    content->addWidget(full_width(button("Utwórz kopię bazy danych", [this] { backup(); })));
    // Kept in a field because import_legacy_history() disables it for as long as an import runs.
    import_button_ = full_width(button("Importuj potwierdzoną historię poprzedniej wersji",
                                       [this] { import_legacy_history(); }));
    content->addWidget(import_button_);
    content->addWidget(full_width(button("Otwórz folder danych", [this] { open_data_folder(); })));
    content->addStretch();
    return tab;
}

QWidget* SettingsPage::appearance_tab() {
    auto [tab, content] = tab_with_card("Wygląd aplikacji",
                                        "Motyw zmienia interfejs, nie treść wysyłanej wiadomości.",
                                        window_.help_button("settings_appearance"));
    theme_choice = new QComboBox;
    theme_choice->addItems({"Zgodnie z systemem", "Jasny", "Ciemny"});
    const QString stored = theme_setting();
    // The entries above stand in the order of THEMES, so a stored "dark" selects position 2,
    // "Ciemny". A value that matches none leaves position 0, which the combo box took when its
    // items were added, so the system entry is shown.
    for (int position = 0; position < static_cast<int>(THEMES.size()); ++position)
        if (stored == QLatin1String(THEMES[position]))
            theme_choice->setCurrentIndex(position);
    // Connected only now, so that showing the stored choice stores and applies nothing.
    connect(theme_choice, &QComboBox::currentIndexChanged, this, [this](int position) {
        contain([&] { window_.guard([&] { change_theme(position); }); });
    });
    content->addWidget(row({label("Motyw"), theme_choice, nullptr}));
    content->addWidget(
        label("Podgląd zachowuje kolory szablonu HTML. Jasna wiadomość pozostaje "
              "jasna także w ciemnym interfejsie.",
              "notice"));
    content->addStretch();
    return tab;
}

QWidget* SettingsPage::about_tab() {
    auto [tab, content] = tab_with_card(
        "O programie i prywatność",
        "Tellvane działa lokalnie i wysyła wiadomości wyłącznie na polecenie użytkownika.");
    content->addWidget(label("Wersja: " + PROGRAM_VERSION, "muted"));
    content->addWidget(
        label("Google OAuth używa identyfikacji adresu oraz uprawnienia Gmail Send. O odczyt "
              "skrzynki (gmail.readonly) aplikacja prosi osobno i tylko wtedy, gdy włączysz "
              "czytanie odbić i odpowiedzi. Nie prosi o kontakty ani Google Drive.",
              "notice"));
    // The lambdas below refer to the window's HelpPage itself, not to this local name, so they
    // still work after this method returns, as long as that page exists.
    HelpPage& help = window_.help();
    content->addWidget(
        row({link_button("Polityka prywatności", [&help] { help.privacy(); }),
             link_button("Warunki korzystania", [&help] { help.terms(); }),
             link_button("Centrum pomocy", [&help] { help.open_support_center(); }), nullptr}));
    content->addWidget(row({link_button("Strona Tellvane",
                                        [&help] {
                                            help.open_public_url(QString::fromUtf8(PRODUCT_URL),
                                                                 "strony Tellvane");
                                        }),
                            nullptr}));
    content->addStretch();
    return tab;
}

QString SettingsPage::theme_setting() const {
    // A setting that was never stored counts as "system".
    return json_text(window_.store.get("theme", "system"), "system");
}

void SettingsPage::apply_theme() {
    const bool dark = is_dark(theme_setting(), window_.color_scheme().scheme());
    // The palette is set before the style sheet, and both follow the same dark flag, so they
    // cannot disagree.
    set_palette(dark);
    window_.setStyleSheet(dark ? dark_stylesheet(STYLE) : STYLE);
}

// A combo box reports -1 when nothing is selected. Such a position is dropped here, before it
// could index THEMES.
void SettingsPage::change_theme(int position) {
    if (position < 0 || position >= static_cast<int>(THEMES.size()))
        return;
    // Stored first, because apply_theme() reads the choice back from the store; the other way
    // round it would apply the previous theme.
    window_.store.set("theme", THEMES[position]);
    apply_theme();
}

void SettingsPage::system_theme_changed() {
    // An explicit "light" or "dark" outranks the system, so its changes matter only while the user
    // follows it.
    if (theme_setting() == QLatin1String("system"))
        apply_theme();
}

void SettingsPage::backup() {
    // Dated, so that a second copy does not replace the first by default.
    const QString target = window_.prompts().save_file(
        &window_, "Kopia danych",
        QStringLiteral("Tellvane_kopia_%1.sqlite3")
            .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))),
        "Baza danych (*.sqlite3)");
    // An empty path means the dialog was cancelled.
    if (target.isEmpty())
        return;
    try {
        // Success is announced only if guard() returns true. The catch stands outside it, for a
        // DatabaseError that guard() lets through.
        if (window_.guard([&] { window_.store.backup(target); }))
            window_.info(BACKUP_SAVED);
    } catch (const DatabaseError&) {
        window_.error(BACKUP_DATABASE_FAILURE);
    }
}

void SettingsPage::import_legacy_history() {
    if (legacy_import_)
        return;  // the button is disabled meanwhile; a second import would only find nothing new
    // Checked before any dialog: an import while something sends would race the history.
    if (window_.store.active() || window_.worker.busy.load()) {
        window_.error(PAUSE_SENDING_FIRST);
        return;
    }
    const QString source = window_.prompts().open_file(&window_, "Baza wcześniejszej wersji",
                                                       "SQLite (*.db *.sqlite3)");
    // A cancelled file choice ends here without the question being asked.
    if (source.isEmpty() || !window_.confirm(LEGACY_IMPORT_QUESTION))
        return;
    // The file is the user's pick and may take long to read: never on this thread.
    const Store* store = &window_.store;
    // Shared by both outcomes and copied into each callback, since this local is gone by the time
    // the job ends. Resetting legacy_import_ is what lets the next import past the check at the
    // top.
    auto ended = [this] {
        legacy_import_.reset();
        import_button_->setEnabled(true);
    };
    import_button_->setEnabled(false);
    // The job gets a const pointer to the store and its own copy of the path, and touches no
    // widget, because it runs off the interface thread. Widgets are changed only in the two
    // callbacks.
    legacy_import_ = window_.run_long_job(
        LEGACY_IMPORT_DESCRIPTION,
        [store, source](Progress& progress) {
            try {
                return store->import_legacy(source, &progress);
            } catch (const DatabaseError&) {
                // Replaces the database error, so that the job fails with a message about the
                // chosen file.
                throw FileError(LEGACY_DATABASE_FAILURE);
            }
        },
        [this, ended](int imported) {
            // Runs before the message, so the button is already usable again whatever info() does.
            ended();
            window_.info(QStringLiteral("Zaimportowano %1. Baza źródłowa nie została "
                                        "zmieniona.")
                             .arg(count_of(imported, u"rekord", u"rekordy", u"rekordów")));
        },
        [ended](const QString&) { ended(); });
}

void SettingsPage::open_data_folder() {
    // The system's file manager either shows it or not; there is nothing to tell the user.
    const QString folder = QFileInfo(window_.store.path).absolutePath();
    window_.prompts().open_url(QUrl::fromLocalFile(folder));
}

}  // namespace tellvane
