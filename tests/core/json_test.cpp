#include "core/json.h"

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

}  // namespace tellvane
