// Cells and templates built to make a careless reader take minutes or hours. Each test only has
// to finish: CTest's time-out is what fails it, no clock is read here.

#include "content/render.h"
#include "testsupport/qt_print.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

CsvRow row_with(const QString& column, const QString& value) {
    CsvRow row;
    row.line = 2;
    row.values.set(QStringLiteral("email"), QStringLiteral("ola@example.com"));
    row.values.set(QStringLiteral("subject"), QStringLiteral("Oferta"));
    row.values.set(column, value);
    return row;
}

TEST(HostileInput, MegabyteMessageIdCellsAreRefusedInOnePass) {
    // "<" and "a@" repeated: every "@" is a place where a backtracking pattern could split.
    const QString cell = u'<' + QStringLiteral("a@").repeated(500'000);
    for (const QString& column : {QStringLiteral("In-Reply-To"), QStringLiteral("References")}) {
        const Record record =
            render(QStringLiteral("x"), row_with(column, cell), QStringLiteral("UTC"));
        EXPECT_EQ(
            record.reason,
            column + ": wymagany RFC Message-ID w nawiasach <…>, nie identyfikator Gmail API.");
    }
}

}  // namespace
}  // namespace tellvane
