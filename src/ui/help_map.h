#pragma once

#include "core/json.h"

#include <QString>

namespace tellvane {

// The help map beside the program ("help_map.json" in the resources folder). A missing,
// unreadable or malformed file, or one whose top level is not an object, gives the fallback
// with the usual PDF folder and no screens: help then leads to the support centre's start.
Json load_help_manifest(const QString& resources);

}  // namespace tellvane
