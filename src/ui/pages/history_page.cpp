#include "ui/pages/history_page.h"

#include "ui/window.h"

#include <QVBoxLayout>

namespace tellvane {

HistoryPage::HistoryPage(Window& window) : QObject(&window), window_(window) {}

void HistoryPage::build_history() {
    QVBoxLayout* layout = window_.page(
        "history", "Historia wysyłki",
        "Wynik „przyjęta przez dostawcę” nie potwierdza dostarczenia do skrzynki odbiorcy. "
        "Testy są oznaczone osobno.");
    layout->addStretch();
}

void HistoryPage::refresh_history() {}

}  // namespace tellvane
