#pragma once

#include <QtGlobal>

class QObject;

namespace tellvane {

class ColorSchemeSource;

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
// QStyleHints::colorScheme and its change signal.
ColorSchemeSource* make_hints_color_scheme(QObject* parent);
#else
// The platform palette's window colour, re-judged whenever the platform theme changes.
ColorSchemeSource* make_palette_color_scheme(QObject* parent);
#endif

}  // namespace tellvane
