#pragma once

#include "lists/csv_import.h"

#include <QString>

namespace tellvane {

// Reads a recipient list from whatever the file holds, whatever its name ends with: an Excel
// or Calc workbook (.xlsx, .ods) by its archive, otherwise CSV. From a workbook, the sheet
// named `sheet` is read, or the first when it is empty; the result then names its sheets.
// A problem of the whole file throws ValidationError (FileError when it cannot be read).
// `fallback_subject` as for read_csv.
CsvImport read_contacts(const QString& path, const QString& fallback_subject,
                        const QString& sheet = {});

// A workbook's bytes already in memory (an .xlsx or .ods archive), read the same way.
CsvImport read_workbook_data(const QByteArray& data, const QString& fallback_subject,
                             const QString& sheet = {});

// Whether a file's name is one a recipient list is saved under, for the places that must judge
// a file before reading it: .csv, .xlsx, .ods, and .xls, which is refused with the advice to
// save it as .xlsx.
bool contact_file_name(const QString& path);

}  // namespace tellvane
