/*
 * Wraps the SQLite C API in owning objects for a connection, a prepared statement and a
 * transaction. A statement is filled by chained binds that advance a position; a failed bind is
 * remembered and surfaces when the statement is stepped, so a chain needs one check at the end.
 * Column values are then read from the current row. A transaction begins in its constructor and
 * rolls back in its destructor unless commit was called. Opening can first create the database
 * file with owner-only access.
 */
#include "platform/foundation/SQLiteDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// SQLite names its companion files by appending these to the database path.
constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};

// Makes each missing folder above `path` with mode 0700.
bool makeFolders(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A bare file name, or a file directly under the root, has no folder to make.
    if (slash == std::string::npos || slash == 0) return true;
    const std::string folder = path.substr(0, slash);
    // Starts at 1 to step over a leading slash. For "/a/b/c.db" it makes "/a", then "/a/b"; at the
    // last part find returns npos, and substr then takes the whole folder.
    for (size_t pos = 1;; ++pos) {
        pos = folder.find('/', pos);
        const std::string part = folder.substr(0, pos);
        // A folder that already exists is accepted and keeps its mode.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (pos == std::string::npos) return true;
    }
}

// Creates the file 0600 (or only fixes its mode), before SQLite sees it, so it
// is never readable by others for a moment.
bool preparePrivateFile(const std::string& path, bool create, std::string* error) {
    if (!makeFolders(path)) {
        if (error) *error = "cannot create the folder of " + path + ": " + std::strerror(errno);
        return false;
    }
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // The mode given to open applies only to a file it creates, so an existing one gets its mode
    // here, through the descriptor already held.
    const bool fixed = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!fixed || !SQLiteDatabase::makePrivate(path)) {
        if (error) *error = "cannot make " + path + " private";
        return false;
    }
    return true;
}

// The value must be fetched before its length, since fetching may convert it and change the size.
// The view points into memory owned by SQLite and ends with the next step, reset or finalize. NULL
// and empty values both give an empty view; columnType tells them apart.
std::string_view columnBytes(sqlite3_stmt* stmt, int column, bool asText) {
    const void* p =
        asText ? static_cast<const void*>(sqlite3_column_text(stmt, column)) : sqlite3_column_blob(stmt, column);
    const int n = sqlite3_column_bytes(stmt, column);
    if (!p || n <= 0) return {};
    return {static_cast<const char*>(p), static_cast<size_t>(n)};
}

}  // namespace

// --- SQLiteStatement ---------------------------------------------------------

SQLiteStatement::SQLiteStatement(sqlite3* db, std::string_view sql) {
    // After a failure stmt_ is null: binds do nothing, reads give zero or empty values, and step
    // reports SQLITE_ERROR.
    if (!db || sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        result_ = SQLITE_ERROR;
    }
}

SQLiteStatement::~SQLiteStatement() { sqlite3_finalize(stmt_); }

// The source is left with a null statement, so only one object finalizes it; finalizing null is a
// no-op.
SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      next_(other.next_),
      result_(other.result_),
      bindFailed_(other.bindFailed_) {}

SQLiteStatement& SQLiteStatement::operator=(SQLiteStatement&& other) noexcept {
    // Without this test, self-assignment would finalize the very statement it keeps.
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        next_ = other.next_;
        result_ = other.result_;
        bindFailed_ = other.bindFailed_;
    }
    return *this;
}

// Binds end here. The position advances even after a failure, so later values in the chain still
// land on their own parameters. The failure flag stays set, also across reset.
SQLiteStatement& SQLiteStatement::bound(int rc) {
    if (rc != SQLITE_OK) bindFailed_ = true;
    ++next_;
    return *this;
}

SQLiteStatement& SQLiteStatement::at(int index) {
    next_ = index;
    return *this;
}

SQLiteStatement& SQLiteStatement::at(const char* name) {
    // The name includes its prefix character, as in ":id". Real indexes start at 1, so 0 means
    // there is no such parameter.
    const int index = stmt_ ? sqlite3_bind_parameter_index(stmt_, name) : 0;
    if (index == 0) bindFailed_ = true;
    next_ = index;
    return *this;
}

SQLiteStatement& SQLiteStatement::integer(int64_t value) {
    if (!stmt_) return *this;
    return bound(sqlite3_bind_int64(stmt_, next_, value));
}

SQLiteStatement& SQLiteStatement::real(double value) {
    if (!stmt_) return *this;
    return bound(sqlite3_bind_double(stmt_, next_, value));
}

SQLiteStatement& SQLiteStatement::text(std::string_view value) {
    if (!stmt_) return *this;
    // A null pointer would bind NULL; empty text must stay text.
    return bound(sqlite3_bind_text64(stmt_, next_, value.empty() ? "" : value.data(), value.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8));
}

SQLiteStatement& SQLiteStatement::blob(std::string_view value) {
    if (!stmt_) return *this;
    // An empty view may hold a null pointer, which would bind NULL; a zero-length zeroblob keeps
    // the type a blob.
    if (value.empty()) return bound(sqlite3_bind_zeroblob(stmt_, next_, 0));
    return bound(sqlite3_bind_blob64(stmt_, next_, value.data(), value.size(), SQLITE_TRANSIENT));
}

SQLiteStatement& SQLiteStatement::blob(const Bytes& value) {
    return blob(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}

SQLiteStatement& SQLiteStatement::null() {
    if (!stmt_) return *this;
    return bound(sqlite3_bind_null(stmt_, next_));
}

SQLiteStatement& SQLiteStatement::value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Nil:
        case Value::Kind::Null: return null();
        case Value::Kind::String: return text(v.str());
        case Value::Kind::Data: return blob(v.bytes());
        case Value::Kind::Bool:
        case Value::Kind::Int:
        case Value::Kind::UInt: return integer(v.integerValue());
        case Value::Kind::Float:
        case Value::Kind::Double: return real(v.doubleValue());
        // Kinds with no column type, such as arrays and dictionaries, fail the statement and do
        // not bind NULL in their place.
        default: bindFailed_ = true; return bound(SQLITE_MISMATCH);
    }
}

int SQLiteStatement::step() {
    if (!stmt_) return result_ = SQLITE_ERROR;
    // A statement with a failed bind is not run at all, so it cannot store a row with a missing
    // value. The code is SQLITE_RANGE whatever the bind's own error was.
    if (bindFailed_) return result_ = SQLITE_RANGE;
    return result_ = sqlite3_step(stmt_);
}

// False means either the end of the rows or an error; result_ holds which.
bool SQLiteStatement::next() { return step() == SQLITE_ROW; }

// Meant for statements without rows: one that yields a row stops at SQLITE_ROW and gives false.
bool SQLiteStatement::run() { return step() == SQLITE_DONE; }

void SQLiteStatement::reset() {
    // The return value only repeats the error of the last step. Bound values survive a reset, so
    // parameters not bound again keep their old ones.
    if (stmt_) sqlite3_reset(stmt_);
    result_ = SQLITE_OK;
    next_ = 1;
}

int SQLiteStatement::columnType(int column) const { return stmt_ ? sqlite3_column_type(stmt_, column) : SQLITE_NULL; }

int64_t SQLiteStatement::integerAt(int column) const { return stmt_ ? sqlite3_column_int64(stmt_, column) : 0; }

double SQLiteStatement::realAt(int column) const { return stmt_ ? sqlite3_column_double(stmt_, column) : 0; }

std::string_view SQLiteStatement::textAt(int column) const {
    return stmt_ ? columnBytes(stmt_, column, true) : std::string_view();
}

std::string_view SQLiteStatement::blobAt(int column) const {
    return stmt_ ? columnBytes(stmt_, column, false) : std::string_view();
}

// Copies the bytes, so the result outlives the row, unlike the view from blobAt.
Bytes SQLiteStatement::bytesAt(int column) const {
    const std::string_view b = blobAt(column);
    return Bytes(b.begin(), b.end());
}

Value SQLiteStatement::valueAt(int column) const {
    // The type is read first because SQLite leaves it undefined once a value has been converted;
    // each branch then uses the matching accessor.
    switch (columnType(column)) {
        case SQLITE_INTEGER: return Value::integer(integerAt(column));
        case SQLITE_FLOAT: return Value::real(realAt(column));
        case SQLITE_TEXT: return Value::string(std::string(textAt(column)));
        case SQLITE_BLOB: return Value::data(bytesAt(column));
        default: return Value();
    }
}

// --- SQLiteDatabase ----------------------------------------------------------

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::open(const std::string& path, const Options& options,
                                                     std::string* error) {
    if (options.privateFile && !preparePrivateFile(path, options.create, error)) return nullptr;
    sqlite3* db = nullptr;
    // NOMUTEX turns off the connection's own locking, so two threads must not use it at the same
    // time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (options.create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, options.busyTimeoutMs);
    if (rc == SQLITE_OK) sqlite3_extended_result_codes(db, 1);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which carries the message and has to be
        // closed; it is null only when memory ran out.
        if (error) *error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<SQLiteDatabase>(new SQLiteDatabase(db, path));
}

// With close_v2, statements still alive keep the connection open underneath until they are
// finalized.
SQLiteDatabase::~SQLiteDatabase() { sqlite3_close_v2(db_); }

int SQLiteDatabase::execute(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

int64_t SQLiteDatabase::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int SQLiteDatabase::changes() const { return sqlite3_changes(db_); }

std::string SQLiteDatabase::errorMessage() const { return sqlite3_errmsg(db_); }

bool SQLiteDatabase::makePrivate(const std::string& path) {
    bool ok = true;
    struct stat st {};
    // Missing files are skipped and count as success; lstat looks at a link itself, so links are
    // skipped too.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ok = ::chmod(path.c_str(), 0600) == 0;
    for (const char* suffix : kSideFiles) {
        const std::string side = path + suffix;
        // chmod stands before `&& ok` so that each file is tried even after an earlier one failed.
        if (::lstat(side.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ok = ::chmod(side.c_str(), 0600) == 0 && ok;
    }
    return ok;
}

bool SQLiteDatabase::isDamage(int code) {
    // Extended result codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and
    // 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// --- SQLiteTransaction -------------------------------------------------------

SQLiteTransaction::SQLiteTransaction(SQLiteDatabase& db) : db_(db) {
    // IMMEDIATE takes the write lock now, so a busy database shows up here and not at the first
    // write inside the transaction.
    result_ = db_.execute("BEGIN IMMEDIATE");
    began_ = result_ == SQLITE_OK;
}

SQLiteTransaction::~SQLiteTransaction() {
    if (began_ && !finished_) db_.execute("ROLLBACK");
}

bool SQLiteTransaction::commit() {
    if (!began_ || finished_) return false;
    // Set before COMMIT so that the destructor does not roll back again; a failed commit is rolled
    // back below, and result_ keeps the commit's code.
    finished_ = true;
    result_ = db_.execute("COMMIT");
    if (result_ == SQLITE_OK) return true;
    db_.execute("ROLLBACK");
    return false;
}
