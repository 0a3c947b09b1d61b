#pragma once

#include "storage/campaign.h"
#include "ui/pages/campaign_counts.h"

#include <QObject>

#include <optional>
#include <vector>

class QLabel;
class QTableWidget;

namespace tellvane {

class Window;

// Every saved campaign with its counts and state.
class CampaignsPage : public QObject {
  public:
    explicit CampaignsPage(Window& window);

    void build_campaigns();
    void refresh_campaigns();
    // Opens the selected row in the monitor; without a selection it does nothing.
    void selected_campaign();
    void delete_selected_campaign();

    // The campaigns shown, in table order: a row index is an index here.
    std::vector<Campaign> campaign_list;
    QTableWidget* campaigns_table = nullptr;
    QLabel* empty_notice = nullptr;

  private:
    std::optional<qint64> selected_id() const;

    Window& window_;
    CountsCache counts_;
};

}  // namespace tellvane
