#pragma once

namespace tellvane {

// Puts Qt's own Polish texts (standard buttons such as "Tak"/"Nie", input boxes, file
// dialogs) on the application, from the copy built into the program. Call it right after the
// application object exists and before the first box or widget; false when the copy cannot be
// read, in which case Qt speaks English and everything else still works.
bool install_qt_translation();

}  // namespace tellvane
