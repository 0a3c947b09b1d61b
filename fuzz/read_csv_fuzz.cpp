// A recipient file is whatever the user's spreadsheet wrote: any bytes at all must end in rows
// or in one ValidationError, never in anything else.

#include "content/address.h"
#include "content/csv_import.h"
#include "core/errors.h"
#include "fuzz_input.h"

#include <QSet>

using namespace tellvane;
using tellvane::fuzz::expect;

namespace {

bool canonical(const QString& email) {
    try {
        return address(email) == email;
    } catch (const ValidationError&) {
        return false;
    }
}

void check(const CsvImport& result) {
    expect(!result.columns.isEmpty(), "no columns");
    expect(
        QSet<QString>(result.columns.begin(), result.columns.end()).size() == result.columns.size(),
        "repeated column");
    expect(result.columns.contains(QStringLiteral("email")), "no email column");
    expect(!result.rows.empty(), "no rows without an error");
    int previous = 1;
    for (const CsvRow& row : result.rows) {
        expect(row.line > previous, "line numbers not increasing past the header");
        previous = row.line;
        if (!row.error.isEmpty())
            continue;
        const QString email = row.values.value(QStringLiteral("email"));
        expect(canonical(email), "usable row with an address that is not canonical");
        expect(!row.values.value(QStringLiteral("subject")).trimmed().isEmpty(),
               "usable row without a subject");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Both with and without the wizard's fallback subject, which changes what the header needs.
    for (const QString& fallback : {QString(), QStringLiteral("Temat")}) {
        try {
            check(read_csv_data(bytes, fallback));
        } catch (const ValidationError&) {
        }
    }
    return 0;
}
