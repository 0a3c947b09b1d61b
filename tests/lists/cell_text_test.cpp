/*
 * Runs the cell conversions on fixed inputs and compares exact text: doubles, logical values,
 * serial dates and times, and stored ISO dates and durations, along with the reading of a number
 * and of a format code that come before them. A format code yields a NumberShape, and that shape
 * then decides how a serial number is written. Input that has no sensible text must come back as
 * nullopt, so refusals are tested beside the conversions. The tests share no state and may run in
 * any order.
 */
#include "lists/cell_text.h"
#include "testsupport/qt_print.h"

#include <cstring>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

// As a Polish spreadsheet shows them: a decimal comma, no thousands separator.
TEST(CellText, NumbersReadAsShownWithoutSpuriousDigits) {
    // The table fixes where plain digits give way to an exponent: 123456789012345 has 15 digits
    // and stays plain, while 1000000000000000 has 16 and becomes 1E+15. At the small end 0.000001
    // is still written out and 1e-7 is not. Negative zero loses its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1200, "1200"},
        {99.5, "99,5"},
        {-3, "-3"},
        {-0.0, "0"},
        {0.1 + 0.2, "0,3"},  // 15 significant digits, as spreadsheets keep
        {48600100200, "48600100200"},
        {123456789012345, "123456789012345"},
        {0.000001, "0,000001"},
        {-0.25, "-0,25"},
        {1e-7, "1E-07"},
        {1.5e20, "1,5E+20"},
        {-2.5e-10, "-2,5E-10"},
        {1000000000000000, "1E+15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number_text(c.value), QString::fromLatin1(c.text)) << c.text;
}

// The quick reading of a cell's number is Qt's to the last bit, and Qt's answer where it
// has none of its own.
TEST(CellText, CellNumbersReadAsQtReadsThem) {
    // The inputs sit where a fast path could go wrong. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, 1e309 overflows, 1e-400 underflows, and 2.2250738585072011e-308 lies
    // just under the smallest normal double. The later ones are spellings on which the two readers
    // must agree whether they are numbers at all.
    for (const char* text : {"0",
                             "-0",
                             "1200",
                             "99.5",
                             "-3",
                             "0.1",
                             "0.125",
                             "1E-07",
                             "1.5e+20",
                             "2.5E-10",
                             "45356.6041666667",
                             "9007199254740993",
                             "123456789012345678901234567890",
                             "0.30000000000000004",
                             "1e300",
                             "1e-300",
                             "1e308",
                             "1e309",
                             "4.9e-324",
                             "1e-400",
                             "2.2250738585072011e-308",
                             "0e5",
                             "007",
                             "+5",
                             ".5",
                             "5.",
                             " 5",
                             "5 ",
                             "1,5",
                             "0x10",
                             "inf",
                             "nan",
                             "1e",
                             "1e+",
                             "--1",
                             "1-",
                             "",
                             "1.2.3",
                             "١٢"}) {
        const QString value = QString::fromUtf8(text);
        bool quick_ok = false;
        bool qt_ok = false;
        const double quick = cell_number(value, &quick_ok);
        const double qt = value.toDouble(&qt_ok);
        EXPECT_EQ(quick_ok, qt_ok) << text;
        // Comparing bytes tells -0 from 0, which == would not, and lets identical NaNs match. It
        // runs for refused texts too, so the value returned on failure also has to be Qt's.
        EXPECT_EQ(std::memcmp(&quick, &qt, sizeof quick), 0) << text << ": " << quick << " " << qt;
    }
}

TEST(CellText, FormatCodesGiveTheShapeOfTheValue) {
    // The letter m means minutes beside hours or seconds ("mm:ss" is a time) and months otherwise.
    // Brackets such as [Red] and [$-415] add nothing to the shape, but [h] makes it an elapsed
    // time. The E of "0.00E+00" is an exponent and no date letter.
    const struct {
        const char* code;
        NumberShape shape;
    } cases[] = {
        {"General", NumberShape::number},
        {"0.00\" zł\"", NumberShape::number},
        {"0.00E+00", NumberShape::number},
        {"#,##0;[Red]-#,##0", NumberShape::number},
        {"\"day\" 0", NumberShape::number},  // letters in quotes are text
        {"yyyy\\-mm\\-dd", NumberShape::date},
        {"[$-415]dd/mm/yyyy", NumberShape::date},
        {"d\\ mmmm\\ yyyy", NumberShape::date},
        {"mmm", NumberShape::date},  // "m" alone is the month
        {"[$-415]yyyy\\-mm\\-dd\\ hh:mm:ss", NumberShape::date_time},
        {"m/d/yy h:mm AM/PM", NumberShape::date_time},
        {"hh:mm", NumberShape::time},
        {"mm:ss", NumberShape::time},
        {"h AM/PM", NumberShape::time},
        {"[h]:mm:ss", NumberShape::elapsed_time},
        {"yyyy-mm-dd;@", NumberShape::date},  // the first section decides
    };
    for (const auto& c : cases)
        EXPECT_EQ(number_format_shape(QString::fromUtf8(c.code)), c.shape) << c.code;
}

TEST(CellText, LogicalValuesAsTheirFormatShowsThem) {
    // True counts as 1 and takes the first, positive section; false counts as 0 and takes the
    // third, zero section. A format that has no literal text for the value, such as General or
    // 0.00, gives nullopt.
    EXPECT_EQ(logical_format_text(u"\"PRAWDA\";\"PRAWDA\";\"FAŁSZ\"", true), u"PRAWDA");
    EXPECT_EQ(logical_format_text(u"\"PRAWDA\";\"PRAWDA\";\"FAŁSZ\"", false), u"FAŁSZ");
    EXPECT_EQ(logical_format_text(u"[$-409]\"TRUE\";\"TRUE\";\"FALSE\"", false), u"FALSE");
    EXPECT_EQ(logical_format_text(u"\\T\\a\\k", true), u"Tak");
    EXPECT_EQ(logical_format_text(u"General", true), std::nullopt);
    EXPECT_EQ(logical_format_text(u"0.00", false), std::nullopt);
    EXPECT_EQ(logical_text(true), u"PRAWDA");
    EXPECT_EQ(logical_text(false), u"FAŁSZ");
}

TEST(CellText, SerialNumbersBecomeDatesAndTimes) {
    // The whole part counts days and the fraction is the time: .6041666667 of 24 hours is 14.5
    // hours, so 14:30. A time drops the whole days where an elapsed time keeps them, so 1.5 is
    // 12:00:00 or 36:00:00. With date1904 day 0 is 1904-01-01, which puts the same serial 1462
    // days later. Negative serials, days past the year 9999 and the plain number shape give
    // nullopt.
    const struct {
        double serial;
        NumberShape shape;
        bool date1904;
        std::optional<QString> text;
    } cases[] = {
        {45356, NumberShape::date, false, QStringLiteral("2024-03-05")},
        {45356.6041666667, NumberShape::date_time, false, QStringLiteral("2024-03-05 14:30:00")},
        {45356.6041666667, NumberShape::date, false, QStringLiteral("2024-03-05")},
        {0.385416666666667, NumberShape::time, false, QStringLiteral("09:15:00")},
        {45356.99999999, NumberShape::date_time, false,
         QStringLiteral("2024-03-06 00:00:00")},  // rounds
        {1.5, NumberShape::elapsed_time, false, QStringLiteral("36:00:00")},
        {1.5, NumberShape::time, false, QStringLiteral("12:00:00")},
        {59, NumberShape::date, false, QStringLiteral("1900-02-28")},
        {60, NumberShape::date, false,
         QStringLiteral("1900-02-29")},  // the day Excel counts, and we too
        {61, NumberShape::date, false, QStringLiteral("1900-03-01")},
        {2958465, NumberShape::date, false, QStringLiteral("9999-12-31")},
        {2958465, NumberShape::date, true, QStringLiteral("10004-01-01")},
        {0, NumberShape::date, true, QStringLiteral("1904-01-01")},
        {43890, NumberShape::date, true, QStringLiteral("2024-03-01")},
        {-1, NumberShape::date, false, std::nullopt},
        {3e6, NumberShape::date, false, std::nullopt},
        {45356, NumberShape::number, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serial_text(c.serial, c.shape, c.date1904), c.text) << c.serial;
}

TEST(CellText, StoredIsoDatesAndDurations) {
    EXPECT_EQ(iso_date_text(u"2024-03-05"), u"2024-03-05");
    EXPECT_EQ(iso_date_text(u"2024-12-31T08:05:45"), u"2024-12-31 08:05:45");
    // Rounding 59.6 seconds up carries through the minute, hour, day and year.
    EXPECT_EQ(iso_date_text(u"2024-12-31T23:59:59.6"), u"2025-01-01 00:00:00");
    EXPECT_EQ(iso_date_text(u"0999-01-02"), u"0999-01-02");
    // The day must exist and the fields must be zero-padded. A space in place of T is refused, so
    // the function does not accept its own output for a date with a time.
    for (const char16_t* bad :
         {u"2024-02-30", u"2024-3-5", u"2024-03-05T25:00:00", u"2024-03-05 14:30:00", u"", u"dziś"})
        EXPECT_EQ(iso_date_text(bad), std::nullopt) << QString::fromUtf16(bad).toStdString();

    // Fractions of a second round to the nearest, and days are folded into hours: P1DT2H is 24 + 2
    // = 26 hours.
    EXPECT_EQ(duration_text(u"PT09H15M00S"), u"09:15:00");
    EXPECT_EQ(duration_text(u"PT00H00M01.6S"), u"00:00:02");
    EXPECT_EQ(duration_text(u"P1DT2H"), u"26:00:00");
    // A prefix with no component after it, "P" or "PT", is refused and not read as zero.
    for (const char16_t* bad : {u"09:15", u"PT", u"PT5X", u"P"})
        EXPECT_EQ(duration_text(bad), std::nullopt) << QString::fromUtf16(bad).toStdString();
}

}  // namespace
}  // namespace tellvane
