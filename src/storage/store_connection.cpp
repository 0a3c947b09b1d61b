#include "storage/store.h"

#include "core/errors.h"

namespace tellvane {

void Store::prepare(sqlite::Connection& connection, bool immediate) {
    connection.busy_timeout(15000);
    connection.exec("PRAGMA foreign_keys=ON");
    connection.exec("PRAGMA synchronous=FULL");
    // Every operation runs inside one transaction, so "commit when it returns" holds for
    // single-statement writes as much as for immediate read-then-write operations.
    connection.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

std::unique_ptr<sqlite::Connection> Store::hold_open() const {
    try {
        auto connection = std::make_unique<sqlite::Connection>(path);
        connection->busy_timeout(15000);
        // Only a connection that has read keeps the log and its index open.
        connection->scalar_integer("SELECT COUNT(*) FROM sqlite_master");
        return connection;
    } catch (const DatabaseError&) {
        return nullptr;
    }
}

void Store::rollback(sqlite::Connection& connection) noexcept {
    try {
        connection.exec("ROLLBACK");
    } catch (...) {
        // SQLite may already have rolled back on its own (a busy or full database); the
        // original failure is what the caller needs to see.
    }
}

}  // namespace tellvane
