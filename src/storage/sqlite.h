#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;

namespace tellvane::sqlite {

// One prepared statement. Prepare once per operation and re-bind in loops.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    // Binding is by position, counting from 1; each returns *this for chaining.
    Statement& bind(int index, std::int64_t value);
    // Every other integer type (int, qint64, bool) goes through the 64-bit binding.
    template <std::integral T>
    Statement& bind(int index, T value) {
        return bind(index, static_cast<std::int64_t>(value));
    }
    Statement& bind(int index, double value);
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const std::string& value);
    // UTF-8 bound as text, like the two above.
    Statement& bind(int index, const QByteArray& utf8);
    Statement& bind(int index, const char* value) { return bind(index, std::string(value)); }
    Statement& bind_null(int index);
    // Text SQLite reads in place instead of copying: it must stay unchanged until the statement
    // has run or been bound again. For a value of many megabytes, bound once.
    Statement& bind_in_place(int index, std::string_view utf8);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }
    // Binds every argument in order, starting at 1.
    template <class... Args>
    Statement& bind_all(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row; false when the statement is done.
    bool step();
    // Runs a statement that returns no rows (or whose rows do not matter).
    void run();
    void reset();

    int columns() const;
    QString name(int column) const;
    bool is_null(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The same text as UTF-8, without the round trip through UTF-16.
    QByteArray utf8(int column) const;
    std::optional<double> optional_real(int column) const;
    // The current row as a JSON object from column name to value.
    Json row() const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A non-copyable handle on one open database.
class Connection {
  public:
    enum class Mode { read_write_create, read_only };
    explicit Connection(const QString& path, Mode mode = Mode::read_write_create);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const char* sql);
    Statement prepare(const char* sql) { return Statement(db_, sql); }
    // The first column of the first row of a query, or nullopt when it returns no row.
    std::optional<QString> scalar_text(const char* sql);
    std::int64_t scalar_integer(const char* sql);
    int changes() const;
    std::int64_t last_insert_rowid() const;
    void busy_timeout(int milliseconds);
    sqlite3* raw() const { return db_; }

    // For a file someone else made, before its first statement: nothing in its schema runs on
    // reading (views and triggers are refused, and defaults and generated columns may call only
    // harmless functions), no value or row may be longer than `max_value_bytes`, and
    // `interrupt`, asked every few thousand steps of a running statement, may stop it with
    // SQLITE_INTERRUPT.
    void distrust(int max_value_bytes, std::function<bool()> interrupt);

  private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<std::function<bool()>> interrupt_;
};

// One BLOB value opened for incremental reading or writing, so a large file passes through in
// pieces instead of as one value in memory. The row must exist; its size is fixed.
class Blob {
  public:
    Blob(Connection& connection, const char* table, const char* column, std::int64_t rowid,
         bool writable);
    ~Blob();
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    std::int64_t size() const;
    // Reads `length` bytes from `offset` into `data`; throws DatabaseError past the end.
    void read(std::int64_t offset, char* data, int length);
    void write(std::int64_t offset, const char* data, int length);

  private:
    sqlite3* db_;
    sqlite3_blob* blob_ = nullptr;
};

// Throws DatabaseError with SQLite's code and text when `code` is not OK/ROW/DONE.
void check(sqlite3* db, int code);

}  // namespace tellvane::sqlite
