#pragma once

#include "ui/prompts.h"

#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tellvane {

// One thing the program put in front of the user.
struct Shown {
    // information, warning, question, choice, input, open, open-many, folder, save, dialog, url
    QString kind;
    QString title;
    QString text;
    QString informative;
    QStringList buttons;

    // "kind|title|text", the form tests compare against.
    QString line() const;
};

// Answers from a script and records what was shown, so tests click real buttons on real pages
// without a modal loop; the self-check uses it so no box can ever wait for a user there. An
// exhausted script answers as a user who closes every box would: No, nothing chosen, cancelled.
class ScriptedPrompts : public Prompts {
  public:
    std::vector<Shown> shown;
    std::deque<bool> questions;
    std::deque<int> choices;
    std::deque<std::optional<QString>> inputs;
    std::deque<QString> files;           // for open, save and folders alike
    std::deque<QStringList> file_lists;  // for choosing several files
    // Each gets the dialog while it is "open" and returns its result.
    std::deque<std::function<int(QDialog&)>> dialogs;
    std::vector<QUrl> opened;
    bool open_url_succeeds = true;
    // Called as each item is shown, before it is answered.
    std::function<void(const Shown&)> on_show;

    QStringList lines() const;

    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    int choice(QWidget* parent, const ChoiceBox& box) override;
    std::optional<QString> text_input(QWidget* parent, const QString& title, const QString& label,
                                      const QString& text) override;
    QString open_file(QWidget* parent, const QString& title, const QString& filter) override;
    QString save_file(QWidget* parent, const QString& title, const QString& suggested,
                      const QString& filter) override;
    QStringList open_files(QWidget* parent, const QString& title) override;
    QString open_folder(QWidget* parent, const QString& title) override;
    int exec(QDialog& dialog) override;
    bool open_url(const QUrl& url) override;

  private:
    void record(Shown item);
};

}  // namespace tellvane
