/*
 * Shows the campaign's attachments on one shortened line and turns clicks and drops into signals.
 * Nothing here changes the list itself: the signals only report a wish, and the display follows
 * when show_files is called with the new list. Drags and drops go through the same path check, so
 * the cursor promises what the drop will do. The line keeps its whole text apart from the
 * shortened one and fits it again on each resize.
 */
#include "ui/pages/attachment_box.h"

#include "core/plural.h"
#include "ui/local_file_drop.h"
#include "ui/prompts.h"
#include "ui/widgets.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace tellvane {

QString file_count(qsizetype count) {
    return count_of(count, u"plik", u"pliki", u"plików");
}

QString file_text(const Attachment& file) {
    // Both values go in through one arg call: a name such as "raport %2.pdf" stays as it is, while
    // chained calls would put the size into the name.
    return QStringLiteral("%1 (%2)").arg(file.name, size_text(file.size));
}

ElidedLine::ElidedLine(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    // A file name may hold characters that look like markup; as plain text they are shown
    // literally.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLine::set_line(const QString& text) {
    line_ = text;
    // What the eye gets shortened, the tooltip and a screen reader get whole.
    setToolTip(plain_tooltip(text));
    setAccessibleDescription(text);
    fit();
    updateGeometry();
}

QSize ElidedLine::sizeHint() const {
    // What it needs is one line: any width shows it, shortened.
    return minimumSizeHint();
}

QSize ElidedLine::minimumSizeHint() const {
    // Wide enough for "…" and a few letters; never taller than one line.
    return {fontMetrics().horizontalAdvance(QStringLiteral("MMMM…")),
            QLabel::minimumSizeHint().height()};
}

void ElidedLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLine::fit() {
    // Shortened from line_ and not from text(), which may already have lost letters: a widened box
    // can then show them again.
    const QString shown = fontMetrics().elidedText(line_, mode_, contentsRect().width());
    // Setting the text can ask for a new layout, which may resize the label and lead back here, so
    // an unchanged text is left alone.
    if (shown != text())
        setText(shown);
}

AttachmentBox::AttachmentBox(Prompts& prompts, QWidget* parent)
    : QWidget(parent), prompts_(prompts) {
    setAcceptDrops(true);
    // The files' line above its two actions: the box stands in a narrow column.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    files = new ElidedLine;
    files->setAccessibleName("Załączniki kampanii");
    add_button = link_button("Dodaj załączniki", [this] {
        const QStringList paths = prompts_.open_files(window(), "Dodaj załączniki");
        if (!paths.isEmpty())
            emit added(paths);
    });
    remove_button = link_button("Usuń załącznik", [] {});
    // With a menu set, pressing the button opens it, which is why the click action above is empty.
    // show_files fills the menu and relies on its being there.
    remove_button->setMenu(new QMenu(remove_button));
    layout->addWidget(files);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addWidget(add_button);
    actions->addWidget(remove_button);
    actions->addStretch();
    layout->addLayout(actions);
    // Gives the empty state its text and hides the remove button; it has to come after both
    // widgets and the menu exist.
    show_files({});
}

void AttachmentBox::show_files(const std::vector<Attachment>& shown) {
    QMenu* menu = remove_button->menu();
    menu->clear();
    QStringList names;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        names << file_text(shown[i]);
        // Captured by value as a position in the list shown now. Removing file 0 of three moves
        // the others down by one, so show_files must rebuild the menu after every change to the
        // list.
        const int index = static_cast<int>(i);
        menu->addAction(file_text(shown[i]), this, [this, index] { emit removed(index); });
    }
    files->set_line(
        shown.empty() ? QStringLiteral("Załączniki dla wszystkich: brak (przeciągnij pliki tutaj)")
                      : QStringLiteral("Załączniki dla wszystkich: %1, razem %2 — %3")
                            .arg(file_count(qsizetype(shown.size())), size_text(total_size(shown)),
                                 names.join(QStringLiteral(", "))));
    remove_button->setVisible(!shown.empty());
}

QStringList AttachmentBox::file_paths(const QMimeData* data) {
    const QStringList paths = local_paths(data);
    // One folder or missing path empties the whole result: two files and a folder give nothing, so
    // a drop is not taken in part.
    for (const QString& path : paths)
        if (!QFileInfo(path).isFile())
            return {};
    return paths;
}

void AttachmentBox::dragEnterEvent(QDragEnterEvent* event) {
    answer_drop(event, !file_paths(event->mimeData()).isEmpty());
}

void AttachmentBox::dragMoveEvent(QDragMoveEvent* event) {
    answer_drop(event, !file_paths(event->mimeData()).isEmpty());
}

void AttachmentBox::dropEvent(QDropEvent* event) {
    const QStringList paths = file_paths(event->mimeData());
    if (answer_drop(event, !paths.isEmpty()))
        emit added(paths);
}

}  // namespace tellvane
