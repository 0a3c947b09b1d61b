#pragma once

#include "lists/cell_text.h"
#include "lists/sheet_table.h"

#include <QByteArray>
#include <QString>

#include <future>
#include <optional>
#include <vector>

namespace tellvane {

// What a cell's style says about the display of its value, worked out once for all the cells
// and styles that share its format.
struct XlsxStyle {
    NumberShape shape = NumberShape::number;
    // What the format shows for a logical value, when it shows words of its own.
    std::optional<QString> shown_false;
    std::optional<QString> shown_true;
};

// The style a number format code gives.
XlsxStyle xlsx_style(QStringView format_code);

// What a worksheet's cells need from the rest of the workbook.
struct XlsxCellContext {
    std::vector<XlsxStyle> styles;  // by the cell's style index
    // The shared strings by index, still being read while the sheet is inflated and cut up.
    std::shared_future<std::vector<QString>> strings;
    bool date1904 = false;
};

// Below this size a part is read in one piece: threads would cost more than they save.
inline constexpr qsizetype PARALLEL_FROM = 2 * 1024 * 1024;

// How many threads read one large part: the machine's, up to 8.
int xlsx_readers();

// How a part is parsed. Every way gives the same outcome, the same rows or the same refusal;
// tests hold them to it. `quick` reads what spreadsheet programs write with PlainXml and leaves
// anything else to QXmlStreamReader; `xml_reader` uses QXmlStreamReader alone.
enum class XlsxParsing { quick, xml_reader };

// The shared-string table of an .xlsx part: rich text flattened, phonetic guides left out.
std::vector<QString> read_xlsx_shared_strings(const QByteArray& xml, int readers = xlsx_readers(),
                                              XlsxParsing parsing = XlsxParsing::quick);

// One worksheet part's cells and merged areas into `table`. With QXmlStreamReader, a large part
// is parsed by several threads at once, each taking a run of rows that then reach the table in
// their order; the outcome is the same as reading it in one piece, which is what happens
// whenever the part does not cut up cleanly.
void read_xlsx_sheet(const QByteArray& xml, const XlsxCellContext& context, SheetTable& table,
                     int readers = xlsx_readers(), qsizetype parallel_from = PARALLEL_FROM,
                     XlsxParsing parsing = XlsxParsing::quick);

// _xHHHH_, Excel's way of writing a character XML cannot carry.
QString decode_xlsx_escapes(QString text);

}  // namespace tellvane
