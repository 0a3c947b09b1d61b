#pragma once

#include "content/csv_import.h"
#include "content/zip_archive.h"

#include <QString>

namespace tellvane {

// Reads one sheet of an OpenDocument spreadsheet (.ods, as LibreOffice saves it) into the
// recipient list: the sheet named `sheet`, or the first when it is empty. Formulas give their
// cached results and are never evaluated. Throws ValidationError with the workbook's
// sentences.
CsvImport read_ods(ZipArchive& archive, const QString& sheet, const QString& fallback_subject);

}  // namespace tellvane
