/*
 * Checks which of three Polish noun forms count_of puts after a number.
 */
#include "core/plural.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

TEST(Plural, PolishFormsFollowTheLastDigitsOfTheCount) {
    // Only 1 itself takes the first form, so 21 and 101 take the third. Endings 2 and 4 take the
    // second, except in 12, 14 and 112.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 błędów"},     {1, "1 błąd"},         {2, "2 błędy"},          {4, "4 błędy"},
        {5, "5 błędów"},     {11, "11 błędów"},     {12, "12 błędów"},       {14, "14 błędów"},
        {21, "21 błędów"},   {22, "22 błędy"},      {101, "101 błędów"},     {104, "104 błędy"},
        {112, "112 błędów"}, {1001, "1001 błędów"}, {50000, "50000 błędów"}, {-2, "-2 błędy"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(count_of(count, u"błąd", u"błędy", u"błędów"), QString::fromUtf8(text)) << count;
}

}  // namespace
}  // namespace tellvane
