// A workbook is an archive from anywhere: any bytes must end in a recipient list or in one
// ValidationError, within the archive's budget and never in anything else.

#include "core/errors.h"
#include "list_check.h"
#include "lists/contact_file.h"

using namespace tellvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const CsvImport list = read_workbook_data(bytes, QStringLiteral("Temat"));
        fuzz::check_list(list);
        fuzz::expect(list.sheets.contains(list.sheet), "the sheet read is not among the sheets");
    } catch (const ValidationError&) {
    }
    return 0;
}
