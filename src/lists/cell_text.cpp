/*
 * Converts spreadsheet cell values to plain text: numbers with a decimal comma, dates as
 * yyyy-MM-dd, times and durations as hh:mm:ss, logical values in Polish. number_format_shape
 * reduces a format code to a shape, and serial_text uses such a shape to write a serial number of
 * days as a date, a time or both. ISO dates and durations have their own parsers, which end in the
 * same date and clock writers. The parsing helpers share a position passed by reference, which
 * moves forward as text is consumed. Nothing is kept between calls.
 */
#include "lists/cell_text.h"

#include <QDate>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tellvane {

namespace {

// Spreadsheets keep 15 significant digits; past them a fixed notation would invent digits.
constexpr int SIGNIFICANT_DIGITS = 15;
// Exponents from -6 to 14 are written in fixed notation: 0.000001 gives "0,000001", while
// 0.0000001 gives "1E-07".
constexpr int SMALLEST_FIXED_EXPONENT = -6;
constexpr qint64 SECONDS_PER_DAY = 86400;
// 9999-12-31, the last day a spreadsheet shows.
constexpr double LAST_SERIAL = 2958466;
// What a Polish spreadsheet writes between a number's whole part and its fraction.
constexpr char DECIMAL_COMMA = ',';

QString two_digits(qint64 value) {
    return QString::number(value).rightJustified(2, u'0');
}

// Written out by hand for the years of four digits, since QDate::toString looks its format up
// anew for each of a sheet's thousands of dates.
QString date_text(QDate date) {
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    if (year < 1000 || year > 9999)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    const char16_t text[] = {char16_t(u'0' + year / 1000),
                             char16_t(u'0' + year / 100 % 10),
                             char16_t(u'0' + year / 10 % 10),
                             char16_t(u'0' + year % 10),
                             u'-',
                             char16_t(u'0' + month / 10),
                             char16_t(u'0' + month % 10),
                             u'-',
                             char16_t(u'0' + day / 10),
                             char16_t(u'0' + day % 10)};
    // The array has no terminating zero, so the length has to be passed.
    return QString(reinterpret_cast<const QChar*>(text), 10);
}

// Hours do not wrap at 24, and two_digits pads without cutting: 90061 seconds give "25:01:01". For
// a time of day the caller passes less than one day.
QString clock_text(qint64 seconds) {
    return two_digits(seconds / 3600) + u':' + two_digits(seconds / 60 % 60) + u':' +
           two_digits(seconds % 60);
}

// The sections of a format code, split at semicolons that are not quoted or escaped.
QList<QStringView> format_sections(QStringView code) {
    QList<QStringView> sections;
    qsizetype start = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            // A quote that is never closed swallows the rest of the code, so no further section is
            // split off.
            i = close < 0 ? code.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // These characters take the next one as their argument, so a semicolon after them
            // separates nothing.
            ++i;
        } else if (c == u';') {
            sections.append(code.sliced(start, i - start));
            start = i + 1;
        }
    }
    // The tail is added even when empty, so the list has at least one section; callers take the
    // first without checking.
    sections.append(code.sliced(std::min(start, code.size())));
    return sections;
}

// True for one of h, m or s, repeated: "[h]" and "[mm]" inside their brackets. "[Red]" fails on
// its first letter, "[hm]" on its second.
bool elapsed_bracket(QStringView inside) {
    if (inside.isEmpty())
        return false;
    const QChar first = inside.front().toLower();
    if (first != u'h' && first != u'm' && first != u's')
        return false;
    for (QChar c : inside)
        if (c.toLower() != first)
            return false;
    return true;
}

// A date's day, from a whole number of days since the epoch. The 1900 system counts the
// 29th of February 1900, a day that never was; serial 60 is that day.
std::optional<QString> day_text(qint64 days, bool date1904) {
    if (date1904)
        return date_text(QDate(1904, 1, 1).addDays(days));
    if (days == 60)
        return QStringLiteral("1900-02-29");
    // Two starting days step over the day that never was: serial 59 counts from 31 December to
    // 1900-02-28, serial 61 from 30 December to 1900-03-01.
    return date_text(QDate(1899, 12, days < 60 ? 31 : 30).addDays(days));
}

bool read_digits(QStringView text, qsizetype& pos, int count, int& value) {
    if (pos + count > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        // isDigit also accepts digits of other scripts; the upper bound leaves only ASCII ones,
        // for which the subtraction below is right.
        if (!c.isDigit() || c.unicode() > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    // The position moves only once all the digits are read, but `value` may hold a partial number
    // after a failure.
    pos += count;
    return true;
}

bool expect_char(QStringView text, qsizetype& pos, char16_t c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// A run of digits with an optional fraction ("12", "00.5"); its value, nothing when absent.
std::optional<double> read_decimal(QStringView text, qsizetype& pos) {
    const qsizetype start = pos;
    while (pos < text.size() && text[pos].unicode() >= u'0' && text[pos].unicode() <= u'9')
        ++pos;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        while (pos < text.size() && text[pos].unicode() >= u'0' && text[pos].unicode() <= u'9')
            ++pos;
    }
    // The limit of 20 characters includes the point. The position has already moved when nothing
    // is returned, so a caller has to give up rather than try another reading from there.
    if (pos == start || pos - start > 20)
        return std::nullopt;
    bool ok = false;
    const double value = cell_number(text.sliced(start, pos - start), &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

double cell_number(QStringView text, bool* ok) {
    // -?digits(.digits)?([eE][+-]?digits)?, in ASCII, as cells store their numbers.
    char bytes[64];
    const qsizetype size = text.size();
    bool plain = size > 0 && size <= qsizetype(sizeof bytes);
    // Walks the grammar while copying to ASCII, and any character out of place ends the fast path.
    // "-1.5e3" goes through stages 0, 1, 2, 3, 4 and 6.
    for (qsizetype i = 0, stage = 0; plain && i < size; ++i) {
        const char16_t c = text[i].unicode();
        const bool digit = c >= u'0' && c <= u'9';
        bytes[i] = static_cast<char>(c);
        // 0 sign, 1 integer digits, 2 point, 3 fraction digits, 4 "e", 5 exponent sign,
        // 6 exponent digits
        if (digit)
            stage = stage == 0 ? 1 : stage == 2 ? 3 : stage == 4 || stage == 5 ? 6 : stage;
        else if (c == u'-' && stage == 0 && i == 0)
            stage = 0;
        else if (c == u'.' && stage == 1)
            stage = 2;
        else if ((c == u'e' || c == u'E') && (stage == 1 || stage == 3))
            stage = 4;
        else if ((c == u'+' || c == u'-') && stage == 4)
            stage = 5;
        else
            plain = false;
        // The text has to end on a digit, so "5." and "1e" are left to the slower reader below.
        if (i == size - 1 && stage != 1 && stage != 3 && stage != 6)
            plain = false;
    }
    if (plain) {
        double value = 0;
        const std::from_chars_result read = std::from_chars(bytes, bytes + size, value);
        // Near the ends of the range the two readers may differ on what they call a number:
        // that is left to Qt's.
        const double magnitude = std::abs(value);
        // Tells a written zero such as "-0.00" from a value that merely came out as zero. Any
        // other digit, even in "0e5", sends the text to Qt's reader.
        const auto zero = [&] {
            return std::all_of(bytes, bytes + size, [](char c) {
                return c == '0' || c == '-' || c == '.' || c == 'e' || c == 'E' || c == '+';
            });
        };
        if (read.ec == std::errc() && read.ptr == bytes + size &&
            (magnitude == 0 ? zero() : magnitude >= 1e-300 && magnitude <= 1e300)) {
            if (ok)
                *ok = true;
            return value;
        }
    }
    // Decides whatever the fast path did not take, and sets `ok` to false for text that is no
    // number.
    return text.toDouble(ok);
}

QString number_text(double value) {
    if (!std::isfinite(value))
        return {};
    // Negative zero compares equal too, so it loses its sign here.
    if (value == 0)
        return QStringLiteral("0");
    // d.dddddddddddddde±x: 15 significant digits, whatever the C locale says about points.
    char buffer[40];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   std::chars_format::scientific, SIGNIFICANT_DIGITS - 1)
                         .ptr;
    // From here the number is a string of digits and a power of ten: 1234.5 becomes the digits
    // "12345" with exponent 3. The copy also supplies the terminating zero that atoi needs and
    // to_chars does not write.
    const std::string text(buffer, end);
    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.')
            digits += text[i];
    // Drops the zeros that only fill up the 15 digits, keeping at least one digit.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int exponent = std::atoi(text.c_str() + e + 1);
    const int count = static_cast<int>(digits.size());

    std::string out = negative ? "-" : "";
    // One digit stands before the comma and the exponent has at least two digits: 1.5e20 gives
    // "1,5E+20".
    if (exponent >= SIGNIFICANT_DIGITS || exponent < SMALLEST_FIXED_EXPONENT) {
        out += digits.front();
        if (count > 1)
            out += DECIMAL_COMMA + digits.substr(1);
        out += exponent < 0 ? "E-" : "E+";
        const std::string magnitude = std::to_string(std::abs(exponent));
        out += (magnitude.size() < 2 ? "0" : "") + magnitude;
    } else if (exponent < 0) {
        out += '0';
        out += DECIMAL_COMMA;
        // 0.05 has the digit "5" and exponent -2, so one zero goes in after the comma: "0,05".
        out += std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (count <= exponent + 1) {
        // A whole number gets back the zeros stripped above: 1200 is "12" with exponent 3, so two
        // are added.
        out += digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
        // The whole part takes exponent + 1 digits: "12345" with exponent 3 splits into "1234,5".
        out += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + DECIMAL_COMMA +
               digits.substr(static_cast<std::size_t>(exponent + 1));
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

// Judges by the first section alone, the one for positive values. Letters outside quotes and
// escapes are gathered in lower case, then looked through for date and time parts.
NumberShape number_format_shape(QStringView format_code) {
    const QStringView section = format_sections(format_code).front();
    QString letters;
    bool elapsed = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == u'"') {
            const qsizetype close = section.indexOf(u'"', i + 1);
            i = close < 0 ? section.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype close = section.indexOf(u']', i + 1);
            const QStringView inside =
                section.sliced(i + 1, (close < 0 ? section.size() : close) - i - 1);
            // Letters of other brackets are left out, or the "d" of "[Red]" would pass for a day.
            // An elapsed bracket adds its letter, so "[h]" by itself still counts as time.
            if (elapsed_bracket(inside)) {
                elapsed = true;
                letters += inside.front().toLower();
            }
            i = close < 0 ? section.size() : close;
        } else if (c.isLetter()) {
            letters += c.toLower();
        } else if (c == u'/') {
            letters += c;  // keeps "a/p" recognisable
        }
    }
    letters.remove(QStringLiteral("general"));
    // Counting this mark as hours keeps its own "m" from being read as the month.
    const bool meridiem =
        letters.contains(QStringLiteral("am/pm")) || letters.contains(QStringLiteral("a/p"));
    const bool hours = letters.contains(u'h') || meridiem;
    const bool seconds = letters.contains(u's');
    const bool time = hours || seconds;
    // "m" is the month unless it stands with hours or seconds, where it is the minute.
    const bool date =
        letters.contains(u'y') || letters.contains(u'd') || (letters.contains(u'm') && !time);
    // "yyyy-mm-dd" is a date, "mm:ss" a time, "d.mm h:mm" both, and "[h]:mm" an elapsed time.
    if (date && time)
        return NumberShape::date_time;
    if (date)
        return NumberShape::date;
    if (time)
        return elapsed ? NumberShape::elapsed_time : NumberShape::time;
    return NumberShape::number;
}

// Gives the fixed words a format shows for a logical value: with "Tak";"Tak";"Nie", all quoted,
// false gives Nie. With fewer than three sections both values use the first.
std::optional<QString> logical_format_text(QStringView format_code, bool value) {
    const QList<QStringView> sections = format_sections(format_code);
    // Sections are for positive, negative and zero values: true is 1, false is 0.
    const QStringView section = value || sections.size() < 3 ? sections[0] : sections[2];
    QString text;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == u'"') {
            const qsizetype close = section.indexOf(u'"', i + 1);
            if (close < 0)
                return std::nullopt;
            text += section.sliced(i + 1, close - i - 1);
            i = close;
        } else if (c == u'\\' && i + 1 < section.size()) {
            text += section[++i];
        } else if (c == u'[') {
            const qsizetype close = section.indexOf(u']', i + 1);
            if (close < 0)
                return std::nullopt;
            i = close;
        } else {
            // A digit placeholder or any other bare character means the section is not pure text,
            // so the caller gets nothing instead of half an answer.
            return std::nullopt;
        }
    }
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString logical_text(bool value) {
    return value ? QStringLiteral("PRAWDA") : QStringLiteral("FAŁSZ");
}

std::optional<QString> serial_text(double serial, NumberShape shape, bool date1904) {
    // Checked before the multiplication, so that the rounding below gets a finite value that fits
    // into 64 bits.
    if (!std::isfinite(serial) || serial < 0 || serial >= LAST_SERIAL)
        return std::nullopt;
    // Rounded before splitting, so that a time just short of midnight carries into the next day
    // and never shows 60 seconds. Serial 1.5 is 129600 seconds: day 1 and 43200 seconds, or
    // "1900-01-01 12:00:00".
    const qint64 total = std::llround(serial * SECONDS_PER_DAY);
    const qint64 days = total / SECONDS_PER_DAY;
    const qint64 seconds = total % SECONDS_PER_DAY;
    switch (shape) {
        case NumberShape::number:
            return std::nullopt;
        case NumberShape::date:
            return day_text(days, date1904);
        case NumberShape::date_time:
            // day_text returns a value on each of its paths, which is what allows the dereference.
            return *day_text(days, date1904) + u' ' + clock_text(seconds);
        case NumberShape::time:
            return clock_text(seconds);
        case NumberShape::elapsed_time:
            // Takes the whole total, not the rest of the day: 1.5 gives "36:00:00" here and
            // "12:00:00" as a time.
            return clock_text(total);
    }
    return std::nullopt;
}

// Accepts a date alone or one followed by "T" and a time with seconds. An impossible date such as
// 2023-02-30 gives nothing.
std::optional<QString> iso_date_text(QStringView text) {
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0;
    if (!read_digits(text, pos, 4, year) || !expect_char(text, pos, u'-') ||
        !read_digits(text, pos, 2, month) || !expect_char(text, pos, u'-') ||
        !read_digits(text, pos, 2, day))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    if (pos == text.size())
        return date_text(date);

    int hours = 0, minutes = 0;
    if (!expect_char(text, pos, u'T') || !read_digits(text, pos, 2, hours) ||
        !expect_char(text, pos, u':') || !read_digits(text, pos, 2, minutes) ||
        !expect_char(text, pos, u':'))
        return std::nullopt;
    const std::optional<double> seconds = read_decimal(text, pos);
    // The text must end right after the seconds, so a trailing "Z" or an offset is refused.
    if (!seconds || pos != text.size() || hours > 23 || minutes > 59 || *seconds >= 60)
        return std::nullopt;
    // Rounded to the second, which may carry into the next day.
    const qint64 clock = hours * 3600 + minutes * 60 + std::llround(*seconds);
    // "2024-02-28T23:59:59.6" rounds to 86400 seconds, which is one day and no rest: "2024-02-29
    // 00:00:00".
    return date_text(date.addDays(clock / SECONDS_PER_DAY)) + u' ' +
           clock_text(clock % SECONDS_PER_DAY);
}

// Adds up amounts with their units, in seconds: "PT1H30M" is 5400 and gives "01:30:00", "P1DT2H"
// gives "26:00:00". Years and months have no fixed length in seconds and are refused.
std::optional<QString> duration_text(QStringView text) {
    qsizetype pos = 0;
    if (!expect_char(text, pos, u'P'))
        return std::nullopt;
    double total = 0;
    bool in_time = false;
    bool any = false;
    while (pos < text.size()) {
        // "T" switches to the time units, so "M" is read as minutes after it and refused before
        // it. A second "T" is no number and ends the reading.
        if (!in_time && text[pos] == u'T') {
            in_time = true;
            ++pos;
            continue;
        }
        const std::optional<double> amount = read_decimal(text, pos);
        // An amount with no unit after it is refused; the check also guards the access below.
        if (!amount || pos >= text.size())
            return std::nullopt;
        const char16_t unit = text[pos++].unicode();
        if (!in_time && unit == u'D')
            total += *amount * SECONDS_PER_DAY;
        else if (in_time && unit == u'H')
            total += *amount * 3600;
        else if (in_time && unit == u'M')
            total += *amount * 60;
        else if (in_time && unit == u'S')
            total += *amount;
        else
            return std::nullopt;
        any = true;
    }
    // "P" and "PT" carry no amount and give nothing, while "PT0S" gives "00:00:00". The bound
    // keeps the rounded total within range.
    if (!any || total >= LAST_SERIAL * SECONDS_PER_DAY)
        return std::nullopt;
    return clock_text(std::llround(total));
}

}  // namespace tellvane
