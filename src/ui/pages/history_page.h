#pragma once

#include <QObject>

namespace tellvane {

class Window;

// The latest send attempts, where an attempt of unknown outcome is settled.
class HistoryPage : public QObject {
  public:
    explicit HistoryPage(Window& window);

    void build_history();
    void refresh_history();

  private:
    Window& window_;
};

}  // namespace tellvane
