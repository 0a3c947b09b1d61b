#pragma once

#include <QObject>

namespace tellvane {

class Window;

// The one shared list of addresses and domains that never receive mail.
class SuppressPage : public QObject {
  public:
    explicit SuppressPage(Window& window);

    void build_suppress();
    void refresh_suppress();

  private:
    Window& window_;
};

}  // namespace tellvane
