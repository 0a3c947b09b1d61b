#include "storage/store.h"

namespace tellvane {

Json Store::get(const QString& key, const Json& fallback) const {
    return connect(false, [&](sqlite::Connection& c) {
        auto statement = c.prepare("SELECT value FROM settings WHERE key = ?");
        statement.bind(1, key);
        return statement.step() ? parse_json(statement.text(0)) : fallback;
    });
}

void Store::set(const QString& key, const Json& value) const {
    connect(false, [&](sqlite::Connection& c) {
        c.prepare(
             "INSERT INTO settings(key, value) VALUES(?, ?) "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
            .bind_all(key, dump_utf8(value))
            .run();
    });
}

}  // namespace tellvane
