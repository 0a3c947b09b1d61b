/*
 * Builds the program's boxes and file dialogs, runs them modally and turns the user's answer into
 * a plain value. The free functions hand back a box that has not run yet; the QtPrompts methods
 * run it and read the result. The file choosers share last_folder_, which sets where a dialog
 * opens and is updated by an accepted choice.
 */
#include "ui/qt_prompts.h"

#include "ui/file_viewer.h"
#include "ui/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>

namespace tellvane {

namespace {

bool system_speaks_polish() {
    // Only the first of the user's languages counts: pl-PL before en-US gives true, the reverse
    // order false.
    const QStringList languages = QLocale::system().uiLanguages();
    return !languages.isEmpty() && languages.front().startsWith(QLatin1String("pl"));
}

// The system's own file dialog keeps the system's colours, light beside the program's dark
// design; Qt's own follows the program's palette and style sheet.
bool program_is_dark() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace

QString starting_folder(const QString& last) {
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

std::unique_ptr<QMessageBox> message_box(QMessageBox::Icon icon, QWidget* parent,
                                         const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         const QString& informative) {
    // The caller owns the box although it also has a parent, so it must be destroyed before that
    // parent, which would delete it too.
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    if (!informative.isEmpty())
        box->setInformativeText(informative);
    // Runs after setInformativeText, which creates its label on first use; an earlier call would
    // not find it.
    plain_labels(*box);
    return box;
}

std::unique_ptr<QMessageBox> question_box(QWidget* parent, const QString& title,
                                          const QString& text) {
    auto box =
        message_box(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    // Escape or closing the window then ends the box with No, which question() turns into false.
    box->setEscapeButton(QMessageBox::No);
    return box;
}

namespace {

// Qt's own dialog gives the places on the left a sliver and the file list's columns fixed
// widths, so a temporary folder's name, the sizes and the dates show cut. The names take what
// the sizes, types and dates leave. The parts are found by the names Qt gives them; a Qt that
// names them otherwise keeps its own layout.
void fit_file_columns(QFileDialog& dialog) {
    if (auto* split = dialog.findChild<QSplitter*>("splitter"))
        split->setSizes({170, 730});
    if (auto* list = dialog.findChild<QTreeView*>("treeView")) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

}  // namespace

std::unique_ptr<QFileDialog> file_dialog(QWidget* parent, const QString& title,
                                         const QString& filter, bool save, const QString& suggested,
                                         const QString& folder) {
    auto dialog = std::make_unique<QFileDialog>(parent, title, folder, filter);
    const bool own = !system_speaks_polish() || program_is_dark();
    // Comes before the other settings: the splitter and list that fit_file_columns looks for exist
    // only once Qt's own dialog is in use.
    dialog->setOption(QFileDialog::DontUseNativeDialog, own);
    // Qt's own opens too small for the names, sizes and dates of a folder's files.
    if (own) {
        dialog->resize(900, 560);
        fit_file_columns(*dialog);
    }
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // With the folder /home/x, a suggested a.csv selects /home/x/a.csv, while an absolute
        // suggestion keeps its own path.
        if (!suggested.isEmpty())
            dialog->selectFile(folder.isEmpty() ? suggested : QDir(folder).filePath(suggested));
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
    // Both tables are indexed by enum value, so their order must follow PromptIcon and ButtonRole:
    // destructive is 3 and picks DestructiveRole. A new enumerator needs its entry here.
    static const QMessageBox::Icon ICONS[] = {QMessageBox::Information, QMessageBox::Warning,
                                              QMessageBox::Question};
    static const QMessageBox::ButtonRole ROLES[] = {
        QMessageBox::AcceptRole, QMessageBox::RejectRole, QMessageBox::ActionRole,
        QMessageBox::DestructiveRole};
    // NoButton leaves only the caller's buttons; if there are none, Qt adds an OK of its own,
    // which matches no index and ends in -1.
    const auto box = message_box(ICONS[static_cast<int>(spec.icon)], parent, spec.title, spec.text,
                                 QMessageBox::NoButton, spec.informative);
    // For custom buttons exec() returns an opaque value, so the pointers are kept in the caller's
    // order to find the index.
    std::vector<QAbstractButton*> buttons;
    for (const PromptButton& button : spec.buttons)
        buttons.push_back(box->addButton(button.text, ROLES[static_cast<int>(button.role)]));
    box->exec();
    // Closing the box counts as clicking its escape button, and Qt makes a lone reject button
    // that, so its index comes back then instead of -1.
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
    // An accepted empty field returns an empty string, which callers can tell from the none of a
    // cancelled dialog.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::unique_ptr<QFileDialog> QtPrompts::dialog(QWidget* parent, const QString& title,
                                               const QString& filter, bool save,
                                               const QString& suggested) const {
    return file_dialog(parent, title, filter, save, suggested, starting_folder(last_folder_));
}

QString QtPrompts::chosen(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // An empty selection gives an empty path here, and last_folder_ then stays as it was.
    const QString path = dialog.selectedFiles().value(0);
    // Choosing the file /home/x/a.csv remembers /home/x, but choosing the folder /home/x/in
    // remembers that folder itself.
    if (!path.isEmpty())
        last_folder_ =
            dialog.fileMode() == QFileDialog::Directory ? path : QFileInfo(path).absolutePath();
    return path;
}

QString QtPrompts::open_file(QWidget* parent, const QString& title, const QString& filter) {
    return chosen(*dialog(parent, title, filter, false));
}

QString QtPrompts::save_file(QWidget* parent, const QString& title, const QString& suggested,
                             const QString& filter) {
    return chosen(*dialog(parent, title, filter, true, suggested));
}

QStringList QtPrompts::open_files(QWidget* parent, const QString& title) {
    auto files = dialog(parent, title, QString(), false);
    files->setFileMode(QFileDialog::ExistingFiles);
    // chosen() passes on a single path, so the cancel check and the remembering are done here, by
    // the first file's folder.
    if (files->exec() != QDialog::Accepted)
        return {};
    const QStringList paths = files->selectedFiles();
    if (!paths.isEmpty())
        last_folder_ = QFileInfo(paths.front()).absolutePath();
    return paths;
}

QString QtPrompts::open_folder(QWidget* parent, const QString& title) {
    auto folder = dialog(parent, title, QString(), false);
    // Set before chosen() runs, which reads the mode to decide what to remember; ShowDirsOnly also
    // works only in this mode.
    folder->setFileMode(QFileDialog::Directory);
    folder->setOption(QFileDialog::ShowDirsOnly, true);
    return chosen(*folder);
}

int QtPrompts::exec(QDialog& dialog) {
    return dialog.exec();
}

bool QtPrompts::open_url(const QUrl& url) {
    // Asked first because openUrl can report success before any program has opened the file. Web
    // addresses and folders skip the check.
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile() &&
        !has_viewer_for(url.toLocalFile()))
        return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace tellvane
