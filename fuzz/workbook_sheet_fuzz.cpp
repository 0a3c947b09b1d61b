// The cells of an .xlsx sheet part. Large parts are cut into pieces read by several threads;
// whatever the XML, the pieces must give exactly what one reader of the whole part gives: the
// same rows, or the same refusal.

#include "content/sheet_table.h"
#include "content/xlsx_sheet.h"
#include "core/errors.h"
#include "list_check.h"

#include <future>

using namespace tellvane;

namespace {

struct Outcome {
    std::vector<CsvRow> rows;
    QString refusal;
    bool operator==(const Outcome&) const = default;
};

Outcome read(const QByteArray& xml, const XlsxCellContext& context, int readers) {
    Outcome outcome;
    try {
        SheetTable table(QStringLiteral("Lista"));
        read_xlsx_sheet(xml, context, table, readers, 0);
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
    strings.set_value({QStringLiteral("email"), QStringLiteral("subject"),
                       QStringLiteral("ola@example.com"), QStringLiteral("Temat")});
    XlsxCellContext context;
    context.strings = strings.get_future().share();
    context.styles = {{},
                      {NumberShape::date, {}},
                      {NumberShape::number, QStringLiteral("\"TAK\";\"TAK\";\"NIE\"")}};
    const Outcome whole = read(xml, context, 1);
    fuzz::expect(read(xml, context, 3) == whole, "pieces read differently from the whole part");
    return 0;
}
