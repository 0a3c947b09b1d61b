#include "core/json.h"

namespace tellvane {

std::string dump_ascii(const Json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/true);
}

std::string dump_utf8(const Json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

QString dump_ascii_q(const Json& value) {
    return QString::fromStdString(dump_ascii(value));
}
QString dump_utf8_q(const Json& value) {
    return QString::fromStdString(dump_utf8(value));
}

Json parse_json(const QString& text) {
    return Json::parse(text.toStdString());
}
Json parse_json(const std::string& text) {
    return Json::parse(text);
}

QString json_text(const Json& value, const QString& fallback) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : fallback;
}

QString member_text(const Json& object, const char* name) {
    if (!object.is_object())
        return {};
    const auto found = object.find(name);
    return found == object.end() ? QString() : json_text(*found);
}

}  // namespace tellvane
