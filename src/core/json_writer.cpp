#include "core/json_writer.h"

#include <array>
#include <cstdint>
#include <cstring>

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

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// Whether one of the eight bytes may be a control character, '"' or '\\'. It may also say so
// for a byte next to one of them; the bytes are then looked at one by one anyway.
bool needs_escape(std::uint64_t word) {
    const auto has_zero = [](std::uint64_t v) { return (v - ONES) & ~v & HIGHS; };
    const std::uint64_t below_space = (word - ONES * 0x20) & ~word & HIGHS;
    return (below_space | has_zero(word ^ (ONES * '"')) | has_zero(word ^ (ONES * '\\'))) != 0;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool valid_utf8(const unsigned char* p, const unsigned char* end) {
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (!(word & HIGHS)) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
        } else if (c < 0xC2) {
            return false;
        } else if (c < 0xE0) {
            if (end - p < 2 || !continuation(p[1]))
                return false;
            p += 2;
        } else if (c < 0xF0) {
            if (end - p < 3 || !continuation(p[1]) || !continuation(p[2]) ||
                (c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))
                return false;
            p += 3;
        } else if (c < 0xF5) {
            if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3]) ||
                (c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))
                return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = begin + utf8.size();
    // Broken UTF-8 cannot come from our own QStrings; should it come from elsewhere, the
    // library decides which bytes become U+FFFD, so the result cannot differ from dump_utf8.
    if (!valid_utf8(begin, end)) {
        out += dump_utf8(Json(std::string(utf8)));
        return;
    }
    static const char HEX[] = "0123456789abcdef";
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    const unsigned char* run = begin;
    auto escape_at = [&](const unsigned char* p) {
        const char escape = ESCAPES[*p];
        if (!escape)
            return;
        out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        out += '\\';
        if (escape == 'u') {
            out += "u00";
            out += HEX[*p >> 4];
            out += HEX[*p & 15];
        } else {
            out += escape;
        }
        run = p + 1;
    };
    const unsigned char* p = begin;
    // Bodies are long and hold few characters to escape, so eight bytes are looked at at once.
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (needs_escape(word))
            for (int i = 0; i < 8; ++i)
                escape_at(p + i);
    }
    for (; p < end; ++p)
        escape_at(p);
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(end - run));
    out += '"';
}

void append_json_string(std::string& out, QStringView text) {
    // Straight from UTF-16 in two passes, the first sizing the result, rather than through a
    // UTF-8 copy that is then checked and escaped: a list's output is hundreds of thousands of
    // short values. A lone surrogate becomes U+FFFD, as toUtf8() writes it.
    const char16_t* const begin = text.utf16();
    const char16_t* const end = begin + text.size();
    const auto paired = [end](const char16_t* p) {
        return QChar::isHighSurrogate(*p) && p + 1 < end && QChar::isLowSurrogate(p[1]);
    };
    std::size_t size = 2;
    for (const char16_t* p = begin; p < end; ++p) {
        const char16_t c = *p;
        if (c < 0x80) {
            const char escape = ESCAPES[c];
            size += escape == 0 ? 1 : escape == 'u' ? 6 : 2;
        } else if (c < 0x800) {
            size += 2;
        } else if (paired(p)) {
            size += 4;
            ++p;
        } else {
            size += 3;
        }
    }
    static const char HEX[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out.resize(start + size);
    char* o = out.data() + start;
    *o++ = '"';
    for (const char16_t* p = begin; p < end; ++p) {
        char32_t c = *p;
        if (c < 0x80) {
            const char escape = ESCAPES[c];
            if (escape == 0) {
                *o++ = static_cast<char>(c);
            } else {
                *o++ = '\\';
                *o++ = escape;
                if (escape == 'u') {
                    *o++ = '0';
                    *o++ = '0';
                    *o++ = HEX[c >> 4];
                    *o++ = HEX[c & 15];
                }
            }
            continue;
        }
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        if (paired(p)) {
            c = QChar::surrogateToUcs4(p[0], p[1]);
            ++p;
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        } else {
            if (QChar::isSurrogate(c))
                c = QChar::ReplacementCharacter;
            *o++ = static_cast<char>(0xE0 | (c >> 12));
        }
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    *o = '"';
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
