// SQLiteDatabase: the platform's one way into SQLite, for every store the
// system keeps in a database file (keychain, URL cache, key-value storage,
// reply caches).
//
// - SQL text is fixed by the caller's code; every value goes in through a
//   bound parameter (by position, or by name such as ":key"), never pasted
//   into the text. Identifiers may be chosen from the caller's own constant
//   tables, never from input.
// - A statement steps over rows; its column readers keep the stored kind:
//   NULL, empty text and an empty blob stay three different things.
// - SQLiteTransaction rolls back unless committed, so an early return or a
//   failed statement inside it leaves the file as it was.
// - A private file (the default) is created with mode 0600, an existing one
//   has its mode set back to 0600 on open, and so have the side files
//   ("-wal", "-shm", "-journal"); the ones SQLite makes later take the
//   database's mode. Missing folders above it are made with mode 0700.
// - Every connection waits for a busy file up to its time-out (5 s unless
//   given) before reporting SQLITE_BUSY.
//
// Thread safety: one connection (and its statements) is used by one thread
// at a time; the owner holds its own lock. Statements must be destroyed
// before their database.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/Value.h"

class SQLiteStatement {
public:
    SQLiteStatement() = default;
    SQLiteStatement(sqlite3* db, std::string_view sql);
    ~SQLiteStatement();
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&& other) noexcept;
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    // False when the text did not compile; binding then does nothing and
    // step() answers SQLITE_ERROR.
    bool ok() const { return stmt_ != nullptr; }

    // Binding: each binder fills the next parameter (the first is 1) and
    // returns the statement for chaining; at() moves to a position or to a
    // named parameter (":name", "@name", "$name"). An unknown name makes the
    // statement fail at its next step, so a misspelt name is never a silent
    // NULL.
    SQLiteStatement& at(int index);
    SQLiteStatement& at(const char* name);
    SQLiteStatement& integer(int64_t value);
    SQLiteStatement& real(double value);
    SQLiteStatement& text(std::string_view value);  // "" stays empty text
    SQLiteStatement& blob(std::string_view value);  // empty stays an empty blob
    SQLiteStatement& blob(const Bytes& value);
    SQLiteStatement& null();
    // Strings as text, data as blob, numbers (booleans included) as integer or
    // real, nil and null as NULL; any other kind fails the statement.
    SQLiteStatement& value(const Value& value);

    // One step: SQLITE_ROW, SQLITE_DONE or the (extended) error code.
    int step();
    // Steps to the next row; false at the end or on an error (see result()).
    bool next();
    // Steps a statement that returns no rows; true when it finished.
    bool run();
    // The last step's result code.
    int result() const { return result_; }
    // Ready to step again with the same bindings; the next binder fills
    // parameter 1 again. A failed binding keeps failing the statement.
    void reset();

    // Column readers for the current row (columns count from 0).
    int columnType(int column) const;  // SQLITE_INTEGER, _FLOAT, _TEXT, _BLOB, _NULL
    bool isNull(int column) const { return columnType(column) == SQLITE_NULL; }
    int64_t integerAt(int column) const;
    double realAt(int column) const;
    // Views valid until the next step, reset or destruction. Text and blob
    // columns read as their bytes; NULL reads as empty.
    std::string_view textAt(int column) const;
    std::string_view blobAt(int column) const;
    Bytes bytesAt(int column) const;
    // The column in its stored kind: text as a string, blob as data,
    // integer and real as numbers, NULL as nil.
    Value valueAt(int column) const;

private:
    SQLiteStatement& bound(int rc);

    sqlite3_stmt* stmt_ = nullptr;
    int next_ = 1;
    int result_ = SQLITE_OK;
    bool bindFailed_ = false;
};

class SQLiteDatabase {
public:
    struct Options {
        bool create = true;        // make the file when missing
        bool privateFile = true;   // mode 0600 for the file and its side files
        int busyTimeoutMs = 5000;  // how long to wait for another connection's lock
    };

    // The open database, or nullptr (with SQLite's or the system's reason in
    // *error when given).
    static std::unique_ptr<SQLiteDatabase> open(const std::string& path, const Options& options,
                                                std::string* error = nullptr);
    static std::unique_ptr<SQLiteDatabase> open(const std::string& path) { return open(path, Options{}); }
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // A statement over fixed SQL text (see the rule above).
    SQLiteStatement prepare(std::string_view sql) { return SQLiteStatement(db_, sql); }
    // Runs fixed SQL text without parameters (one statement or several
    // separated by ";"); returns the SQLite result code.
    int execute(const char* sql);
    bool executeOK(const char* sql) { return execute(sql) == SQLITE_OK; }

    int64_t lastInsertRowId() const;
    int changes() const;  // rows changed by the last statement
    std::string errorMessage() const;
    const std::string& path() const { return path_; }
    sqlite3* handle() const { return db_; }

    // Sets mode 0600 on the file and on whichever side files exist; false
    // when one of them refused.
    static bool makePrivate(const std::string& path);
    // The result codes meaning the file is not (or no longer) a sound database.
    static bool isDamage(int code);

private:
    SQLiteDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

    sqlite3* db_ = nullptr;
    std::string path_;
};

// BEGIN IMMEDIATE on construction (the write lock is taken at once, so two
// writers never deadlock on an upgrade); ROLLBACK on destruction unless
// commit() was called. A failed commit rolls back too.
class SQLiteTransaction {
public:
    explicit SQLiteTransaction(SQLiteDatabase& db);
    ~SQLiteTransaction();
    SQLiteTransaction(const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator=(const SQLiteTransaction&) = delete;

    bool ok() const { return began_; }      // false: BEGIN failed, nothing to commit
    int result() const { return result_; }  // the code of BEGIN, or of COMMIT once tried
    bool commit();

private:
    SQLiteDatabase& db_;
    int result_ = SQLITE_OK;
    bool began_ = false;
    bool finished_ = false;
};
