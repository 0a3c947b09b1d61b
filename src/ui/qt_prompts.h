#pragma once

#include "ui/prompts.h"

namespace tellvane {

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
    int exec(QDialog& dialog) override;
    bool open_url(const QUrl& url) override;
};

}  // namespace tellvane
