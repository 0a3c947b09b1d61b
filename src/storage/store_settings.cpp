#include "storage/store.h"

namespace tellvane {

Json Store::get(const QString& key, const Json& fallback) const {
    return connect(false, [&](sqlite::Connection& c) {
        auto statement = c.prepare("SELECT value FROM settings WHERE key = ?");
        statement.bind(1, key);
        if (!statement.step())
            return fallback;
        // A setting is a preference, not part of the record: text that is no JSON (a
        // hand-edited file) reads as absent rather than keeping the program from starting.
        Json value = Json::parse(statement.text(0).toStdString(), nullptr,
                                 /*allow_exceptions=*/false);
        return value.is_discarded() ? fallback : value;
    });
}

void Store::set(const QString& key, const Json& value) const {
    set_json_text(key, dump_utf8(value));
}

void Store::set_json_text(const QString& key, const std::string& json) const {
    connect(false, [&](sqlite::Connection& c) {
        c.prepare(
             "INSERT INTO settings(key, value) VALUES(?, ?) "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
            .bind(1, key)
            .bind_in_place(2, json)
            .run();
    });
}

}  // namespace tellvane
