#include "ui/qt_prompts.h"

#include "ui/file_viewer.h"
#include "ui/widgets.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace tellvane {

namespace {

bool system_speaks_polish() {
    const QStringList languages = QLocale::system().uiLanguages();
    return !languages.isEmpty() && languages.front().startsWith(QLatin1String("pl"));
}

QString chosen_file(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

}  // namespace

std::unique_ptr<QMessageBox> message_box(QMessageBox::Icon icon, QWidget* parent,
                                         const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         const QString& informative) {
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    if (!informative.isEmpty())
        box->setInformativeText(informative);
    plain_labels(*box);
    return box;
}

std::unique_ptr<QMessageBox> question_box(QWidget* parent, const QString& title,
                                          const QString& text) {
    auto box =
        message_box(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

std::unique_ptr<QFileDialog> file_dialog(QWidget* parent, const QString& title,
                                         const QString& filter, bool save,
                                         const QString& suggested) {
    auto dialog = std::make_unique<QFileDialog>(parent, title, QString(), filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog, !system_speaks_polish());
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!suggested.isEmpty())
            dialog->selectFile(suggested);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    return dialog;
}

void QtPrompts::information(QWidget* parent, const QString& title, const QString& text) {
    message_box(QMessageBox::Information, parent, title, text)->exec();
}

void QtPrompts::warning(QWidget* parent, const QString& title, const QString& text) {
    message_box(QMessageBox::Warning, parent, title, text)->exec();
}

bool QtPrompts::question(QWidget* parent, const QString& title, const QString& text) {
    return question_box(parent, title, text)->exec() == QMessageBox::Yes;
}

int QtPrompts::choice(QWidget* parent, const ChoiceBox& spec) {
    static const QMessageBox::Icon ICONS[] = {QMessageBox::Information, QMessageBox::Warning,
                                              QMessageBox::Question};
    static const QMessageBox::ButtonRole ROLES[] = {
        QMessageBox::AcceptRole, QMessageBox::RejectRole, QMessageBox::ActionRole,
        QMessageBox::DestructiveRole};
    const auto box = message_box(ICONS[static_cast<int>(spec.icon)], parent, spec.title, spec.text,
                                 QMessageBox::NoButton, spec.informative);
    std::vector<QAbstractButton*> buttons;
    for (const PromptButton& button : spec.buttons)
        buttons.push_back(box->addButton(button.text, ROLES[static_cast<int>(button.role)]));
    box->exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box->clickedButton() == buttons[i])
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<QString> QtPrompts::text_input(QWidget* parent, const QString& title,
                                             const QString& label, const QString& text) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    plain_labels(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString QtPrompts::open_file(QWidget* parent, const QString& title, const QString& filter) {
    return chosen_file(*file_dialog(parent, title, filter, false));
}

QString QtPrompts::save_file(QWidget* parent, const QString& title, const QString& suggested,
                             const QString& filter) {
    return chosen_file(*file_dialog(parent, title, filter, true, suggested));
}

QStringList QtPrompts::open_files(QWidget* parent, const QString& title) {
    auto dialog = file_dialog(parent, title, QString(), false);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
}

QString QtPrompts::open_folder(QWidget* parent, const QString& title) {
    auto dialog = file_dialog(parent, title, QString(), false);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    return chosen_file(*dialog);
}

int QtPrompts::exec(QDialog& dialog) {
    return dialog.exec();
}

bool QtPrompts::open_url(const QUrl& url) {
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile() &&
        !has_viewer_for(url.toLocalFile()))
        return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace tellvane
