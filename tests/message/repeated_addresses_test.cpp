/*
 * Checks how a mailing list with repeated addresses is reduced to one message per person. The
 * tests first map a whole list to the line where each address first appeared, then pass that map
 * with the rendered records to the marking step, which changes the records in place. Records and
 * map entries are paired by position, so both must be cut at the same places.
 */
#include "message/repeated_addresses.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

CsvRow row(int line, const QString& email) {
    CsvRow r;
    r.line = line;
    r.values.set(QStringLiteral("email"), email);
    return r;
}

Record record(int line, const QString& status) {
    Record r;
    r.line = line;
    r.status = status;
    r.reason = status == u"invalid" ? QStringLiteral("Pusty temat wiadomości.") : QString();
    // A non-empty fingerprint lets the test see which records have theirs cleared.
    r.fingerprint = QStringLiteral("f");
    return r;
}

// The list of the report: one person three times, once in capitals, between others.
TEST(RepeatedAddresses, TheFirstRowOfAnAddressSpeaksForItWhateverItsState) {
    const std::vector<CsvRow> rows = {
        row(2, "jan.kowalski@firma.test"),
        row(3, "ola@firma.test"),
        row(4, " JAN.Kowalski@firma.test "),
        row(5, ""),
        row(6, ""),
        row(7, "jan.kowalski@firma.test"),
        row(8, "zly@@adres"),
        row(9, "Zly@@adres"),
        row(10, "ola@firma.test"),
    };
    // Zero means a first appearance or an empty address, so rows 5 and 6 do not repeat each other.
    // A malformed address still counts: row 9 points to row 8.
    EXPECT_EQ(first_lines_of_addresses(rows), (std::vector<int>{0, 0, 2, 0, 0, 2, 0, 8, 3}));
    // Beyond ASCII too: a capital "Ł", a no-break space and a tab.
    EXPECT_EQ(first_lines_of_addresses(std::vector<CsvRow>{
                  row(2, "łucja@firma.test"), row(3, "\u00a0\u0141UCJA@firma.test\t")}),
              (std::vector<int>{0, 2}));

    std::vector<Record> records;
    const char* statuses[] = {"pending", "invalid", "pending", "pending", "pending",
                              "pending", "invalid", "invalid", "pending"};
    for (std::size_t i = 0; i < rows.size(); ++i)
        records.push_back(record(rows[i].line, QString::fromLatin1(statuses[i])));
    const std::vector<int> first_lines = first_lines_of_addresses(rows);
    // In two calls, as tellvane-cli renders a list block by block.
    mark_repeated_addresses(std::span(records).first(4), std::span(first_lines).first(4));
    // Row 7 sits in this block but repeats row 2 of the first. That works because the map was
    // computed over the whole list and holds line numbers, not positions within a block.
    mark_repeated_addresses(std::span(records).subspan(4), std::span(first_lines).subspan(4));

    const QString repeat2 = QStringLiteral("Adres powtórzony (pierwszy raz w wierszu 2)");
    const QString empty = QStringLiteral("Pusty temat wiadomości.");
    const QString reasons[] = {{},
                               empty,
                               repeat2,
                               {},
                               {},
                               repeat2,
                               empty,
                               empty,
                               // Row 3 sends nothing, yet the person is not written to twice.
                               QStringLiteral("Adres powtórzony (pierwszy raz w wierszu 3)")};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].reason, reasons[i]) << "line " << records[i].line;
        EXPECT_EQ(records[i].status == u"pending", reasons[i].isEmpty());
        // Only records marked as repeats lose their fingerprint. Row 9 repeats row 8 but was
        // already invalid, so it keeps both its own reason and its fingerprint.
        EXPECT_EQ(records[i].fingerprint.isEmpty(), reasons[i].startsWith(u"Adres powtórzony"));
    }
}

}  // namespace
}  // namespace tellvane
