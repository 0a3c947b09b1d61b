#pragma once

#include <QObject>

class QLineEdit;
class QListWidget;

namespace tellvane {

class Window;

// The one shared list of addresses and domains that never receive mail.
class SuppressPage : public QObject {
  public:
    explicit SuppressPage(Window& window);

    void build_suppress();
    void refresh_suppress();
    void add_suppression();
    void import_suppressions();
    void remove_suppression();
    // Shows only the entries that contain the search text, in any letter case.
    void filter_suppressions();

    QLineEdit* entry = nullptr;
    QLineEdit* search = nullptr;
    QListWidget* patterns = nullptr;

  private:
    Window& window_;
};

}  // namespace tellvane
