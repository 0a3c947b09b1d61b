// The frame's navigation: the column of buttons, the page stack the pages are made on, which
// page is shown and what showing it refreshes, and the keyboard shortcuts.
#include "ui/contain.h"
#include "ui/pages/wizard_page.h"
#include "ui/version.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>
#include <functional>
#include <utility>

namespace tellvane {

namespace {

struct NavItem {
    const char* key;
    const char* text;
};

constexpr std::array<NavItem, 6> NAVIGATION{{
    {"home", "Start"},
    {"campaigns", "Kampanie"},
    {"history", "Historia"},
    {"suppress", "Lista wykluczeń"},
    {"settings", "Ustawienia"},
    {"help", "Pomoc"},
}};

// The pages whose help link the frame places; the others place their own.
const QHash<QString, QString> PAGE_HELP_KEYS{
    {"home", "home"},       {"campaigns", "campaigns"}, {"monitor", "campaign_monitor"},
    {"history", "history"}, {"suppress", "suppress"},
};

}  // namespace

void Window::build_frame() {
    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_navigation());
    stack = new QStackedWidget;
    layout->addWidget(stack, 1);
    setCentralWidget(central);
}

QWidget* Window::build_navigation() {
    auto* nav = new QFrame;
    nav->setObjectName("nav");
    // At least 210 px, wider when a font needs more for "+  Nowa kampania".
    nav->setMinimumWidth(210);
    nav->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(18, 24, 18, 16);
    layout->setSpacing(8);
    // The gaps around the first button give way on a short window before anything is cut.
    auto gap = [layout](int height) {
        layout->addSpacerItem(
            new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Preferred));
    };
    // Lines that do not wrap leave the column a least height of its own, so on a short window
    // the gaps give way first and the lines at the bottom stay in view.
    layout->addWidget(label("Tellvane", "section", false));
    layout->addWidget(label("AI pisze. Program wysyła.", "muted", false));
    gap(24);
    new_campaign_button = button(
        "+  Nowa kampania", [this] { new_campaign(); }, true);
    layout->addWidget(new_campaign_button);
    gap(18);
    for (const NavItem& item : NAVIGATION) {
        const QString key = QString::fromUtf8(item.key);
        QPushButton* nav_button =
            button(QString::fromUtf8(item.text), [this, key] { show_page(key); });
        nav_button->setObjectName("navitem");
        nav_button->setCheckable(true);
        navbuttons.insert(key, nav_button);
        layout->addWidget(nav_button);
    }
    layout->addStretch();
    account_badge = label("Poczta niepołączona", "muted", false);
    layout->addWidget(account_badge);
    layout->addWidget(label("Dane na tym komputerze\nv" + PROGRAM_VERSION, "muted", false));
    // Shorter still, the column scrolls under the wheel and to what Tab reaches, with no bar
    // to take its width.
    QScrollArea* area = vertical_scroll(column);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* frame_layout = new QVBoxLayout(nav);
    frame_layout->setContentsMargins(0, 0, 0, 0);
    frame_layout->addWidget(area);
    return nav;
}

void Window::create_shortcuts() {
    struct Shortcut {
        QKeySequence keys;
        std::function<void()> action;
        QWidget* shown_on;  // the control of the same command, whose tooltip names the keys
        const char* says;
    };
    const std::array<Shortcut, 3> shortcuts{{
        {QKeySequence("Ctrl+N"), [this] { new_campaign(); }, new_campaign_button, "Skrót: %1"},
        {QKeySequence("Ctrl+S"), [this] { save_draft(); }, wizard_->save_button, "Skrót: %1"},
        {QKeySequence(Qt::Key_F1), [this] { contextual_help(); }, navbuttons.value("help"),
         "Pomoc do bieżącego ekranu: %1"},
    }};
    for (const Shortcut& item : shortcuts) {
        auto* shortcut = new QShortcut(item.keys, this);
        connect(shortcut, &QShortcut::activated, this, [action = item.action] { contain(action); });
        const QString says =
            QString::fromUtf8(item.says).arg(item.keys.toString(QKeySequence::NativeText));
        item.shown_on->setToolTip(says);
        item.shown_on->setAccessibleDescription(says);
    }
}

QVBoxLayout* Window::page(const QString& key, const QString& title, const QString& subtitle,
                          bool scroll) {
    auto* content = new QWidget;
    content->setObjectName("page");
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(30, 20, 30, 20);
    layout->setSpacing(14);
    if (scroll)
        layout->setSizeConstraint(QLayout::SetMinimumSize);
    // The help link shares the title's line: a row of its own costs the tables below a line
    // of their own at the smallest window size. A page may put its own controls there too.
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(label(title, "title"), 1);
    if (PAGE_HELP_KEYS.contains(key))
        heading->addWidget(help_button(PAGE_HELP_KEYS.value(key)), 0, Qt::AlignBottom);
    layout->addLayout(heading);
    headings_.insert(key, heading);
    if (!subtitle.isEmpty())
        layout->addWidget(label(subtitle, "muted"));

    QWidget* shown = scroll ? vertical_scroll(content) : content;
    pages.insert(key, shown);
    stack->addWidget(shown);
    return layout;
}

void Window::show_page(const QString& key) {
    QWidget* target = pages.value(key);
    if (!target)
        return;
    const bool already_shown = stack->currentWidget() == target;
    stack->setCurrentWidget(target);
    for (auto it = navbuttons.begin(); it != navbuttons.end(); ++it)
        it.value()->setChecked(it.key() == key);

    if (key == "campaigns")
        refresh_campaigns();
    else if (key == "history")
        refresh_history();
    else if (key == "suppress")
        refresh_suppress();
    else if (key == "home")
        refresh_home();
    else if (key == "help")
        refresh_help_draft();
    else if (key == "wizard" && !already_shown)
        contain([this] { refresh_wizard(); });
}

QHBoxLayout* Window::heading(const QString& key) const {
    return headings_.value(key);
}

QString Window::current_page() const {
    return navigation_key_of(stack ? stack->currentWidget() : nullptr);
}

QString Window::navigation_key_of(QWidget* page) const {
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        if (it.value() == page)
            return it.key();
    }
    return {};
}

}  // namespace tellvane
