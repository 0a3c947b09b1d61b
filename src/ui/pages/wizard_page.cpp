#include "ui/pages/wizard_page.h"

#include "ui/window.h"

#include <QVBoxLayout>

namespace tellvane {

WizardPage::WizardPage(Window& window) : QObject(&window), window_(window) {}

void WizardPage::build_wizard() {
    QVBoxLayout* layout =
        window_.page("wizard", "Nowa kampania", "Poczta → Kontakty → Wiadomość → Wysyłka");
    layout->addStretch();
}

void WizardPage::restore_draft() {}

void WizardPage::save_draft() {}

void WizardPage::new_campaign() {
    window_.show_page("wizard");
}

}  // namespace tellvane
