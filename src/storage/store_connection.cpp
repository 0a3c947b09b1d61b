#include "storage/store.h"

namespace tellvane {

void Store::prepare(sqlite::Connection& connection, bool immediate) {
    connection.busy_timeout(15000);
    connection.exec("PRAGMA foreign_keys=ON");
    connection.exec("PRAGMA synchronous=FULL");
    // Every operation runs inside one transaction, so "commit when it returns" holds for
    // single-statement writes as much as for immediate read-then-write operations.
    connection.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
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
