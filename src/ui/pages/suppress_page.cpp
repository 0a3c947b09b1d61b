#include "ui/pages/suppress_page.h"

#include "ui/window.h"

#include <QVBoxLayout>

namespace tellvane {

SuppressPage::SuppressPage(Window& window) : QObject(&window), window_(window) {}

void SuppressPage::build_suppress() {
    QVBoxLayout* layout = window_.page(
        "suppress", "Lista wykluczeń",
        "Ta wspólna lista jest sprawdzana bezpośrednio przed każdą wysyłką, także testową.");
    layout->addStretch();
}

void SuppressPage::refresh_suppress() {}

}  // namespace tellvane
