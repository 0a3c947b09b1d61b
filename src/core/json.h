#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tellvane {

// Key order is part of what we store and send, so JSON is always the ordered flavour.
using Json = nlohmann::ordered_json;

// Compact JSON with every character outside ASCII written as \uXXXX (surrogate pairs above
// the BMP), the separators being "," and ":".
std::string dump_ascii(const Json& value);
// Compact JSON with characters outside ASCII written as they are (UTF-8).
std::string dump_utf8(const Json& value);

QString dump_ascii_q(const Json& value);
QString dump_utf8_q(const Json& value);

// Parses JSON text in one pass however many members its objects have (Json::parse is quadratic
// in them); a repeated key keeps its first position and its last value. Throws
// nlohmann::json::parse_error on malformed input.
Json parse_json(const QString& text);
Json parse_json(std::string_view text);
// The same without throwing: nothing for malformed input.
std::optional<Json> try_parse_json(std::string_view text);

inline std::string to_std(const QString& s) {
    return s.toStdString();
}
inline QString to_q(const std::string& s) {
    return QString::fromStdString(s);
}
// A JSON string as QString; anything else gives `fallback`.
QString json_text(const Json& value, const QString& fallback = {});
// The text member `name` of an object; empty when `object` is no object, lacks the member
// or holds something other than a string there.
QString member_text(const Json& object, const char* name);

}  // namespace tellvane
