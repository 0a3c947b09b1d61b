#pragma once

#include "content/csv_import.h"
#include "content/record.h"
#include "core/json.h"

#include <QStringList>

namespace tellvane::cli {

Json strings_json(const QStringList& list);
Json fields_json(const Fields& fields);
// {"line", "values", "error"}
Json row_json(const CsvRow& row);
// A rendered record in the order scripts read it: line, email, subject, html, headers,
// source, fingerprint, send_after, status, reason.
Json record_json(const Record& record);

}  // namespace tellvane::cli
