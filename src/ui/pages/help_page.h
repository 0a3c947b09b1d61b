#pragma once

#include "core/json.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class QFrame;
class QLabel;
class QPushButton;

namespace tellvane {

class Window;

// The ways into the online support centre, the local PDF instructions, the help page with its
// offline quick guide, and the bar that leads back to an unfinished campaign.
class HelpPage : public QObject {
  public:
    explicit HelpPage(Window& window);

    void build_help();

    // The help map's item for `key`; an empty object when it has none or it is no object.
    Json help_item(const QString& key) const;
    // The support centre, at the section of `key` when its item names one.
    QUrl support_url(const QString& key = {}) const;
    void open_support_center(const QString& key = {});
    // Opens an https address in the browser; `title` names the page in the failure message,
    // in the genitive ("Polityki prywatności").
    void open_public_url(const QString& address, const QString& title = QStringLiteral("strony"));
    void privacy();
    void terms();

    // The help link of a screen. Other pages make theirs while the frame is being built, so it
    // needs nothing but the help map.
    QPushButton* help_button(const QString& key, const QString& caption = {});

    // The local PDF instruction of `key`, or none when the map names no file.
    std::optional<QString> help_path(const QString& key) const;
    // Opens it in the system's PDF viewer; where none opens it, offers to save a copy.
    void open_help(const QString& key);

    // The F1 shortcut: the section that fits what the user is looking at.
    void contextual_help();

    bool has_started_draft() const;
    // Called whenever the help page is shown.
    void refresh_help_draft();
    void return_to_draft();

    // The build's support centre address; tests put other values here.
    QString support_setting;

    QFrame* resume_bar = nullptr;
    QLabel* resume_text = nullptr;

  private:
    QString current_help_key() const;
    void offer_to_save_help(const QString& path);

    Window& window_;
};

}  // namespace tellvane
