#pragma once

#include "lists/csv_import.h"
#include "message/record.h"

#include <QString>

#include <span>
#include <vector>

namespace tellvane {

// One address, one message: a list that names a person twice (under another name, or once in
// capitals) would otherwise send them the campaign twice, as each row is a message of its own.
// The first row of an address speaks for it, whatever becomes of that row.

// For each row, the line of the first earlier row whose address is the same once trimmed and
// lower-cased; 0 for the first row of an address and for a row without one.
std::vector<int> first_lines_of_addresses(std::span<const CsvRow> rows);

// Every record that would be sent and has a first line in `first_lines` (same order, same
// length) becomes "invalid": "Adres powtórzony (pierwszy raz w wierszu N)".
void mark_repeated_addresses(std::span<Record> records, std::span<const int> first_lines);

// "Adres powtórzony (pierwszy raz w wierszu N)".
QString repeated_address_reason(int first_line);

}  // namespace tellvane
