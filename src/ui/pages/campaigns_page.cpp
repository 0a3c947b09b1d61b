#include "ui/pages/campaigns_page.h"

#include "ui/window.h"

#include <QVBoxLayout>

namespace tellvane {

CampaignsPage::CampaignsPage(Window& window) : QObject(&window), window_(window) {}

void CampaignsPage::build_campaigns() {
    QVBoxLayout* layout = window_.page("campaigns", "Kampanie",
                                       "Zapisany postęp, gotowe kolejki i kampanie do wznowienia.");
    layout->addStretch();
}

void CampaignsPage::refresh_campaigns() {}

}  // namespace tellvane
