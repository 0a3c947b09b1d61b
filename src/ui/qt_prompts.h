#pragma once

#include "ui/prompts.h"

#include <QMessageBox>

#include <memory>

class QFileDialog;

namespace tellvane {

// Every box the program shows, its texts as plain text whatever they quote.
std::unique_ptr<QMessageBox> message_box(QMessageBox::Icon icon, QWidget* parent,
                                         const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         const QString& informative = {});

// The question box as `question` shows it, so a test can read its buttons without a modal loop.
std::unique_ptr<QMessageBox> question_box(QWidget* parent, const QString& title,
                                          const QString& text);

// The file dialog as `open_file` (no `suggested` name) and `save_file` show it, in `folder`. A
// platform dialog speaks the system's language and keeps its colours, so it is used only where
// that is Polish and the program shows its light design; elsewhere Qt's own dialog speaks
// Polish through the program's translation and follows the design.
std::unique_ptr<QFileDialog> file_dialog(QWidget* parent, const QString& title,
                                         const QString& filter, bool save,
                                         const QString& suggested = {}, const QString& folder = {});

// Where a file dialog opens: the folder last chosen in one while it still exists, else the
// user's documents. Never the program's working folder, which is where it was installed.
QString starting_folder(const QString& last);

// Real modal boxes, file dialogs and the desktop services.
class QtPrompts : public Prompts {
  public:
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
    std::unique_ptr<QFileDialog> dialog(QWidget* parent, const QString& title,
                                        const QString& filter, bool save,
                                        const QString& suggested = {}) const;
    // Remembers the folder of what was chosen, for the next dialog; passes the choice on.
    QString chosen(QFileDialog& dialog);

    QString last_folder_;
};

}  // namespace tellvane
