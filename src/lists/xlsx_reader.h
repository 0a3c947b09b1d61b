#pragma once

#include "lists/csv_import.h"
#include "lists/zip_archive.h"

#include <QString>

namespace tellvane {

// Reads one sheet of an Office Open XML workbook (.xlsx, as Excel and Calc save it) into the
// recipient list: the sheet named `sheet`, or the first when it is empty. Formulas give their
// cached results and are never evaluated. Throws ValidationError with the workbook's
// sentences.
CsvImport read_xlsx(ZipArchive& archive, const QString& sheet, const QString& fallback_subject);

}  // namespace tellvane
