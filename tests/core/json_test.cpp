#include "core/json.h"
#include "core/json_writer.h"

#include <gtest/gtest.h>

namespace tellvane {

TEST(Json, DumpsKeepKeyOrderAndChooseHowNonAsciiIsWritten) {
    Json value = Json::object();
    value["z"] = "Łódź €";
    value["a"] = Json::array({1, "😀"});
    EXPECT_EQ(dump_ascii(value), R"({"z":"\u0141\u00f3d\u017a \u20ac","a":[1,"\ud83d\ude00"]})");
    EXPECT_EQ(dump_utf8(value), "{\"z\":\"Łódź €\",\"a\":[1,\"😀\"]}");
    EXPECT_EQ(parse_json(dump_ascii_q(value)), value);
}

// Stored rows are read back with our own one-pass parser; it must build exactly what
// Json::parse builds, repeated keys and malformed text included.
TEST(Json, ParsesAsJsonParseDoes) {
    const std::string texts[] = {
        R"({"b":1,"a":{"z":[1,2,{"y":null,"x":true}],"y":"ł"},"c":-2.5e3})",
        R"({"k":1,"j":2,"k":3,"i":{"k":4,"k":{"n":5}}})",  // repeated keys
        R"([[],{},[{}],"",0,18446744073709551615,-9223372036854775808])",
        R"("tylko tekst")",
        "  {\"a\" : [ 1 , 2 ] }  ",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(parse_json(text), Json::parse(text)) << text;
        EXPECT_EQ(dump_utf8(*try_parse_json(text)), dump_utf8(Json::parse(text))) << text;
    }
    for (const std::string text : {"{\"a\":1", "{\"a\":1}x", "", "[1,]", "{\"a\" 1}", "1e999"}) {
        EXPECT_THROW(parse_json(text), Json::exception) << text;
        EXPECT_FALSE(try_parse_json(text)) << text;
    }
}

// The CLI streams with the writer what it used to print with dump_utf8; any byte that the two
// write differently changes what scripts read.
TEST(JsonWriter, WritesWhatDumpWrites) {
    std::string every_control;
    for (char c = 0; c < 0x20; ++c)
        every_control += c;
    const std::string strings[] = {
        "",
        "zwykły tekst",
        every_control,
        "\"cytat\" i \\ ukośnik / ukośnik",
        "DEL \x7f, separator \u2028, emoji 😀, znak \uFFFE",
        "<p class=\"x\">\r\n\ttabulator</p>",
        // Broken UTF-8: a lone continuation byte, a cut letter, an overlong slash, an encoded
        // surrogate, beyond U+10FFFF, and bytes that never occur.
        "a\x80"
        "b",
        "ko\xc5",
        "\xc0\xaf",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "\xfe\xff \"x\"",
        // The edges of well-formed UTF-8, and a break in the middle of a long ASCII run.
        "\xe0\xa0\x80 \xed\x9f\xbf \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf \xef\xbf\xbe",
        "\xe0\x9f\xbf",
        "\xf0\x8f\xbf\xbf",
        "0123456789abcdef\x01ghijklmnopqrstuv\"wxyz0123456789\\ABCDEFGHIJ",
        "0123456789abcdef\xc5\x82ghijklmnop\xc5qrstuvwxyz",
    };
    for (const std::string& s : strings) {
        std::string out;
        append_json_string(out, s);
        EXPECT_EQ(out, dump_utf8(Json(s))) << testing::PrintToString(s);
    }
    std::string from_qt;
    append_json_string(from_qt, QStringView(u"Łódź \"\n\U0001F600"));
    EXPECT_EQ(from_qt, dump_utf8(Json("Łódź \"\n😀")));

    const Json value = Json::parse(
        R"({"a":[1,-2.5,1e300,0.1,true,null,{}],"b":{"c":"d\u0001","":[]},"e":1791878400.25})");
    std::string out;
    append_json(out, value);
    EXPECT_EQ(out, dump_utf8(value));
}

}  // namespace tellvane
