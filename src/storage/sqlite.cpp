/*
 * Wraps SQLite's connection, statement and blob handles in objects that release them on
 * destruction, and turns failing result codes into DatabaseError through check(). A Connection is
 * opened first; statements are then prepared on it, bound, stepped and read column by column,
 * while a Blob reads or writes one stored value in pieces. Column values belong to the current
 * row, so they are read after step() has returned true and before the next step or reset.
 */
#include "storage/sqlite.h"

#include "core/errors.h"

#include <sqlite3.h>

namespace tellvane::sqlite {

// Row and done are successes too, so step() can pass its code through here. The connection
// describes its latest call, so this must run before anything else uses the connection; without
// one, the bare code supplies the text.
void check(sqlite3* db, int code) {
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return;
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw DatabaseError(extended ? extended : code, message);
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    check(db_, sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr));
}

// Clearing the source leaves a single owner; finalizing the null handle it keeps does nothing.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check(db_, sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, const QString& value) {
    return bind(index, value.toStdString());
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before returning, which the QString overload needs
// because its converted string is a temporary. The length is passed explicitly, so a NUL inside
// the text does not end it.
Statement& Statement::bind(int index, const std::string& value) {
    check(db_, sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                 SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, const QByteArray& utf8) {
    check(db_, sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()),
                                 SQLITE_TRANSIENT));
    return *this;
}

// SQLITE_STATIC means no copy is made: the caller must keep the bytes alive and unchanged until
// the parameter is bound again, reset() clears it or the statement is destroyed. A view with a
// null pointer binds NULL.
Statement& Statement::bind_in_place(int index, std::string_view utf8) {
    check(db_, sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()),
                                 SQLITE_STATIC));
    return *this;
}

Statement& Statement::bind_null(int index) {
    check(db_, sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(stmt_);
    check(db_, code);
    return code == SQLITE_ROW;
}

// Steps to the end, discarding rows, and leaves the statement ready for another round. The
// parameters are cleared as well, so each round must bind all of them again.
void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() {
    // The result is ignored because it only repeats the failure of the last step, which step() has
    // already thrown.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columns() const {
    return sqlite3_column_count(stmt_);
}

QString Statement::name(int column) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

QString Statement::text(int column) const {
    // The text must be fetched before its length: the fetch may convert the value, a number for
    // instance, and the byte count then refers to the converted form.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column)) : QString();
}

QByteArray Statement::utf8(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!data)
        return {};
    const QByteArrayView bytes(data, sqlite3_column_bytes(stmt_, column));
    // A file written by something else may hold broken UTF-8; it reads as text() reads it.
    return bytes.isValidUtf8() ? bytes.toByteArray() : QString::fromUtf8(bytes).toUtf8();
}

std::optional<double> Statement::optional_real(int column) const {
    if (is_null(column))
        return std::nullopt;
    return real(column);
}

// Keeps integers and reals as numbers; text and blobs both come out as strings. When two columns
// share a name, the later one replaces the earlier.
Json Statement::row() const {
    Json row = Json::object();
    for (int i = 0; i < columns(); ++i) {
        const std::string key = sqlite3_column_name(stmt_, i);
        switch (sqlite3_column_type(stmt_, i)) {
            case SQLITE_NULL:
                row[key] = nullptr;
                break;
            case SQLITE_INTEGER:
                row[key] = integer(i);
                break;
            case SQLITE_FLOAT:
                row[key] = real(i);
                break;
            default:
                row[key] = text(i).toStdString();
                break;
        }
    }
    return row;
}

Connection::Connection(const QString& path, Mode mode) {
    int flags = SQLITE_OPEN_URI;
    flags |=
        mode == Mode::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        // A failed open may still leave a handle that holds the message. It is copied out before
        // the handle is closed here, since a constructor that throws gets no destructor call.
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DatabaseError(code, message);
    }
    sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() {
    sqlite3_close_v2(db_);
}

void Connection::exec(const char* sql) {
    check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

// No row gives nullopt, but a row whose value is NULL gives an empty string.
std::optional<QString> Connection::scalar_text(const char* sql) {
    Statement statement = prepare(sql);
    if (!statement.step())
        return std::nullopt;
    return statement.text(0);
}

std::int64_t Connection::scalar_integer(const char* sql) {
    Statement statement = prepare(sql);
    return statement.step() ? statement.integer(0) : 0;
}

// Restricts what the opened file's own schema and contents can do, so call it before querying the
// file. A value longer than max_value_bytes makes its statement fail. The interrupt function must
// be callable, as it is invoked without a check.
void Connection::distrust(int max_value_bytes, std::function<bool()> interrupt) {
    for (const int option : {SQLITE_DBCONFIG_ENABLE_VIEW, SQLITE_DBCONFIG_ENABLE_TRIGGER,
                             SQLITE_DBCONFIG_TRUSTED_SCHEMA})
        check(db_, sqlite3_db_config(db_, option, 0, nullptr));
    check(db_, sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr));
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, max_value_bytes);
    exec("PRAGMA cell_size_check=ON");
    // Kept on the heap so that the address given to the handler stays valid after this call.
    // SQLite asks it about every 4096 virtual machine instructions; a true answer aborts the
    // running statement, which check() reports as DatabaseError.
    interrupt_ = std::make_unique<std::function<bool()>>(std::move(interrupt));
    sqlite3_progress_handler(
        db_, 4096,
        [](void* asked) { return (*static_cast<std::function<bool()>*>(asked))() ? 1 : 0; },
        interrupt_.get());
}

int Connection::changes() const {
    return sqlite3_changes(db_);
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

void Connection::busy_timeout(int milliseconds) {
    sqlite3_busy_timeout(db_, milliseconds);
}

// Opens one value of the main database by its rowid. The connection must outlive the blob, and
// changing the row by other means invalidates the handle.
Blob::Blob(Connection& connection, const char* table, const char* column, std::int64_t rowid,
           bool writable)
    : db_(connection.raw()) {
    check(db_, sqlite3_blob_open(db_, "main", table, column, rowid, writable ? 1 : 0, &blob_));
}

Blob::~Blob() {
    sqlite3_blob_close(blob_);
}

std::int64_t Blob::size() const {
    return sqlite3_blob_bytes(blob_);
}

void Blob::read(std::int64_t offset, char* data, int length) {
    check(db_, sqlite3_blob_read(blob_, data, length, static_cast<int>(offset)));
}

// Overwrites bytes in place and cannot change the value's size: a range reaching past size()
// fails, so the row must already hold a value of the full length.
void Blob::write(std::int64_t offset, const char* data, int length) {
    check(db_, sqlite3_blob_write(blob_, data, length, static_cast<int>(offset)));
}

}  // namespace tellvane::sqlite
