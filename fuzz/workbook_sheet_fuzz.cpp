// The cells of an .xlsx sheet part, and the same bytes as its shared strings and as an .ods
// content part. The quick reader and QXmlStreamReader, in one piece or cut into pieces read by
// several threads, must give exactly the same outcome whatever the XML: the same rows, or the
// same refusal.

#include "core/errors.h"
#include "list_check.h"
#include "lists/ods_reader.h"
#include "lists/sheet_table.h"
#include "lists/xlsx_sheet.h"

#include <future>

using namespace tellvane;

namespace {

// What one reading produced, in a form two readings can be compared by. `read` assigns the rows as
// its last step, so a refusal at whatever point leaves them empty.
struct Outcome {
    std::vector<CsvRow> rows;
    QString refusal;
    bool operator==(const Outcome&) const = default;
};

// Finishing the table sits inside the try as well, so a refusal raised there counts the same as
// one raised while parsing. An exception of another type is not caught here and ends the fuzz run
// as a crash.
Outcome read(const QByteArray& xml, const XlsxCellContext& context, int readers,
             XlsxParsing parsing) {
    Outcome outcome;
    try {
        SheetTable table(QStringLiteral("Lista"));
        read_xlsx_sheet(xml, context, table, readers, 0, parsing);
        const CsvImport list = table.finish(QStringLiteral("Temat"));
        fuzz::check_list(list);
        outcome.rows = list.rows;
    } catch (const ValidationError& error) {
        outcome.refusal = error.message;
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::promise<std::vector<QString>> strings;
    // The promise is fulfilled before its future is shared, so no reader has to wait for it. The
    // four strings answer to indices 0 to 3.
    strings.set_value({QStringLiteral("email"), QStringLiteral("subject"),
                       QStringLiteral("ola@example.com"), QStringLiteral("Temat")});
    XlsxCellContext context;
    context.strings = strings.get_future().share();
    // A default style, a date, and a number format whose sections show TAK for positive and
    // negative values and NIE for zero.
    context.styles = {{}, {NumberShape::date, {}, {}}, xlsx_style(u"\"TAK\";\"TAK\";\"NIE\"")};
    // The one-piece read by the XML reader is the yardstick for the three reads that follow.
    const Outcome whole = read(xml, context, 1, XlsxParsing::xml_reader);
    fuzz::expect(read(xml, context, 3, XlsxParsing::xml_reader) == whole,
                 "pieces read differently from the whole part");
    fuzz::expect(read(xml, context, 1, XlsxParsing::quick) == whole,
                 "the quick reader read the sheet differently");
    fuzz::expect(read(xml, context, 3, XlsxParsing::quick) == whole,
                 "the quick reader's runs read differently from the whole part");

    // A refusal becomes a one-entry list, so a plain comparison also covers the message.
    const auto strings_of = [&](XlsxParsing parsing) {
        try {
            return read_xlsx_shared_strings(xml, 1, parsing);
        } catch (const ValidationError& error) {
            return std::vector<QString>{QStringLiteral("refused: ") + error.message};
        }
    };
    fuzz::expect(strings_of(XlsxParsing::quick) == strings_of(XlsxParsing::xml_reader),
                 "the quick reader read the shared strings differently");

    const auto ods_of = [&](OdsParsing parsing) {
        Outcome outcome;
        try {
            const CsvImport list = read_ods_content(xml, {}, QStringLiteral("Temat"), parsing);
            outcome.rows = list.rows;
            // On success this field carries the column and sheet names, as in
            // "email,subject;Lista", so that they are compared along with the rows.
            outcome.refusal = list.columns.join(u',') + u';' + list.sheets.join(u',');
        } catch (const ValidationError& error) {
            outcome.refusal = error.message;
        }
        return outcome;
    };
    fuzz::expect(ods_of(OdsParsing::quick) == ods_of(OdsParsing::xml_reader),
                 "the quick reader read the .ods content differently");
    return 0;
}
