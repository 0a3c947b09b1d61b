#include "ui/pages/monitor_page.h"

#include "ui/window.h"

#include <QVBoxLayout>

namespace tellvane {

MonitorPage::MonitorPage(Window& window) : QObject(&window), window_(window) {}

void MonitorPage::build_monitor() {
    QVBoxLayout* layout = window_.page(
        "monitor", "Szczegóły kampanii",
        "Pauza i zatrzymanie zachowują kolejkę. Rozpoczęta próba kończy się przed zatrzymaniem.");
    layout->addStretch();
}

void MonitorPage::open_campaign(qint64 cid) {
    current_campaign = cid;
    refresh_monitor();
    window_.show_page("monitor");
}

void MonitorPage::refresh_monitor() {}

}  // namespace tellvane
