#pragma once

#include <QStringList>

class QDropEvent;
class QMimeData;

namespace tellvane {

// The paths of what a drag carries when every address in it is a file on this machine;
// empty otherwise, so a drag mixing a web link with files is refused as a whole.
QStringList local_paths(const QMimeData* data);

// Takes the drag or drop when `wanted` and refuses it otherwise, so the cursor shows which;
// returns `wanted`.
bool answer_drop(QDropEvent* event, bool wanted);

}  // namespace tellvane
