#pragma once

#include <QObject>

namespace tellvane {

class Window;

// The page shown after start-up: the workplace at a glance and the way back to unfinished work.
class HomePage : public QObject {
  public:
    explicit HomePage(Window& window);

    void build_home();
    void refresh_home();
    void offer_unfinished_on_startup();

    // The start-up offer is made at most once per run.
    bool startup_offer_done = false;

  private:
    Window& window_;
};

}  // namespace tellvane
