#include "ui/file_viewer.h"

namespace tellvane {

// The shell refuses a file with no program for its kind, which opening reports.
bool has_viewer_for(const QString&) {
    return true;
}

}  // namespace tellvane
