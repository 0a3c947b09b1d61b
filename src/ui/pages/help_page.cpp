#include "ui/pages/help_page.h"

#include "ui/widgets.h"
#include "ui/window.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tellvane {

HelpPage::HelpPage(Window& window) : QObject(&window), window_(window) {}

void HelpPage::build_help() {
    QVBoxLayout* layout = window_.page(
        "help", "Pomoc",
        "Aktualne instrukcje, rozwiązania problemów i poradniki znajdziesz w Centrum pomocy "
        "Tellvane.",
        true);
    layout->addStretch();
}

void HelpPage::refresh_help_draft() {}

void HelpPage::contextual_help() {}

QPushButton* HelpPage::help_button(const QString& key, const QString& caption) {
    Q_UNUSED(key);
    return link_button(caption.isEmpty() ? QStringLiteral("Otwórz Centrum pomocy") : caption, {});
}

}  // namespace tellvane
