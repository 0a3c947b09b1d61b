#include "ui/pages/drop_zone.h"

#include "ui/prompts.h"
#include "ui/widgets.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tellvane {

DropZone::DropZone(Prompts& prompts, QWidget* parent) : QFrame(parent), prompts_(prompts) {
    setObjectName("card");
    setMinimumHeight(165);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(10);
    QLabel* heading = label("Przeciągnij CSV tutaj", "section");
    heading->setAlignment(Qt::AlignCenter);
    QLabel* hint = label("Plik CSV UTF-8 • przecinek, średnik lub tabulator", "muted");
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addWidget(hint);
    layout->addWidget(row({nullptr, button("Wybierz CSV", [this] { choose(); }), nullptr}));
}

QString DropZone::csv_path(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return {};
    const QString path = urls.front().toLocalFile();
    if (!QFileInfo(path).fileName().endsWith(".csv", Qt::CaseInsensitive))
        return {};
    return path;
}

void DropZone::dragEnterEvent(QDragEnterEvent* event) {
    if (csv_path(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void DropZone::dragMoveEvent(QDragMoveEvent* event) {
    if (csv_path(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void DropZone::dropEvent(QDropEvent* event) {
    const QString path = csv_path(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit selected(path);
}

void DropZone::choose() {
    const QString path = prompts_.open_file(window(), "Wybierz kontakty", "CSV (*.csv)");
    if (!path.isEmpty())
        emit selected(path);
}

}  // namespace tellvane
