#include "ui/pages/home_page.h"

#include "ui/window.h"

#include <QVBoxLayout>

namespace tellvane {

HomePage::HomePage(Window& window) : QObject(&window), window_(window) {}

void HomePage::build_home() {
    QVBoxLayout* layout = window_.page("home", "Dobre wiadomości zaczynają się tutaj.",
                                       "Przygotuj kampanię w czterech prostych krokach.", true);
    layout->addStretch();
}

void HomePage::refresh_home() {}

void HomePage::offer_unfinished_on_startup() {
    if (startup_offer_done || window_.closing)
        return;
    startup_offer_done = true;
}

}  // namespace tellvane
