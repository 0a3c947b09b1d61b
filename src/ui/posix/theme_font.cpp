/*
 * Returns a comma-separated font list, each name quoted for its space.
 */
#include "ui/theme/font.h"

namespace tellvane {

QString theme_font_families() {
    return QStringLiteral("\"Segoe UI\", \"DejaVu Sans\"");
}

}  // namespace tellvane
