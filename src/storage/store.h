#pragma once

#include "core/json.h"
#include "storage/sqlite.h"

#include <QString>

#include <functional>
#include <type_traits>

namespace tellvane {

// The durable queue and the history: one SQLite file. The store keeps the path and nothing
// else; every operation opens its own connection, so the GUI, the worker and jobs may call it
// at the same time without a lock of ours — SQLite serialises the writers.
class Store {
  public:
    explicit Store(QString path);

    const QString path;

    // Runs `operation` on a fresh connection (15 s busy timeout, foreign keys on, full sync).
    // With `immediate` the write lock is taken before the first read. Commits when the
    // operation returns, rolls back and rethrows when it throws, closes in every case.
    template <class Operation>
    auto connect(bool immediate, Operation&& operation) const {
        using Result = std::invoke_result_t<Operation, sqlite::Connection&>;
        sqlite::Connection connection(path);
        prepare(connection, immediate);
        try {
            if constexpr (std::is_void_v<Result>) {
                operation(connection);
                connection.exec("COMMIT");
            } else {
                Result result = operation(connection);
                connection.exec("COMMIT");
                return result;
            }
        } catch (...) {
            rollback(connection);
            throw;
        }
    }

    // The decoded setting, or `fallback` when the key is absent (a stored null stays null).
    Json get(const QString& key, const Json& fallback = Json()) const;
    void set(const QString& key, const Json& value) const;

    // Called once at start-up, before the worker exists: nothing that was in flight when the
    // process ended is ever repeated on its own, and nothing keeps running.
    void recover() const;

  private:
    static void prepare(sqlite::Connection& connection, bool immediate);
    static void rollback(sqlite::Connection& connection) noexcept;
    void open_schema() const;
};

}  // namespace tellvane
