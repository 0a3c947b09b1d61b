#include "ui/theme/font.h"

namespace tellvane {

// Every Windows since Vista has Segoe UI. Where it is missing all the same, Tahoma, which
// Windows always has: never a face that happens to be installed from elsewhere, whose metrics
// the pages were not laid out for.
QString theme_font_families() {
    return QStringLiteral("\"Segoe UI\", Tahoma");
}

}  // namespace tellvane
