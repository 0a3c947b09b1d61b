#include "core/json_writer.h"

#include "core/utf8.h"

#include <QByteArrayView>

#include <array>

namespace tellvane {

namespace {

// What a byte becomes inside a JSON string: 0 for itself, 'u' for \u00XX, else the letter
// after the backslash. Bytes from 0x80 up belong to characters written as they are.
constexpr std::array<char, 256> ESCAPES = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) {
    // Broken UTF-8 cannot come from our own QStrings; should it come from elsewhere, the
    // library decides which bytes become U+FFFD, so the result cannot differ from dump_utf8.
    if (!QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())).isValidUtf8()) {
        out += dump_utf8(Json(std::string(utf8)));
        return;
    }
    static const char HEX[] = "0123456789abcdef";
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    const char* run = utf8.data();
    const char* const end = run + utf8.size();
    for (const char* p = run; p < end; ++p) {
        const char escape = ESCAPES[static_cast<unsigned char>(*p)];
        if (!escape)
            continue;
        out.append(run, static_cast<size_t>(p - run));
        out += '\\';
        if (escape == 'u') {
            const auto c = static_cast<unsigned char>(*p);
            out += "u00";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += escape;
        }
        run = p + 1;
    }
    out.append(run, static_cast<size_t>(end - run));
    out += '"';
}

void append_json_string(std::string& out, QStringView text) {
    thread_local std::string buffer;
    buffer.resize(static_cast<size_t>(utf8_size(text)));
    write_utf8(buffer.data(), text);
    append_json_string(out, buffer);
}

void append_json(std::string& out, const Json& value) {
    if (value.is_string()) {
        append_json_string(out, value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            append_json_string(out, key);
            out += ':';
            append_json(out, item);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Json& item : value) {
            if (!first)
                out += ',';
            first = false;
            append_json(out, item);
        }
        out += ']';
    } else {
        out += dump_utf8(value);
    }
}

}  // namespace tellvane
