#pragma once

#include <QObject>
#include <QString>

class QPushButton;

namespace tellvane {

class Window;

// The offline quick guide and the ways into the online support centre.
class HelpPage : public QObject {
  public:
    explicit HelpPage(Window& window);

    void build_help();
    void refresh_help_draft();
    // The F1 shortcut.
    void contextual_help();
    // The help link of a screen; usable before the help page itself is built.
    QPushButton* help_button(const QString& key, const QString& caption = {});

  private:
    Window& window_;
};

}  // namespace tellvane
