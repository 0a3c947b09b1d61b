/*
 * Decides whether a drag carries only local files and gives the drag event its answer.
 */
#include "ui/local_file_drop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace tellvane {

QStringList local_paths(const QMimeData* data) {
    // Null data is allowed and gives the same empty list as a drag without addresses.
    if (!data || !data->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

bool answer_drop(QDropEvent* event, bool wanted) {
    if (wanted)
        event->acceptProposedAction();
    else
        event->ignore();
    return wanted;
}

}  // namespace tellvane
