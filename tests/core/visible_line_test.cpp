/*
 * Checks that visible_line turns runs of white space and invisible characters into one space,
 * trims the ends and marks a cut with an ellipsis.
 */
#include "core/visible_line.h"

#include "testsupport/qt_print.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

TEST(VisibleLine, FoldsWhatCannotBeSeenAndCutsOnlyWhatIsLonger) {
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    const struct {
        QString text;
        // Counted in UTF-16 units, without the ellipsis. A limit of 5 would split the smile after
        // "abcd", so the whole pair goes.
        qsizetype most;
        QString line;
    } cases[] = {
        {"  550\r\n  5.7.1\tno\x1B[31m ", 200, "550 5.7.1 no [31m"},
        {QString::fromUtf8("abc\u202Edef\u200Bghi"), 200, "abc def ghi"},
        {"abcde", 5, "abcde"},
        {"abcdef", 5, QString::fromUtf8("abcde…")},
        {"abcd" + smile, 6, "abcd" + smile},
        {"abcd" + smile + "x", 5, QString::fromUtf8("abcd…")},
        {"\r\n\t", 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(visible_line(c.text, c.most), c.line) << c.text.toStdString();
}

}  // namespace
}  // namespace tellvane
