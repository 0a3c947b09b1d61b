#pragma once

#include <QObject>

namespace tellvane {

class Window;

// Every saved campaign with its counts and state.
class CampaignsPage : public QObject {
  public:
    explicit CampaignsPage(Window& window);

    void build_campaigns();
    void refresh_campaigns();

  private:
    Window& window_;
};

}  // namespace tellvane
