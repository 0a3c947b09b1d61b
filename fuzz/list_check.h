#pragma once

// What every recipient list that was accepted promises, whatever file it came from.

#include "core/address.h"
#include "core/errors.h"
#include "fuzz_input.h"
#include "lists/csv_import.h"

#include <QSet>

namespace tellvane::fuzz {

// An address that address() refuses counts as not canonical, so its ValidationError does not leave
// this function.
inline bool canonical(const QString& email) {
    try {
        return address(email) == email;
    } catch (const ValidationError&) {
        return false;
    }
}

inline bool header_fits(const QString& value) {
    try {
        header(value);
        return true;
    } catch (const ValidationError&) {
        return false;
    }
}

inline void check_list(const CsvImport& result) {
    expect(!result.columns.isEmpty(), "no columns");
    expect(
        QSet<QString>(result.columns.begin(), result.columns.end()).size() == result.columns.size(),
        "repeated column");
    expect(result.columns.contains(QStringLiteral("email")), "no email column");
    expect(!result.rows.empty(), "no rows without an error");
    expect(result.rows.size() <= static_cast<std::size_t>(MAX_ROWS), "more rows than the limit");
    int previous = 1;
    for (const CsvRow& row : result.rows) {
        expect(row.line > previous, "line numbers not increasing past the header");
        previous = row.line;
        if (!row.error.isEmpty())
            continue;
        const QString email = row.values.value(QStringLiteral("email"));
        expect(canonical(email), "usable row with an address that is not canonical");
        // The subject is judged when the message is made, where an empty one takes the
        // fallback subject: a usable row only promises one a header can carry.
        expect(header_fits(row.values.value(QStringLiteral("subject"))),
               "usable row with a subject no header can carry");
    }
}

}  // namespace tellvane::fuzz
