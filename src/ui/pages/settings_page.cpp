#include "ui/pages/settings_page.h"

#include "storage/store.h"
#include "ui/theme/color_scheme.h"
#include "ui/theme/dark.h"
#include "ui/theme/style.h"
#include "ui/window.h"

#include <QVBoxLayout>

namespace tellvane {

SettingsPage::SettingsPage(Window& window) : QObject(&window), window_(window) {}

void SettingsPage::build_settings() {
    QVBoxLayout* layout =
        window_.page("settings", "Ustawienia", "Konto pocztowe i lokalne dane aplikacji.");
    layout->addStretch();
}

QString SettingsPage::theme_setting() const {
    return json_text(window_.store.get("theme", "system"), "system");
}

void SettingsPage::apply_theme() {
    const bool dark = is_dark(theme_setting(), window_.color_scheme().scheme());
    set_palette(dark);
    window_.setStyleSheet(dark ? dark_stylesheet(STYLE) : STYLE);
}

void SettingsPage::system_theme_changed() {
    if (theme_setting() == QLatin1String("system"))
        apply_theme();
}

}  // namespace tellvane
