/*
 * Wraps one SQLite connection, its prepared statements and its transactions in objects that
 * release their handles on destruction. A caller prepares a statement, binds its parameters, steps
 * through the rows and reads columns from the current one. Failed SQLite calls surface as
 * DatabaseError, or as its subclass ConstraintError for constraint violations, so a handler for
 * the base class catches both.
 */
#include "store/database.h"

#include <sqlite3.h>

namespace quorvane::account_service {

namespace {

[[noreturn]] void fail(sqlite3* db, int code, std::string_view what) {
    std::string message(what);
    message += ": ";
    message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // The low byte is the primary result code. An extended code such as 2067 for a unique
    // violation reduces to 19, SQLITE_CONSTRAINT.
    if ((code & 0xff) == SQLITE_CONSTRAINT) {
        throw ConstraintError(message);
    }
    throw DatabaseError(message);
}

}  // namespace

// Passes the length because a string_view need not end in a zero byte. Only the first statement in
// the text is compiled. On failure SQLite leaves _stmt null, so throwing here leaks nothing.
Statement::Statement(sqlite3* db, std::string_view sql) : _db(db) {
    const int rc =
        sqlite3_prepare_v2(_db, sql.data(), static_cast<int>(sql.size()), &_stmt, nullptr);
    if (rc != SQLITE_OK) {
        fail(_db, rc, "prepare");
    }
}

Statement::~Statement() {
    sqlite3_finalize(_stmt);
}

Statement::Statement(Statement&& other) noexcept : _db(other._db), _stmt(other._stmt) {
    // Leaves exactly one owner: finalizing the null left in the source does nothing.
    other._stmt = nullptr;
}

// SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go away before
// step runs.
Statement& Statement::bind(int index, std::string_view text) {
    const int rc = sqlite3_bind_text(_stmt, index, text.data(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        fail(_db, rc, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(_stmt, index, value);
    if (rc != SQLITE_OK) {
        fail(_db, rc, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    const int rc = sqlite3_bind_null(_stmt, index);
    if (rc != SQLITE_OK) {
        fail(_db, rc, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bind(index, nullptr);
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
    return value ? bind(index, *value) : bind(index, nullptr);
}

// Once this has returned false, do not call it again for more rows: SQLite would reset the
// statement and run it from the start.
bool Statement::step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail(_db, rc, "step");
}

void Statement::run() {
    while (step()) {
    }
}

std::string Statement::text(int column) const {
    // The text is fetched before its size, because the fetch may convert the value and the byte
    // count must describe the converted form. A NULL column gives an empty string; optionalText
    // tells the two apart.
    const auto* data = sqlite3_column_text(_stmt, column);
    const int size = sqlite3_column_bytes(_stmt, column);
    if (data == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::optionalText(int column) const {
    // The type is checked before any read, since a conversion by the column functions makes the
    // reported type undefined.
    if (sqlite3_column_type(_stmt, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return text(column);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(_stmt, column);
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    if (sqlite3_column_type(_stmt, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return integer(column);
}

Database::Database(const std::filesystem::path& file) {
    const int rc = sqlite3_open_v2(
        file.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
        std::string message = "cannot open " + file.string() + ": " +
                              (_db != nullptr ? sqlite3_errmsg(_db) : sqlite3_errstr(rc));
        // Even a failed open usually yields a handle that must be closed. The message is built
        // first because it reads from that handle.
        sqlite3_close(_db);
        _db = nullptr;
        throw DatabaseError(message);
    }
    // A writer in the other process holds the lock for milliseconds; wait rather than fail.
    sqlite3_busy_timeout(_db, 10000);
    try {
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = NORMAL");
        // SQLite sets this per connection and not in the file, so each open has to repeat it.
        execute("PRAGMA foreign_keys = ON");
    } catch (...) {
        sqlite3_close(_db);
        throw;
    }
}

// Statements must be gone by now: sqlite3_close refuses to close a connection that still has
// unfinalized ones.
Database::~Database() {
    sqlite3_close(_db);
}

void Database::execute(const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // Copies the text before SQLite's own buffer is freed.
        std::string message = error != nullptr ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        if ((rc & 0xff) == SQLITE_CONSTRAINT) {
            throw ConstraintError(message);
        }
        throw DatabaseError(message);
    }
}

std::int64_t Database::changes() const {
    return sqlite3_changes64(_db);
}

// If BEGIN fails, the constructor throws and no destructor runs, so no rollback is tried for a
// transaction that never began.
Transaction::Transaction(Database& db) : _db(db) {
    _db.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!_done) {
        try {
            _db.execute("ROLLBACK");
        } catch (...) {
            // The connection already rolled back on the error that brought us here.
        }
    }
}

void Transaction::commit() {
    _db.execute("COMMIT");
    // Reached only when COMMIT succeeded. If it throws, the flag stays false and the destructor
    // rolls back.
    _done = true;
}

}  // namespace quorvane::account_service
