/*
 * Combines the theme setting with the system's scheme, and picks the source of that scheme at
 * compile time.
 */
#include "ui/theme/color_scheme.h"

#include "ui/theme/color_scheme_sources.h"

namespace tellvane {

void FixedColorScheme::set(SystemScheme scheme) {
    if (scheme == scheme_)
        return;
    // Stored before the signal, so a directly connected slot calling scheme() reads the new value.
    scheme_ = scheme;
    emit changed();
}

bool is_dark(const QString& theme, SystemScheme system) {
    if (theme == QLatin1String("dark"))
        return true;
    if (theme == QLatin1String("light"))
        return false;
    return system == SystemScheme::dark;
}

ColorSchemeSource* make_system_color_scheme(QObject* parent) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return make_hints_color_scheme(parent);
#else
    return make_palette_color_scheme(parent);
#endif
}

}  // namespace tellvane
