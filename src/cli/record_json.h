#pragma once

#include "lists/csv_import.h"
#include "message/record.h"

#include <QStringList>

#include <string>

namespace tellvane::cli {

// Each appends one value as compact JSON, as scripts have always read it.
void append_strings(std::string& out, const QStringList& list);
void append_fields(std::string& out, const Fields& fields);
// {"line", "values", "error"}
void append_row(std::string& out, const CsvRow& row);
// A rendered record in the order scripts read it: line, email, subject, html, headers,
// source, fingerprint, send_after, status, reason.
void append_record(std::string& out, const Record& record);

}  // namespace tellvane::cli
