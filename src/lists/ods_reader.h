#pragma once

#include "lists/csv_import.h"
#include "lists/zip_archive.h"

#include <QByteArray>
#include <QString>

namespace tellvane {

// Reads one sheet of an OpenDocument spreadsheet (.ods, as LibreOffice saves it) into the
// recipient list: the sheet named `sheet`, or the first when it is empty. Formulas give their
// cached results and are never evaluated. Throws ValidationError with the workbook's
// sentences.
//
// `quick` reads content.xml written as spreadsheet programs write it with PlainXml and leaves
// anything else to QXmlStreamReader; `xml_reader` uses QXmlStreamReader alone. Both give the
// same outcome; tests hold them to it.
enum class OdsParsing { quick, xml_reader };
CsvImport read_ods(ZipArchive& archive, const QString& sheet, const QString& fallback_subject,
                   OdsParsing parsing = OdsParsing::quick);

// The same for a content.xml part already inflated.
CsvImport read_ods_content(const QByteArray& xml, const QString& sheet,
                           const QString& fallback_subject, OdsParsing parsing);

}  // namespace tellvane
