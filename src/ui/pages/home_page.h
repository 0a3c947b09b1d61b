#pragma once

#include "storage/campaign.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;

namespace tellvane {

class Window;

// The page shown after start-up: the workplace at a glance and the way back to unfinished work.
// Campaigns never resume by themselves; this page, the monitor and the new-campaign checks are
// where the user resumes them.
class HomePage : public QObject {
  public:
    explicit HomePage(Window& window);

    void build_home();
    // The mailbox and the store's counts; `unfinished` is read when not given.
    QString summary_text(std::optional<std::vector<UnfinishedCampaign>> unfinished = {}) const;
    void refresh_home();
    void resume_latest_campaign();
    void offer_unfinished_on_startup();

    std::optional<UnfinishedCampaign> latest_unfinished;
    // The start-up offer is made at most once per run.
    bool startup_offer_done = false;

    QFrame* resume_bar = nullptr;
    QLabel* resume_text = nullptr;
    QPushButton* resume_button = nullptr;
    QPushButton* continue_button = nullptr;
    QLabel* summary = nullptr;

  private:
    QFrame* build_resume_bar();

    Window& window_;
};

}  // namespace tellvane
