#pragma once

#include "core/json.h"

#include <QStringView>

#include <string>
#include <string_view>

namespace tellvane {

// Compact JSON appended piece by piece, byte for byte as dump_utf8 writes the same value: for
// output too large to build as one document before printing it (a campaign's rendered bodies
// are hundreds of megabytes).
void append_json_string(std::string& out, std::string_view utf8);
void append_json_string(std::string& out, QStringView text);
void append_json(std::string& out, const Json& value);

}  // namespace tellvane
