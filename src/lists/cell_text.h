#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tellvane {

// How a spreadsheet shows a number, as far as the recipient list cares: the number itself, or
// the date, date-and-time or time its display format turns it into. Other formats (decimals,
// currency, thousands) are ignored on purpose: a template wants "1200", not "1 200,00 zł".
enum class NumberShape { number, date, date_time, time, elapsed_time };

// QString::toDouble, quicker for the plain decimals cells hold ("1200", "-99.5", "1E-07").
double cell_number(QStringView text, bool* ok);

// A number as the user reads it in a Polish spreadsheet's general format: a decimal comma and
// no spurious ",0", no thousands separator: 1200 → "1200", 99.5 → "99,5". Rounded to the 15
// significant digits a spreadsheet shows, so 0.1+0.2 reads "0,3"; very large and very small
// magnitudes keep an exponent the way spreadsheets write it ("1E-07", "1,5E+20"). Dates and
// times stay in ISO form, which is what a send_date column is read in.
QString number_text(double value);

// The shape a number format code gives a value (its first section decides; quoted text,
// escaped characters and [colour]/[$-locale] brackets are not format letters).
NumberShape number_format_shape(QStringView format_code);

// What a format code shows for a logical value when its sections are plain text, as in
// "PRAWDA";"PRAWDA";"FAŁSZ": nothing when the format shows something else.
std::optional<QString> logical_format_text(QStringView format_code, bool value);

// The words for a logical value whose format says nothing, as Polish spreadsheets show it.
QString logical_text(bool value);

// A spreadsheet serial number (days since the workbook's epoch, the fraction being the time of
// day) as "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS"; nothing when the value is no day
// a spreadsheet could show. `date1904` selects the epoch of workbooks made on old Macs.
std::optional<QString> serial_text(double serial, NumberShape shape, bool date1904);

// ISO 8601 as workbooks store it, "2024-03-05" or "2024-03-05T14:30:00[.fff]": the date, or
// the date and time when the text carries one. Nothing when the text is no such date.
std::optional<QString> iso_date_text(QStringView text);

// An ISO 8601 duration as a time cell stores it ("PT14H30M00S") as "HH:MM:SS".
std::optional<QString> duration_text(QStringView text);

}  // namespace tellvane
