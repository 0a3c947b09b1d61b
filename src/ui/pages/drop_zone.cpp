/*
 * Takes a contact file by drag and drop or through a file dialog and announces its path with the
 * selected signal. The drag handlers and the drop all ask list_path, so the cursor and the drop
 * itself agree on what is accepted. The same three widgets serve both the tall and the compact
 * form; arrange only lays them out again.
 */
#include "ui/pages/drop_zone.h"

#include "lists/contact_file.h"

#include "ui/local_file_drop.h"
#include "ui/prompts.h"
#include "ui/widgets.h"

#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

namespace tellvane {

DropZone::DropZone(Prompts& prompts, QWidget* parent) : QFrame(parent), prompts_(prompts) {
    setObjectName("card");
    setAcceptDrops(true);
    // Installed on the zone itself, so the widgets that arrange adds become its children.
    layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    heading_ = label("Przeciągnij CSV tutaj", "section", false);
    hint_ = label("CSV UTF-8, Excel (.xlsx) lub LibreOffice (.ods)", "muted", false);
    choose_button_ = button("Wybierz CSV", [this] { choose(); });
    // Called directly because set_compact returns early while the flag keeps its initial value.
    arrange();
}

void DropZone::set_compact(bool compact) {
    if (compact == compact_)
        return;
    compact_ = compact;
    arrange();
}

void DropZone::arrange() {
    // takeAt passes ownership of the layout item to the caller and returns null once the layout is
    // empty, which ends the loop. The stretch of the compact form goes the same way, so repeated
    // switches do not pile up items.
    while (QLayoutItem* item = layout_->takeAt(0))
        delete item;  // the widgets stay; only their places go
    // Alignment across the layout's direction: vertical for a row, horizontal for a column.
    const Qt::Alignment centred = compact_ ? Qt::AlignVCenter : Qt::AlignHCenter;
    heading_->setAlignment(Qt::AlignCenter);
    hint_->setAlignment(Qt::AlignCenter);
    if (compact_) {
        // Undoes the 165 of the tall form, which would otherwise keep the single line just as
        // high.
        setMinimumHeight(0);
        layout_->setDirection(QBoxLayout::LeftToRight);
        layout_->setContentsMargins(18, 10, 18, 10);
        layout_->setSpacing(14);
        layout_->addWidget(heading_, 0, centred);
        layout_->addWidget(hint_, 0, centred);
        layout_->addStretch();
        layout_->addWidget(choose_button_, 0, centred);
    } else {
        setMinimumHeight(165);
        layout_->setDirection(QBoxLayout::TopToBottom);
        layout_->setContentsMargins(22, 22, 22, 22);
        layout_->setSpacing(10);
        layout_->addWidget(heading_);
        layout_->addWidget(hint_);
        layout_->addWidget(choose_button_, 0, centred);
    }
}

QString DropZone::list_path(const QMimeData* data) {
    // The size is tested first, so front() is not called on an empty list. Two files give an empty
    // path even if both are contact lists.
    const QStringList paths = local_paths(data);
    if (paths.size() != 1 || !contact_file_name(paths.front()))
        return {};
    return paths.front();
}

void DropZone::dragEnterEvent(QDragEnterEvent* event) {
    answer_drop(event, !list_path(event->mimeData()).isEmpty());
}

// Qt asks again while the drag moves over the widget, so the answer has to match the one given on
// entering.
void DropZone::dragMoveEvent(QDragMoveEvent* event) {
    answer_drop(event, !list_path(event->mimeData()).isEmpty());
}

void DropZone::dropEvent(QDropEvent* event) {
    const QString path = list_path(event->mimeData());
    // The signal goes out only when answer_drop returns true for this drop.
    if (answer_drop(event, !path.isEmpty()))
        emit selected(path);
}

void DropZone::choose() {
    const QString path = prompts_.open_file(window(), "Wybierz kontakty",
                                            "Lista odbiorców (*.csv *.xlsx *.ods *.xls)");
    // An empty path means that no file was chosen, and nothing is announced.
    if (!path.isEmpty())
        emit selected(path);
}

}  // namespace tellvane
