#include "message/record.h"

#include "core/json_writer.h"
#include "core/per_thread.h"

namespace tellvane {

RecordSource::RecordSource(const Json& value)
    : text_(dump_utf8(value)),
      html_(!value.is_object() || !value.contains("_html") || value["_html"] != false) {}

RecordSource RecordSource::of_row(const Fields& values, bool is_html) {
    // Built in one buffer per thread and copied out at its exact size: a campaign keeps tens of
    // thousands of these, and a string grown piece by piece keeps up to twice its bytes.
    std::string& buffer = per_thread<std::string>([] { return std::string(); });
    buffer.clear();
    buffer += '{';
    bool html_member = false;
    for (const auto& [key, value] : values) {
        if (buffer.size() > 1)
            buffer += ',';
        append_json_string(buffer, key);
        buffer += ':';
        if (key == u"_html") {
            buffer += is_html ? "true" : "false";
            html_member = true;
        } else {
            append_json_string(buffer, value);
        }
    }
    if (!html_member) {
        if (buffer.size() > 1)
            buffer += ',';
        buffer += is_html ? "\"_html\":true" : "\"_html\":false";
    }
    buffer += '}';
    RecordSource source;
    source.text_ = std::string(buffer);
    source.html_ = is_html;
    // One row of a million columns must not keep its megabytes on the thread for good.
    if (buffer.capacity() > (std::size_t{1} << 20))
        std::string().swap(buffer);
    return source;
}

RecordSource RecordSource::released(bool is_html) {
    RecordSource source;
    source.text_.clear();
    source.html_ = is_html;
    return source;
}

Json RecordSource::json() const {
    return parse_json(std::string_view(text_));
}

}  // namespace tellvane
