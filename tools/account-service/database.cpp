/*
 * Wraps an SQLite connection, its prepared statements and its transactions in objects that release
 * them on destruction and report errors as exceptions. A caller prepares a statement, binds
 * values, steps through rows and reads columns of the current row. A transaction runs on the
 * shared connection and is rolled back unless it is committed. Statements should be gone before
 * their database is closed.
 */
#include "database.h"

#include <sqlite3.h>

namespace quorvane::account_service {

namespace {

// SQLite's extended codes keep the primary code in the low byte, so the mask catches every kind of
// constraint failure: a unique violation is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
// Callers can then tell a conflict from other errors by type.
[[noreturn]] void fail(sqlite3* db, int code, std::string_view what) {
    std::string message(what);
    message += ": ";
    message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if ((code & 0xff) == SQLITE_CONSTRAINT) {
        throw ConstraintError(message);
    }
    throw DatabaseError(message);
}

}  // namespace

// The length is passed along, so the text needs no terminating zero. If preparing fails, SQLite
// leaves stmt_ null, so throwing from the constructor leaks nothing.
Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    const int rc =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        fail(db_, rc, "prepare");
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    // Leaves one owner: finalizing a null statement does nothing, so the moved-from object can be
    // destroyed without freeing this one's handle.
    other.stmt_ = nullptr;
}

// Parameter indexes start at 1, while the column indexes of the readers below start at 0.
// SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go away before
// step().
Statement& Statement::bind(int index, std::string_view text) {
    const int rc = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        fail(db_, rc, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) {
        fail(db_, rc, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) {
        fail(db_, rc, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bind(index, nullptr);
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
    return value ? bind(index, *value) : bind(index, nullptr);
}

// True means a row is ready to read, false that the statement has finished. Text read from a row
// is copied out by text(), so it stays valid after the next step.
bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail(db_, rc, "step");
}

void Statement::run() {
    while (step()) {
    }
}

std::string Statement::text(int column) const {
    const auto* data = sqlite3_column_text(stmt_, column);
    // The size must be asked for after the text: sqlite3_column_text may convert the value, and
    // the byte count then refers to the converted form.
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Keeps NULL apart from an empty string, which text() returns for both. The type is checked first
// because reading a value as text can convert it.
std::optional<std::string> Statement::optionalText(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return text(column);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return integer(column);
}

Database::Database(const std::filesystem::path& file) {
    const int rc = sqlite3_open_v2(
        file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
        std::string message = "cannot open " + file.string() + ": " +
                              (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        // SQLite usually hands out a connection even when opening fails, so it has to be closed
        // here, after the message has been copied out of it.
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError(message);
    }
    // A writer in the other process holds the lock for milliseconds; wait rather than fail.
    sqlite3_busy_timeout(db_, 10000);
    try {
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = NORMAL");
        execute("PRAGMA foreign_keys = ON");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

Database::~Database() {
    sqlite3_close(db_);
}

void Database::execute(const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The text belongs to SQLite and has to be copied before sqlite3_free releases it.
        std::string message = error != nullptr ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        if ((rc & 0xff) == SQLITE_CONSTRAINT) {
            throw ConstraintError(message);
        }
        throw DatabaseError(message);
    }
}

std::int64_t Database::changes() const {
    return sqlite3_changes64(db_);
}

Transaction::Transaction(Database& db) : db_(db) {
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through, after data has been read. SQLite does not nest transactions: a second
    // BEGIN on the same connection fails.
    db_.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.execute("ROLLBACK");
        } catch (...) {
            // The connection already rolled back on the error that brought us here.
        }
    }
}

void Transaction::commit() {
    // done_ is set only after COMMIT succeeds. If it throws, the destructor still attempts the
    // rollback.
    db_.execute("COMMIT");
    done_ = true;
}

}  // namespace quorvane::account_service
