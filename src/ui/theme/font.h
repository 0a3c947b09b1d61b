#pragma once

#include <QString>

namespace tellvane {

// The font families the design asks for, best first, as a style-sheet list. Segoe UI is the
// face the design is measured with; what stands in where it is missing differs per system
// (ui/posix/ and ui/windows/).
QString theme_font_families();

}  // namespace tellvane
