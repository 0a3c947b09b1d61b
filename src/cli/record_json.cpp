/*
 * Appends JSON text to a string the caller owns, so many records can share one buffer without each
 * first becoming a Json value. Braces, commas and keys are written here by hand, while text values
 * go through append_json_string. Keys appear in the order of the statements, so moving a statement
 * changes the output.
 */
#include "cli/record_json.h"

#include "core/json_writer.h"

namespace tellvane::cli {

// The comma goes before each element but the first, so an empty list gives [] and two entries give
// ["a","b"].
void append_strings(std::string& out, const QStringList& list) {
    out += '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        append_json_string(out, list[i]);
    }
    out += ']';
}

void append_fields(std::string& out, const Fields& fields) {
    out += '{';
    bool first = true;
    // The pairs come without an index, hence the flag for the first one. No pairs give {}.
    for (const auto& [key, value] : fields) {
        if (!first)
            out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_json_string(out, value);
    }
    out += '}';
}

void append_row(std::string& out, const CsvRow& row) {
    out += "{\"line\":";
    out += std::to_string(row.line);
    out += ",\"values\":";
    append_fields(out, row.values);
    // Written even when the error is empty, so the keys are the same for each row.
    out += ",\"error\":";
    append_json_string(out, row.error);
    out += '}';
}

void append_record(std::string& out, const Record& record) {
    out += "{\"line\":";
    out += std::to_string(record.line);
    out += ",\"email\":";
    append_json_string(out, record.email);
    out += ",\"subject\":";
    append_json_string(out, record.subject);
    out += ",\"html\":";
    // The view carries the length, so the body is not copied and a zero byte in it would not cut
    // it short.
    append_json_string(out, std::string_view(record.html.constData(), record.html.size()));
    out += ",\"headers\":";
    append_fields(out, record.headers);
    out += ",\"source\":";
    // Goes in without quotes or escaping, so text() has to be one complete JSON value.
    out += record.source.text();
    out += ",\"fingerprint\":";
    append_json_string(out, record.fingerprint);
    out += ",\"send_after\":";
    append_json(out, Json(record.send_after));
    out += ",\"status\":";
    append_json_string(out, record.status);
    out += ",\"reason\":";
    append_json_string(out, record.reason);
    // Only records that carry files get the key, so output for lists without them stays what
    // it was.
    if (!record.attachments.empty()) {
        out += ",\"attachments\":[";
        for (std::size_t i = 0; i < record.attachments.size(); ++i) {
            const Attachment& file = record.attachments[i];
            if (i > 0)
                out += ',';
            out += "{\"name\":";
            append_json_string(out, file.name);
            out += ",\"content_type\":";
            append_json_string(out, file.content_type);
            out += ",\"size\":";
            out += std::to_string(file.size);
            out += ",\"sha256\":";
            append_json_string(out, file.sha256);
            out += '}';
        }
        out += ']';
    }
    out += '}';
}

}  // namespace tellvane::cli
