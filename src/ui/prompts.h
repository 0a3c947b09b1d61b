#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QDialog;
class QUrl;
class QWidget;

namespace tellvane {

enum class PromptIcon { information, warning, question };
// Where a button stands in the box, as the platform arranges boxes.
enum class ButtonRole { accept, reject, action, destructive };

struct PromptButton {
    QString text;
    ButtonRole role = ButtonRole::action;
};

// A box with the caller's own buttons and an optional second paragraph.
struct ChoiceBox {
    PromptIcon icon = PromptIcon::information;
    QString title;
    QString text;
    QString informative;
    std::vector<PromptButton> buttons;
};

// Everything that waits for the user or hands something to the desktop goes through here, so
// a test can answer from a script instead of a modal loop and see exactly what was shown.
class Prompts {
  public:
    virtual ~Prompts() = default;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    // Yes and No, No being the default; closing the box counts as No.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // The index of the chosen button, or -1 when the box was closed without one.
    virtual int choice(QWidget* parent, const ChoiceBox& box) = 0;
    // The entered text, or none when cancelled.
    virtual std::optional<QString> text_input(QWidget* parent, const QString& title,
                                              const QString& label, const QString& text) = 0;
    // The chosen path, or empty when cancelled.
    virtual QString open_file(QWidget* parent, const QString& title, const QString& filter) = 0;
    virtual QString save_file(QWidget* parent, const QString& title, const QString& suggested,
                              const QString& filter) = 0;
    // Any number of existing files, or none when cancelled.
    virtual QStringList open_files(QWidget* parent, const QString& title) = 0;
    // An existing folder, or empty when cancelled.
    virtual QString open_folder(QWidget* parent, const QString& title) = 0;
    // Runs `dialog` modally and returns its result (QDialog::Accepted or Rejected).
    virtual int exec(QDialog& dialog) = 0;
    // Hands an address to the system's browser, file manager or viewer; false when refused, or
    // when a file is of a kind no program on the system opens.
    virtual bool open_url(const QUrl& url) = 0;
};

}  // namespace tellvane
