#include "cli/record_json.h"

namespace tellvane::cli {

Json strings_json(const QStringList& list) {
    Json out = Json::array();
    for (const QString& item : list)
        out.push_back(item.toStdString());
    return out;
}

Json fields_json(const Fields& fields) {
    Json out = Json::object();
    for (const auto& [key, value] : fields)
        out[key.toStdString()] = value.toStdString();
    return out;
}

Json row_json(const CsvRow& row) {
    Json out = Json::object();
    out["line"] = row.line;
    out["values"] = fields_json(row.values);
    out["error"] = row.error.toStdString();
    return out;
}

Json record_json(const Record& record) {
    Json out = Json::object();
    out["line"] = record.line;
    out["email"] = record.email.toStdString();
    out["subject"] = record.subject.toStdString();
    out["html"] = record.html.toStdString();
    out["headers"] = fields_json(record.headers);
    out["source"] = record.source;
    out["fingerprint"] = record.fingerprint.toStdString();
    out["send_after"] = record.send_after;
    out["status"] = record.status.toStdString();
    out["reason"] = record.reason.toStdString();
    return out;
}

}  // namespace tellvane::cli
