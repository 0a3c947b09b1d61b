/*
 * Turns a screen's key into help: a section of the online support centre or a local PDF, and
 * builds the help page with its bar for an unfinished draft. Items are looked up through
 * help_item, which yields an empty object when nothing fits, so callers see empty text and use
 * their own fallback. For contextual help the shown page becomes a key in current_help_key, the
 * key an address in support_url, and open_support_center opens it. build_help must run before
 * refresh_help_draft, which uses the bar and its label.
 */
#include "ui/pages/help_page.h"

#include "core/errors.h"
#include "core/plural.h"
#include "providers/public_links.h"
#include "ui/help_settings.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/wizard_page.h"
#include "ui/prompts.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>

namespace tellvane {

namespace {

const QString DEFAULT_HELP_CAPTION = QStringLiteral("Otwórz Centrum pomocy");
const QString SUPPORT_OPEN_FAILURE = QStringLiteral(
    "Nie udało się otworzyć Centrum pomocy w przeglądarce. Skorzystaj z krótkiej instrukcji "
    "offline w zakładce Pomoc.");
const QString NO_LOCAL_HELP = QStringLiteral(
    "Brak lokalnej instrukcji dla tego ekranu. Sprawdź kompletność paczki programu.");
const QString PDF_OPEN_FAILURE = QStringLiteral(
    "Nie udało się otworzyć instrukcji PDF. Sprawdź domyślną aplikację do plików PDF.");
const QString PDF_SAVE_OFFER = QStringLiteral(
    "Na tym komputerze żaden program nie otworzył pliku PDF. Możesz zapisać instrukcję i otworzyć "
    "ją w innym programie albo na innym urządzeniu.");
const QString PDF_SAVE_FAILURE =
    QStringLiteral("Nie udało się zapisać instrukcji PDF. Wybierz inne miejsce.");

// Indexed by the wizard's zero-based current_step; WIZARD_STEP_NAMES must keep the same order.
const std::array<const char*, 4> WIZARD_STEP_KEYS{"wizard_mail", "wizard_contacts",
                                                  "wizard_message", "wizard_sending"};
const std::array<const char*, 4> WIZARD_STEP_NAMES{"Poczta", "Kontakty", "Wiadomość", "Wysyłka"};
// By tab position; the about tab has no section of its own.
const std::array<const char*, 4> SETTINGS_TAB_KEYS{"wizard_mail", "settings_data",
                                                   "settings_appearance", ""};
// Covers the pages with one fixed section. The wizard and the settings are missing because
// current_help_key picks theirs by step or tab.
const QHash<QString, QString> PAGE_KEYS{{"home", "home"},
                                        {"campaigns", "campaigns"},
                                        {"monitor", "campaign_monitor"},
                                        {"history", "history"},
                                        {"suppress", "suppress"}};

// Trimming makes a member of nothing but spaces count as missing, since the callers test for empty
// text.
QString trimmed_member(const Json& item, const char* name) {
    return member_text(item, name).trimmed();
}

// The key at `index`, or an empty string outside the array. A tab widget without a current tab
// reports -1, which therefore gives no key, as index 4 does for an array of four.
template <std::size_t N>
QString key_at(const std::array<const char*, N>& keys, int index) {
    return index >= 0 && index < static_cast<int>(N) ? QString::fromUtf8(keys[index]) : QString();
}

}  // namespace

HelpPage::HelpPage(Window& window)
    : QObject(&window), support_setting(QString::fromUtf8(SUPPORT_URL_SETTING)), window_(window) {}

// Both levels are checked, so a "screens" member or an item of another JSON type reads as an empty
// object rather than reaching the callers.
Json HelpPage::help_item(const QString& key) const {
    const Json screens = window_.help_manifest.value("screens", Json::object());
    if (!screens.is_object())
        return Json::object();
    const Json item = screens.value(key.toStdString(), Json::object());
    return item.is_object() ? item : Json::object();
}

QUrl HelpPage::support_url(const QString& key) const {
    const QString setting = support_setting.trimmed();
    QUrl url(setting.startsWith(u"https://") ? setting : QString::fromUtf8(SUPPORT_URL));
    if (key.isEmpty())
        return url;
    const QString fragment = trimmed_member(help_item(key), "fragment");
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url;
}

void HelpPage::open_support_center(const QString& key) {
    if (!window_.prompts().open_url(support_url(key)))
        window_.error(SUPPORT_OPEN_FAILURE);
}

// The prefix test is case-sensitive and comes first, so a refused address never reaches open_url.
// A refusal and a failed opening show the same message.
void HelpPage::open_public_url(const QString& address, const QString& title) {
    // Anything but https could hand a local file or another program to the system.
    if (!address.startsWith(u"https://") || !window_.prompts().open_url(QUrl(address)))
        window_.error("Nie udało się otworzyć " + title + " w przeglądarce.");
}

void HelpPage::privacy() {
    open_public_url(QString::fromUtf8(PRIVACY_URL), "Polityki prywatności");
}

void HelpPage::terms() {
    open_public_url(QString::fromUtf8(TERMS_URL), "Warunków korzystania");
}

// The text is the caller's caption, else the item's "online_text", else the default caption. The
// key is captured by value because the button outlives this call.
QPushButton* HelpPage::help_button(const QString& key, const QString& caption) {
    QString text = caption;
    if (text.isEmpty())
        text = trimmed_member(help_item(key), "online_text");
    if (text.isEmpty())
        text = DEFAULT_HELP_CAPTION;
    return link_button(text, [this, key] { open_support_center(key); });
}

// Joins the resources directory, the manifest's root and the item's file: root "help/pdf" and file
// "a.pdf" give help/pdf/a.pdf under the resources. Only the path is built; open_help checks that
// the file exists.
std::optional<QString> HelpPage::help_path(const QString& key) const {
    const QString file = trimmed_member(help_item(key), "file");
    if (file.isEmpty())
        return std::nullopt;
    const QString root = json_text(window_.help_manifest.value("root", Json()), "help/pdf");
    return QDir::cleanPath(QDir(window_.resources).filePath(root + u'/' + file));
}

void HelpPage::open_help(const QString& key) {
    const std::optional<QString> path = help_path(key);
    if (!path || !QFileInfo(*path).isFile()) {
        window_.error(NO_LOCAL_HELP);
        return;
    }
    // Saving a copy is offered only when the file is there but open_url fails; a missing file has
    // already ended in an error above.
    if (!window_.prompts().open_url(QUrl::fromLocalFile(*path)))
        offer_to_save_help(*path);
}

void HelpPage::offer_to_save_help(const QString& path) {
    ChoiceBox box;
    box.icon = PromptIcon::warning;
    box.title = QStringLiteral("Instrukcja PDF");
    box.text = PDF_OPEN_FAILURE;
    box.informative = PDF_SAVE_OFFER;
    box.buttons = {{QStringLiteral("Zapisz plik…"), ButtonRole::accept},
                   {QStringLiteral("Zamknij"), ButtonRole::reject}};
    // 0 is the position of the save button in the list above, so reordering the buttons means
    // changing this test. Any other answer ends quietly.
    if (window_.prompts().choice(&window_, box) != 0)
        return;
    const QString target =
        window_.prompts().save_file(&window_, QStringLiteral("Zapisz instrukcję"),
                                    QFileInfo(path).fileName(), QStringLiteral("PDF (*.pdf)"));
    // No target was chosen, so there is nothing to save and nothing to report.
    if (target.isEmpty())
        return;
    // If the target is the instruction itself, nothing is done, because removing it first would
    // destroy the source of the copy. Both paths are made absolute so that a relative one can be
    // compared. For other targets a failed removal or copy throws inside guard.
    window_.guard([&] {
        // A copy never replaces a file in place, so the old one goes first.
        if (QFileInfo(target).absoluteFilePath() != QFileInfo(path).absoluteFilePath() &&
            ((QFileInfo::exists(target) && !QFile::remove(target)) || !QFile::copy(path, target)))
            throw FileError(PDF_SAVE_FAILURE);
    });
}

// Wizard and settings keys depend on the step or tab in view. A page that PAGE_KEYS does not list
// and a tab with an empty key both give an empty string, for which support_url returns the centre
// without a section.
QString HelpPage::current_help_key() const {
    const QString shown = window_.current_page();
    if (shown == u"wizard")
        return key_at(WIZARD_STEP_KEYS, window_.wizard().current_step());
    if (shown == u"settings")
        return key_at(SETTINGS_TAB_KEYS, window_.settings().settings_tabs->currentIndex());
    return PAGE_KEYS.value(shown);
}

void HelpPage::contextual_help() {
    open_support_center(current_help_key());
}

bool HelpPage::has_started_draft() const {
    return window_.wizard().started();
}

// The text is rebuilt only when there is a draft; otherwise the old text stays in the hidden bar.
void HelpPage::refresh_help_draft() {
    const bool started = has_started_draft();
    if (started) {
        const WizardPage& wizard = window_.wizard();
        const int step = wizard.current_step();
        // Steps count from zero, so index 1 reads "krok 2 / 4 - Kontakty", followed by the number
        // of contacts. The last arg call fills both remaining places in one pass, so a percent
        // sign in one text cannot be taken for a place marker.
        resume_text->setText(QStringLiteral("Wersja robocza: krok %1 / 4 - %2 • %3")
                                 .arg(step + 1)
                                 .arg(key_at(WIZARD_STEP_NAMES, step),
                                      count_of(static_cast<qint64>(wizard.rows.size()), u"kontakt",
                                               u"kontakty", u"kontaktów")));
    }
    resume_bar->setVisible(started);
}

void HelpPage::return_to_draft() {
    // The wizard keeps its step while other pages are shown, so showing it is the way back.
    window_.show_page("wizard");
    // value gives a null pointer for a page that is not registered, hence the test before setting
    // the focus.
    if (QWidget* wizard = window_.pages.value("wizard"))
        wizard->setFocus();
}

void HelpPage::build_help() {
    QVBoxLayout* layout = window_.page(
        "help", "Pomoc",
        "Aktualne instrukcje, rozwiązania problemów i poradniki znajdziesz w Centrum pomocy "
        "Tellvane.",
        true);

    resume_bar = new QFrame;
    resume_bar->setObjectName("resumeBar");
    auto* bar = new QHBoxLayout(resume_bar);
    bar->setContentsMargins(14, 10, 14, 10);
    bar->setSpacing(12);
    resume_text = label({}, "resumeText", false);
    bar->addWidget(resume_text, 1);
    bar->addWidget(button(
        "Wróć", [this] { return_to_draft(); }, true));
    // Stays hidden until refresh_help_draft finds a draft. An explicit hide also holds when the
    // page around the bar is shown.
    resume_bar->hide();
    layout->addWidget(resume_bar);

    auto [online, online_layout] =
        card("Centrum pomocy Tellvane",
             "Pełne instrukcje, najnowsze rozwiązania problemów oraz poradniki AI są aktualizowane "
             "online - bez instalowania nowej wersji programu.");
    online_layout->addWidget(
        row({button(
                 "OTWÓRZ CENTRUM POMOCY", [this] { open_support_center(); }, true),
             nullptr}));
    layout->addWidget(online);

    auto [offline, offline_layout] =
        card("Szybka pomoc offline",
             "Podstawowa ścieżka działa także wtedy, gdy nie możesz otworzyć strony pomocy.");
    offline_layout->addWidget(
        label("1. Podłącz swoją skrzynkę.\n"
              "2. Wczytaj CSV z kontaktami.\n"
              "3. Wybierz lub przygotuj wiadomość.\n"
              "4. Sprawdź podgląd i wyślij test.\n"
              "5. Ustaw tempo i rozpocznij kampanię."));
    // "full" is a manifest key like those of the screens; without an item naming an existing file
    // the button ends in the NO_LOCAL_HELP message.
    offline_layout->addWidget(
        row({button("Pełna instrukcja offline", [this] { open_help("full"); }), nullptr}));
    layout->addWidget(offline);

    auto [rules, rules_layout] = card("Prywatność i zasady");
    rules_layout->addWidget(
        label("Dokumenty dotyczące Tellvane są zawsze dostępne online.", "muted"));
    rules_layout->addWidget(
        row({link_button("Polityka prywatności", [this] { privacy(); }),
             link_button("Warunki korzystania", [this] { terms(); }), nullptr}));
    layout->addWidget(rules);
    // Takes up the spare height, so the cards stay together at the top.
    layout->addStretch();
}

}  // namespace tellvane
