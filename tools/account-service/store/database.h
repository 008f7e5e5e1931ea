#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane::account_service {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A prepared statement. Values are only ever bound, never spliced into the SQL text, so nothing a
// client sends can change what a statement does.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;

    // Parameters are numbered from 1, as in SQL.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bind(int index, std::optional<std::int64_t> value);

    // Advances to the next row; false once the statement is done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    // Columns are numbered from 0.
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    bool flag(int column) const { return integer(column) != 0; }

private:
    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
};

// One connection to the SQLite file. The server and the admin command line open the same file at
// once, so the journal is WAL and writers wait for each other instead of failing.
class Database {
public:
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Statement prepare(std::string_view sql) { return Statement(_db, sql); }
    // Runs fixed SQL text (schema, pragmas, transaction control); never input.
    void execute(const char* sql);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;

private:
    sqlite3* _db = nullptr;
};

// BEGIN IMMEDIATE takes the write lock up front, so two processes never deadlock on an upgrade
// from a read to a write lock. Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& _db;
    bool _done = false;
};

// SQLite's constraint failure (a duplicate key), told apart so callers can answer 409.
class ConstraintError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

}  // namespace quorvane::account_service
