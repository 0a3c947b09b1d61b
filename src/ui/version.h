#pragma once

#include <QString>

namespace tellvane {

// Shown in the navigation column and on the settings page.
inline const QString PROGRAM_VERSION = QStringLiteral("0.6.0");

}  // namespace tellvane
