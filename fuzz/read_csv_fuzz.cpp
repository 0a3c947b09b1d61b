// A recipient file is whatever the user's spreadsheet wrote: any bytes at all must end in rows
// or in one ValidationError, never in anything else.

#include "core/errors.h"
#include "list_check.h"
#include "lists/csv_import.h"

using namespace tellvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Both with and without the wizard's fallback subject, which changes what the header needs.
    for (const QString& fallback : {QString(), QStringLiteral("Temat")}) {
        try {
            fuzz::check_list(read_csv_data(bytes, fallback));
        } catch (const ValidationError&) {
        }
    }
    return 0;
}
