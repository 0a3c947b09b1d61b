#pragma once

#include <QObject>

namespace tellvane {

class Window;

// The mailbox, the local data, the appearance and the program's information.
class SettingsPage : public QObject {
  public:
    explicit SettingsPage(Window& window);

    void build_settings();
    // Puts the variant that the setting "theme" asks for on the application and the window.
    void apply_theme();
    // The system switched between light and dark; only the "system" setting follows it.
    void system_theme_changed();

  private:
    QString theme_setting() const;

    Window& window_;
};

}  // namespace tellvane
