/*
 * Stores values under text keys in one folder: a SQLite table keeps a row per key, and the bytes
 * sit either in that row or in a file under the data folder that the row names. Public methods
 * combine table and file steps in an order that creation or a later read can repair after a crash.
 * Creation opens the database, runs the create script and makes rows and files agree before
 * handing the store out. Every method shares one connection and one cache of prepared statements,
 * and none takes a lock here, so callers must keep calls from overlapping.
 */
#include "imagekit/cache/ZQKVStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "imagekit/cache/ZQInitError.h"
#include "imagekit/cache/ZQSharedApplication.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUUID.h"
#include "platform/security/CommonDigest.h"

namespace {

constexpr size_t kPathLengthMax = 960;
// After this many failed opens in a row dbCheck stops trying; a successful dbOpen sets the count
// back to zero.
constexpr int kMaxErrorRetryCount = 8;
// Seconds that must pass after a failed open before dbCheck tries again, so a broken database
// doesn't cost an open attempt on every call.
constexpr double kMinRetryTimeInterval = 2.0;
constexpr const char* kDBFileName = "manifest.sqlite";
constexpr const char* kDBShmFileName = "manifest.sqlite-shm";
constexpr const char* kDBWalFileName = "manifest.sqlite-wal";
constexpr const char* kDataDirectoryName = "data";
constexpr const char* kTrashDirectoryName = "trash";

// Runs after each open, so its statements must be harmless on an existing database, hence "if not
// exists". The primary key is what lets "insert or replace" overwrite a key's row, and the index
// serves both the oldest-first eviction query and the removal by age.
constexpr const char* kCreateScript =
    "pragma journal_mode = wal; pragma synchronous = normal; create table if not exists manifest (key text, "
    "filename text, size integer, inline_data blob, modification_time integer, last_access_time integer, "
    "extended_data blob, primary key(key)); create index if not exists last_access_time_idx on "
    "manifest(last_access_time);";

// "?,?,?" with one mark per key.
std::string marks(size_t count) {
    // Three keys give "?,?,?", five characters within the six reserved. Callers pass at least one
    // key, since "in ()" would match nothing.
    std::string s;
    s.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        if (i) s += ',';
        s += '?';
    }
    return s;
}

// Whole seconds of wall time, because the rows outlive the process and a monotonic clock would
// mean nothing after a restart. Entries used within the same second get equal times, so their
// eviction order is not defined.
int64_t wallSeconds() { return static_cast<int64_t>(PlatformClock::now()); }

// Names the store keeps for itself: a value file is written under ".tmp." and
// 6 characters first, and the value it replaces waits under ".old." and the
// MD5 of its name until the new row is written.
constexpr const char* kTemporaryPrefix = ".tmp.";
constexpr const char* kBackupPrefix = ".old.";
// Compares the first five bytes, so ".tmp.a" is reserved while ".tmp" is an ordinary name; an
// empty name simply compares unequal.
bool isReservedName(const std::string& name) {
    return name.compare(0, 5, kTemporaryPrefix) == 0 || name.compare(0, 5, kBackupPrefix) == 0;
}
// The digest gives a short name of fixed length even for a file name of 255 bytes, and the same
// name each time, which is how reconcileFiles finds the backup again after a crash.
std::string backupName(const std::string& name) { return kBackupPrefix + Crypto::md5Hex(name); }

// A write may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated; a result of zero counts as failure, which keeps the loop from
// spinning without progress.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

// --- creation ------------------------------------------------------------------------

std::shared_ptr<ZQKVStorage> ZQKVStorage::init() {
    throw ZQInitError("ZQKVStorage init error",
                      "Please use the designated initializer and pass the 'path' and 'type'.");
}

// Returns nullptr after logging when the path, the type, the folders or the database cannot be
// used. A store that is returned has an open, initialised database and has been through
// reconcileFiles.
std::shared_ptr<ZQKVStorage> ZQKVStorage::initWithPathType(const std::string& path, unsigned type) {
    // The length is counted in bytes, not characters; a path of exactly 960 bytes is still
    // accepted.
    if (path.empty() || path.size() > kPathLengthMax) {
        NSLog("ZQKVStorage init error: invalid path: [%@].", path);
        return nullptr;
    }
    // The type is unsigned, so checking against the largest known value is enough to make the cast
    // below valid.
    if (type > ZQKVStorageTypeMixed) {
        NSLog("ZQKVStorage init error: invalid type: %lu.", static_cast<unsigned long>(type));
        return nullptr;
    }
    auto s = std::make_shared<ZQKVStorage>();
    s->path_ = path;
    s->type_ = static_cast<ZQKVStorageType>(type);
    s->dataPath_ = NSString::stringByAppendingPathComponent(path, kDataDirectoryName);
    s->trashPath_ = NSString::stringByAppendingPathComponent(path, kTrashDirectoryName);
    s->dbPath_ = NSString::stringByAppendingPathComponent(path, kDBFileName);
    s->trashQueue_ = dispatch_queue_create("com.velquin.cache.disk.trash", DISPATCH_QUEUE_SERIAL);
    s->errorLogsEnabled_ = true;

    auto fm = NSFileManager::defaultManager();
    Value error;
    // The folders come before the database because SQLite creates its file but not the directory
    // that holds it.
    if (!fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(path, true, {}, &error) ||
        !fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(s->dataPath_, true, {}, &error) ||
        !fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(s->trashPath_, true, {}, &error)) {
        NSLog("ZQKVStorage init error:%@", error);
        return nullptr;
    }
    if (!s->dbOpen() || !s->dbInitialize()) {
        // The database is damaged or cannot be opened: start over empty.
        s->dbClose();
        s->reset();
        // Calls dbOpen directly, since dbCheck would refuse a second attempt within two seconds of
        // the failed one.
        if (!s->dbOpen() || !s->dbInitialize()) {
            s->dbClose();
            NSLog("ZQKVStorage init error: fail to open sqlite db.");
            return nullptr;
        }
    }
    // Must run before anyone saves: it deletes files that no row names, and a save in progress has
    // such files for a while.
    s->reconcileFiles();
    s->fileEmptyTrashInBackground();
    return s;
}

// Closing is wrapped in a background task so the system gives the app time to finish it when the
// app is leaving the foreground.
ZQKVStorage::~ZQKVStorage() {
    auto task = ZQSharedApplication::beginBackgroundTask([] {});
    dbClose();
    ZQSharedApplication::endBackgroundTask(task);
}

// --- database ------------------------------------------------------------------------

void ZQKVStorage::logError(const char* operation, int line, const char* what, int code, const std::string& message) {
    if (!errorLogsEnabled_) return;
    NSLog("%s line:%d %s (%d): %@", operation, line, what, code, message);
}

// Opens the connection if there is none and does not create the table; callers follow it with
// dbInitialize. A failure records the time and raises the count that dbCheck uses to space out and
// finally stop its retries.
bool ZQKVStorage::dbOpen() {
    if (db_) return true;
    std::string error;
    db_ = SQLiteDatabase::open(dbPath_, SQLiteDatabase::Options{}, &error);
    if (!db_) {
        stmtCache_.clear();
        stmtCacheReady_ = false;
        dbLastOpenErrorTime_ = PlatformClock::monotonic();
        ++dbOpenErrorCount_;
        if (errorLogsEnabled_)
            NSLog("%s line:%d sqlite open failed (%d).", "-[ZQKVStorage _dbOpen]", __LINE__, SQLITE_CANTOPEN);
        return false;
    }
    stmtCacheReady_ = true;
    dbLastOpenErrorTime_ = 0;
    dbOpenErrorCount_ = 0;
    return true;
}

bool ZQKVStorage::dbClose() {
    if (!db_) return true;
    // Statements go before their database; the helper's close then never meets a busy handle.
    stmtCache_.clear();
    stmtCacheReady_ = false;
    db_.reset();
    return true;
}

// The gate in front of the database calls: it reopens a lost connection when the retry limits
// allow. With failures at 10.0 s on the monotonic clock, a call at 11.5 s returns false at once
// and one at 12.1 s tries again. The dbExecute inside dbInitialize comes back here, but by then
// db_ is set, so it does not recurse further.
bool ZQKVStorage::dbCheck() {
    if (db_) return true;
    if (dbOpenErrorCount_ >= kMaxErrorRetryCount) return false;
    if (PlatformClock::monotonic() - dbLastOpenErrorTime_ <= kMinRetryTimeInterval) return false;
    return dbOpen() && dbInitialize();
}

bool ZQKVStorage::dbInitialize() { return dbExecute(kCreateScript); }

void ZQKVStorage::dbCheckpoint() {
    if (!dbCheck()) return;
    // Folds the write-ahead log into the main file, which is useful after bulk deletes. The result
    // is ignored because the data is just as valid while it stays in the log.
    sqlite3_wal_checkpoint(db_->handle(), nullptr);
}

bool ZQKVStorage::dbExecute(const char* sql) {
    if (std::strlen(sql) == 0) return false;
    if (!dbCheck()) return false;
    int rc = db_->execute(sql);
    if (rc != SQLITE_OK) logError("-[ZQKVStorage _dbExecute:]", __LINE__, "sqlite exec error", rc, db_->errorMessage());
    return rc == SQLITE_OK;
}

// Returns a statement owned by the cache, or nullptr; dbClose destroys it, so don't keep the
// pointer across calls. Use it for fixed SQL texts: the queries with a varying number of marks are
// prepared separately, or each key count would leave its own entry here.
SQLiteStatement* ZQKVStorage::dbPrepareStmt(const std::string& sql) {
    if (!dbCheck() || sql.empty() || !stmtCacheReady_) return nullptr;
    auto it = stmtCache_.find(sql);
    if (it != stmtCache_.end()) {
        // The last use may have stopped on a row, and a statement has to be reset before new
        // values can be bound to it.
        it->second.reset();
        return &it->second;
    }
    SQLiteStatement stmt = db_->prepare(sql);
    if (!stmt.ok()) {
        logError("-[ZQKVStorage _dbPrepareStmt:]", __LINE__, "sqlite stmt prepare error",
                 sqlite3_errcode(db_->handle()), db_->errorMessage());
        return nullptr;
    }
    return &stmtCache_.emplace(sql, std::move(stmt)).first->second;
}

// How many keys fit one statement beside its other parameters.
size_t ZQKVStorage::keysPerStatement(size_t otherParameters) const {
    // Passing -1 asks SQLite for its current limit without changing it. With a limit of 999 and
    // one other parameter, 998 keys fit, so 2500 keys go out as 998, 998 and 504. The result is at
    // least 1, which keeps the callers' loops moving.
    int limit = db_ ? sqlite3_limit(db_->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1) : 999;
    return static_cast<size_t>(std::max(1, limit - static_cast<int>(otherParameters)));
}

// Writes the whole row, replacing an earlier one for the key, so both times start again at now and
// old extended data is lost unless passed again. A non-empty filename means the bytes are in that
// file and the row keeps no inline copy.
bool ZQKVStorage::dbSaveWithKey(const std::string& key, const Value& value, const std::string& filename,
                                const Value& extendedData) {
    auto* stmt = dbPrepareStmt(
        "insert or replace into manifest (key, filename, size, inline_data, modification_time, last_access_time, "
        "extended_data) values (?1, ?2, ?3, ?4, ?5, ?6, ?7);");
    if (!stmt) return false;
    int64_t now = wallSeconds();
    // The values are bound in the order ?1 to ?7; an added column must keep that order here and in
    // the SQL.
    stmt->text(key);
    if (filename.empty()) stmt->null();
    else stmt->text(filename);
    // The size is recorded for file values too: reads compare it with the file's length, and
    // trimming adds it up without opening files.
    stmt->integer(static_cast<int64_t>(value.bytes().size()));
    if (filename.empty()) stmt->blob(value.bytes());
    else stmt->null();
    stmt->integer(now).integer(now);
    if (extendedData.isData()) stmt->blob(extendedData.bytes());
    else stmt->null();
    int rc = stmt->step();
    if (rc != SQLITE_DONE) {
        logError("-[ZQKVStorage _dbSaveWithKey:value:fileName:extendedData:]", __LINE__, "sqlite insert error", rc,
                 db_->errorMessage());
        return false;
    }
    return true;
}

bool ZQKVStorage::dbUpdateAccessTimeWithKey(const std::string& key) {
    auto* stmt = dbPrepareStmt("update manifest set last_access_time = ?1 where key = ?2;");
    if (!stmt) return false;
    int rc = stmt->integer(wallSeconds()).text(key).step();
    if (rc != SQLITE_DONE) {
        logError("-[ZQKVStorage _dbUpdateAccessTimeWithKey:]", __LINE__, "sqlite update error", rc,
                 db_->errorMessage());
        return false;
    }
    return true;
}

// Stamps the keys with one common time, batch by batch. Keys without a row are no error, an empty
// list succeeds, and batches already done stay done when a later one fails.
bool ZQKVStorage::dbUpdateAccessTimeWithKeys(const std::vector<std::string>& keys) {
    if (!dbCheck()) return false;
    int64_t now = wallSeconds();
    size_t batch = keysPerStatement(1);
    for (size_t from = 0; from < keys.size(); from += batch) {
        size_t n = std::min(batch, keys.size() - from);
        SQLiteStatement stmt =
            db_->prepare("update manifest set last_access_time = ? where key in (" + marks(n) + ");");
        stmt.integer(now);
        for (size_t i = 0; i < n; ++i) stmt.text(keys[from + i]);
        int rc = stmt.step();
        if (rc != SQLITE_DONE) {
            logError("-[ZQKVStorage _dbUpdateAccessTimeWithKeys:]", __LINE__, "sqlite update error", rc,
                     db_->errorMessage());
            return false;
        }
    }
    return true;
}

bool ZQKVStorage::dbDeleteItemWithKey(const std::string& key) {
    auto* stmt = dbPrepareStmt("delete from manifest where key = ?1;");
    if (!stmt) return false;
    int rc = stmt->text(key).step();
    if (rc != SQLITE_DONE) {
        logError("-[ZQKVStorage _dbDeleteItemWithKey:]", __LINE__, "db delete error", rc, db_->errorMessage());
        return false;
    }
    return true;
}

// Deletes in batches; earlier batches stay deleted if a later one fails, so false does not mean
// that nothing changed.
bool ZQKVStorage::dbDeleteItemWithKeys(const std::vector<std::string>& keys) {
    if (!dbCheck()) return false;
    size_t batch = keysPerStatement(0);
    for (size_t from = 0; from < keys.size(); from += batch) {
        size_t n = std::min(batch, keys.size() - from);
        SQLiteStatement stmt = db_->prepare("delete from manifest where key in (" + marks(n) + ");");
        for (size_t i = 0; i < n; ++i) stmt.text(keys[from + i]);
        // Only a finished statement is success: a busy or damaged file is a failure too.
        int rc = stmt.step();
        if (rc != SQLITE_DONE) {
            logError("-[ZQKVStorage _dbDeleteItemWithKeys:]", __LINE__, "sqlite delete error", rc, db_->errorMessage());
            return false;
        }
    }
    return true;
}

// Strictly larger, with the same condition as dbGetFilenamesWithSizeLargerThan, so the files
// deleted beforehand belong to the rows deleted here.
bool ZQKVStorage::dbDeleteItemsWithSizeLargerThan(int64_t size) {
    auto* stmt = dbPrepareStmt("delete from manifest where size > ?1;");
    if (!stmt) return false;
    int rc = stmt->integer(size).step();
    if (rc != SQLITE_DONE) {
        logError("-[ZQKVStorage _dbDeleteItemsWithSizeLargerThan:]", __LINE__, "sqlite delete error", rc,
                 db_->errorMessage());
        return false;
    }
    return true;
}

bool ZQKVStorage::dbDeleteItemsWithTimeEarlierThan(int64_t time) {
    auto* stmt = dbPrepareStmt("delete from manifest where last_access_time < ?1;");
    if (!stmt) return false;
    int rc = stmt->integer(time).step();
    if (rc != SQLITE_DONE) {
        logError("-[ZQKVStorage _dbDeleteItemsWithTimeEarlierThan:]", __LINE__, "sqlite delete error", rc,
                 db_->errorMessage());
        return false;
    }
    return true;
}

// Reads columns by position, so each select that ends here must list them in this order. Without
// inline data that column is absent and not skipped: modification_time is then column 3 instead of
// 4. Empty blobs leave the field unset, so a null and an empty blob look the same to the caller.
ZQKVStorageItem ZQKVStorage::dbGetItemFromStmt(SQLiteStatement& stmt, bool excludeInlineData) {
    int i = 0;
    ZQKVStorageItem item;
    item.key = std::string(stmt.textAt(i++));
    item.filename = std::string(stmt.textAt(i++));
    item.size = stmt.integerAt(i++);
    if (!excludeInlineData) {
        std::string_view inlineData = stmt.blobAt(i++);
        if (!inlineData.empty()) item.value = Value::data(inlineData.data(), inlineData.size());
    }
    item.modTime = stmt.integerAt(i++);
    item.accessTime = stmt.integerAt(i++);
    std::string_view extended = stmt.blobAt(i++);
    if (!extended.empty()) item.extendedData = Value::data(extended.data(), extended.size());
    return item;
}

// Gives nothing both for a missing key and for a failed query; only the failure is logged.
std::optional<ZQKVStorageItem> ZQKVStorage::dbGetItemWithKey(const std::string& key, bool excludeInlineData) {
    auto* stmt = dbPrepareStmt(excludeInlineData ? "select key, filename, size, modification_time, last_access_time, "
                                                   "extended_data from manifest where key = ?1;"
                                                 : "select key, filename, size, inline_data, modification_time, "
                                                   "last_access_time, extended_data from manifest where key = ?1;");
    if (!stmt) return std::nullopt;
    int rc = stmt->text(key).step();
    if (rc == SQLITE_ROW) return dbGetItemFromStmt(*stmt, excludeInlineData);
    if (rc != SQLITE_DONE)
        logError("-[ZQKVStorage _dbGetItemWithKey:excludeInlineData:]", __LINE__, "sqlite query error", rc,
                 db_->errorMessage());
    return std::nullopt;
}

// Rows come back in the database's order, not that of `keys`; missing keys are absent and a
// repeated key within a batch gives one row.
std::vector<ZQKVStorageItem> ZQKVStorage::dbGetItemWithKeys(const std::vector<std::string>& keys,
                                                            bool excludeInlineData) {
    std::vector<ZQKVStorageItem> items;
    if (!dbCheck()) return items;
    size_t batch = keysPerStatement(0);
    for (size_t from = 0; from < keys.size(); from += batch) {
        size_t n = std::min(batch, keys.size() - from);
        std::string sql = excludeInlineData ? "select key, filename, size, modification_time, last_access_time, "
                                              "extended_data from manifest where key in ("
                                            : "select key, filename, size, inline_data, modification_time, "
                                              "last_access_time, extended_data from manifest where key in (";
        sql += marks(n) + ");";
        SQLiteStatement stmt = db_->prepare(sql);
        for (size_t i = 0; i < n; ++i) stmt.text(keys[from + i]);
        while (stmt.next()) items.push_back(dbGetItemFromStmt(stmt, excludeInlineData));
        if (stmt.result() != SQLITE_DONE) {
            logError("-[ZQKVStorage _dbGetItemWithKeys:excludeInlineData:]", __LINE__, "sqlite query error",
                     stmt.result(), db_->errorMessage());
            // One failing batch discards the rows already collected, so callers get a complete
            // answer or an empty one.
            return {};
        }
    }
    return items;
}

// A value kept in a file has a null inline column and so gives an empty result here; callers look
// at the filename first where files are possible.
Value ZQKVStorage::dbGetValueWithKey(const std::string& key) {
    auto* stmt = dbPrepareStmt("select inline_data from manifest where key = ?1;");
    if (!stmt) return Value();
    int rc = stmt->text(key).step();
    if (rc == SQLITE_ROW) {
        std::string_view blob = stmt->blobAt(0);
        return blob.empty() ? Value() : Value::data(blob.data(), blob.size());
    }
    if (rc != SQLITE_DONE)
        logError("-[ZQKVStorage _dbGetValueWithKey:]", __LINE__, "sqlite query error", rc, db_->errorMessage());
    return Value();
}

// The empty string covers three cases: no such row, an inline value with a null filename, and a
// failed query.
std::string ZQKVStorage::dbGetFilenameWithKey(const std::string& key) {
    auto* stmt = dbPrepareStmt("select filename from manifest where key = ?1;");
    if (!stmt) return "";
    int rc = stmt->text(key).step();
    if (rc == SQLITE_ROW) return std::string(stmt->textAt(0));
    if (rc != SQLITE_DONE)
        logError("-[ZQKVStorage _dbGetFilenameWithKey:]", __LINE__, "sqlite query error", rc, db_->errorMessage());
    return "";
}

// Inline values have no name and are skipped, so the list can be shorter than `keys` and can't be
// matched to it by position.
std::vector<std::string> ZQKVStorage::dbGetFilenameWithKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> names;
    if (!dbCheck()) return names;
    size_t batch = keysPerStatement(0);
    for (size_t from = 0; from < keys.size(); from += batch) {
        size_t n = std::min(batch, keys.size() - from);
        SQLiteStatement stmt = db_->prepare("select filename from manifest where key in (" + marks(n) + ");");
        for (size_t i = 0; i < n; ++i) stmt.text(keys[from + i]);
        while (stmt.next()) {
            std::string name(stmt.textAt(0));
            if (!name.empty()) names.push_back(std::move(name));
        }
        if (stmt.result() != SQLITE_DONE) {
            logError("-[ZQKVStorage _dbGetFilenameWithKeys:]", __LINE__, "sqlite query error", stmt.result(),
                     db_->errorMessage());
            return {};
        }
    }
    return names;
}

std::vector<std::string> ZQKVStorage::dbGetFilenamesWithSizeLargerThan(int64_t size) {
    std::vector<std::string> names;
    auto* stmt = dbPrepareStmt("select filename from manifest where size > ?1 and filename is not null;");
    if (!stmt) return names;
    stmt->integer(size);
    while (stmt->next()) {
        std::string name(stmt->textAt(0));
        if (!name.empty()) names.push_back(std::move(name));
    }
    if (stmt->result() != SQLITE_DONE) {
        logError("-[ZQKVStorage _dbGetFilenamesWithSizeLargerThan:]", __LINE__, "sqlite query error", stmt->result(),
                 db_->errorMessage());
        return {};
    }
    return names;
}

std::vector<std::string> ZQKVStorage::dbGetFilenamesWithTimeEarlierThan(int64_t time) {
    std::vector<std::string> names;
    auto* stmt = dbPrepareStmt("select filename from manifest where last_access_time < ?1 and filename is not null;");
    if (!stmt) return names;
    stmt->integer(time);
    while (stmt->next()) {
        std::string name(stmt->textAt(0));
        if (!name.empty()) names.push_back(std::move(name));
    }
    if (stmt->result() != SQLITE_DONE) {
        logError("-[ZQKVStorage _dbGetFilenamesWithTimeEarlierThan:]", __LINE__, "sqlite query error", stmt->result(),
                 db_->errorMessage());
        return {};
    }
    return names;
}

// The least recently used rows come first. Key, filename and size are all that trimming needs, so
// the blobs are not read.
std::vector<ZQKVStorageItem> ZQKVStorage::dbGetItemSizeInfoOrderByTimeAscWithLimit(int count) {
    std::vector<ZQKVStorageItem> items;
    auto* stmt = dbPrepareStmt("select key, filename, size from manifest order by last_access_time asc limit ?1;");
    if (!stmt) return items;
    stmt->integer(count);
    while (stmt->next()) {
        // SQLite allows null in a text primary key, and such a row could not be deleted by key
        // afterwards.
        if (stmt->isNull(0)) continue;
        ZQKVStorageItem item;
        item.key = std::string(stmt->textAt(0));
        item.filename = std::string(stmt->textAt(1));
        item.size = stmt->integerAt(2);
        items.push_back(std::move(item));
    }
    if (stmt->result() != SQLITE_DONE) {
        logError("-[ZQKVStorage _dbGetItemSizeInfoOrderByTimeAscWithLimit:]", __LINE__, "sqlite query error",
                 stmt->result(), db_->errorMessage());
        return {};
    }
    return items;
}

// Gives -1 on failure, so callers can tell an error from a count of zero.
int64_t ZQKVStorage::dbGetItemCountWithKey(const std::string& key) {
    auto* stmt = dbPrepareStmt("select count(key) from manifest where key = ?1;");
    if (!stmt) return -1;
    int rc = stmt->text(key).step();
    if (rc != SQLITE_ROW) {
        logError("-[ZQKVStorage _dbGetItemCountWithKey:]", __LINE__, "sqlite query error", rc, db_->errorMessage());
        return -1;
    }
    return stmt->integerAt(0);
}

int64_t ZQKVStorage::dbGetTotalItemSize() {
    auto* stmt = dbPrepareStmt("select sum(size) from manifest;");
    if (!stmt) return -1;
    int rc = stmt->step();
    // An aggregate query yields one row even for an empty table, so anything else is an error.
    if (rc != SQLITE_ROW) {
        logError("-[ZQKVStorage _dbGetTotalItemSize]", __LINE__, "sqlite query error", rc, db_->errorMessage());
        return -1;
    }
    return stmt->integerAt(0);
}

int64_t ZQKVStorage::dbGetTotalItemCount() {
    auto* stmt = dbPrepareStmt("select count(*) from manifest;");
    if (!stmt) return -1;
    int rc = stmt->step();
    if (rc != SQLITE_ROW) {
        logError("-[ZQKVStorage _dbGetTotalItemCount]", __LINE__, "sqlite query error", rc, db_->errorMessage());
        return -1;
    }
    return stmt->integerAt(0);
}

// --- files ---------------------------------------------------------------------------

bool ZQKVStorage::isValidFilename(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
    return !isReservedName(name);
}

// Writes the value under a temporary name; the path of the new file, "" on failure.
std::string ZQKVStorage::fileWriteTemporary(const Value& data) {
    // The temporary file is made in the data folder itself, so the later rename stays on one file
    // system and replaces the name in a single step.
    std::string tmpl = NSString::stringByAppendingPathComponent(dataPath_, std::string(kTemporaryPrefix) + "XXXXXX");
    std::vector<char> tmp(tmpl.begin(), tmpl.end());
    tmp.push_back('\0');
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return "";
    const Bytes& bytes = data.bytes();
    // mkstemp creates the file readable by its owner alone; the mode is widened before the bytes
    // go in.
    bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, bytes.data(), bytes.size());
    // close comes first in the expression so the descriptor is released even after a failed write,
    // and its own error counts, since some write errors show up only then.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(tmp.data());
        return "";
    }
    return tmp.data();
}

// The value's file and its row change together as far as a crash can tell:
// the new file comes in by a rename, the file it replaces waits under its
// backup name until the row is written, and creation puts a backup back when
// the row still describes it (see reconcileFiles).
bool ZQKVStorage::saveFileAndRow(const std::string& key, const Value& value, const std::string& filename,
                                 const Value& extendedData) {
    std::string finalPath = NSString::stringByAppendingPathComponent(dataPath_, filename);
    std::string backupPath = NSString::stringByAppendingPathComponent(dataPath_, backupName(filename));
    // The new bytes are complete on disk before the old file is touched, so a full disk at this
    // point costs nothing.
    std::string tmp = fileWriteTemporary(value);
    if (tmp.empty()) return false;
    // False in the usual case of a first save, when there is no file to set aside; the flag
    // decides below whether there is a backup to restore or delete.
    bool hadOld = ::rename(finalPath.c_str(), backupPath.c_str()) == 0;
    if (::rename(tmp.c_str(), finalPath.c_str()) != 0) {
        ::unlink(tmp.c_str());
        if (hadOld) ::rename(backupPath.c_str(), finalPath.c_str());
        return false;
    }
    // The row was not changed, so it still describes the old value: the new file goes and the old
    // one returns to its name.
    if (!dbSaveWithKey(key, value, filename, extendedData)) {
        ::unlink(finalPath.c_str());
        if (hadOld) ::rename(backupPath.c_str(), finalPath.c_str());
        return false;
    }
    // The backup is dropped only now that the row describes the new file. If a crash comes first,
    // reconcileFiles removes it as a file no row names.
    if (hadOld) ::unlink(backupPath.c_str());
    return true;
}

// The file's bytes; nil when it is missing, unreadable or not the size its row says.
Value ZQKVStorage::fileReadWithName(const std::string& name, int64_t expectedSize) {
    if (!isValidFilename(name)) return Value();
    Value data = NSData_File::dataWithContentsOfFile(NSString::stringByAppendingPathComponent(dataPath_, name));
    if (!data.isData() || static_cast<int64_t>(data.bytes().size()) != expectedSize) return Value();
    return data;
}

// Checks the name again because it may come from a row and not from a caller, and a bad one must
// not delete something outside the data folder.
bool ZQKVStorage::fileDeleteWithName(const std::string& name) {
    if (!isValidFilename(name)) return false;
    return NSFileManager::defaultManager()->removeItemAtPathError(
        NSString::stringByAppendingPathComponent(dataPath_, name));
}

// Renaming the whole folder takes one step however many files it holds; the slow deletion is left
// to the trash queue. The UUID keeps folders trashed at different times apart. The data folder is
// then made anew, as saves expect it to exist.
bool ZQKVStorage::fileMoveAllToTrash() {
    std::string tmp = NSString::stringByAppendingPathComponent(trashPath_, NSUUID::UUID().UUIDString());
    auto fm = NSFileManager::defaultManager();
    if (!fm->moveItemAtPathToPathError(dataPath_, tmp)) return false;
    return fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(dataPath_, true);
}

void ZQKVStorage::fileEmptyTrashInBackground() {
    // The block takes a copy of the path and not the store itself, so it can finish after the
    // store is gone. It lists the folder when it runs, so it also picks up what was trashed after
    // it was queued.
    std::string trash = trashPath_;
    dispatch_async(trashQueue_, [trash] {
        NSFileManager manager;
        Value names = manager.contentsOfDirectoryAtPathError(trash);
        for (const Value& name : names.items())
            manager.removeItemAtPathIfPresent(NSString::stringByAppendingPathComponent(trash, name.str()));
    });
}

// A crash leaves what a write or a removal had half done: a temporary file, a
// file renamed into place before its row was written, a row whose file was
// replaced or removed before the row caught up. Rows and files are made to
// agree again before the store is used.
void ZQKVStorage::reconcileFiles() {
    // A SQLite-only store saves no files, so there is nothing to compare.
    if (type_ == ZQKVStorageTypeSQLite || !dbCheck()) return;
    std::unordered_map<std::string, int64_t> named;
    std::vector<std::string> staleKeys;
    {
        // The query has its own scope, so its statement is gone before the stale rows are deleted
        // from the same table.
        SQLiteStatement stmt = db_->prepare("select key, filename, size from manifest where filename is not null;");
        while (stmt.next()) {
            std::string key(stmt.textAt(0)), name(stmt.textAt(1));
            if (name.empty()) continue;
            int64_t size = stmt.integerAt(2);
            if (!isValidFilename(name)) {
                staleKeys.push_back(key);
                continue;
            }
            std::string path = NSString::stringByAppendingPathComponent(dataPath_, name);
            std::string backup = NSString::stringByAppendingPathComponent(dataPath_, backupName(name));
            std::error_code ec;
            // A missing or unreadable file gives -1, which can't equal a saved size, as those are
            // byte counts.
            auto fileSize = [&](const std::string& p) {
                auto n = std::filesystem::file_size(p, ec);
                return ec ? int64_t(-1) : int64_t(n);
            };
            // A replacement cut short before its row: the row still describes the backup.
            if (fileSize(path) != size && fileSize(backup) == size) ::rename(backup.c_str(), path.c_str());
            // Tested again because the rename above may have put the right file in place. If the
            // row says 500 bytes, the file has 700 and the backup 500, the backup takes over the
            // name and the row is kept; without a fitting backup the row is stale.
            if (fileSize(path) == size) named[name] = size;
            else staleKeys.push_back(key);
        }
    }
    if (!staleKeys.empty()) dbDeleteItemWithKeys(staleKeys);
    auto fm = NSFileManager::defaultManager();
    Value names = fm->contentsOfDirectoryAtPathError(dataPath_);
    // What no kept row names is removed: leftover temporary files, backups no longer needed, and
    // files whose row was never written or has just been dropped.
    for (const Value& name : names.items())
        if (!named.count(name.str()))
            fm->removeItemAtPathIfPresent(NSString::stringByAppendingPathComponent(dataPath_, name.str()));
}

// Expects the database to be closed, as both callers see to. Afterwards there is no database file
// and the data folder is empty, so dbOpen and dbInitialize must follow.
void ZQKVStorage::reset() {
    auto fm = NSFileManager::defaultManager();
    // The log and shared-memory files go together with the database; an old log left beside a new
    // database file could damage it.
    for (const char* name : {kDBFileName, kDBShmFileName, kDBWalFileName})
        fm->removeItemAtPathIfPresent(NSString::stringByAppendingPathComponent(path_, name));
    fileMoveAllToTrash();
    fileEmptyTrashInBackground();
}

// --- saving --------------------------------------------------------------------------

bool ZQKVStorage::saveItem(const ZQKVStorageItem& item) {
    return saveItemWithKeyValueFilenameExtendedData(item.key, item.value, item.filename, item.extendedData);
}

bool ZQKVStorage::saveItemWithKeyValue(const std::string& key, const Value& value) {
    return saveItemWithKeyValueFilenameExtendedData(key, value, "", Value());
}

// The store's type and the filename choose the place: SQLite keeps the value inline and ignores
// the name, File requires a name, and Mixed uses a file when a name is given and the row when it
// is empty. Empty keys and empty values are refused.
bool ZQKVStorage::saveItemWithKeyValueFilenameExtendedData(const std::string& key, const Value& value,
                                                           const std::string& filename, const Value& extendedData) {
    if (key.empty() || !value.isData() || value.bytes().empty()) return false;
    if (type_ == ZQKVStorageTypeFile && filename.empty()) return false;
    if (!filename.empty() && type_ != ZQKVStorageTypeSQLite) {
        if (!isValidFilename(filename)) {
            if (errorLogsEnabled_) NSLog("ZQKVStorage refused the file name [%@] of key [%@].", filename, key);
            return false;
        }
        // Read before saving, because the new row overwrites the old name. For a key moving from
        // "f1" to "f2", "f2" is written, the row is changed and "f1" is deleted; when the name
        // stays the same, that file is the new value and must be kept.
        std::string old = dbGetFilenameWithKey(key);
        if (!saveFileAndRow(key, value, filename, extendedData)) return false;
        // A value that moved to another file name leaves no orphan behind.
        if (!old.empty() && old != filename) fileDeleteWithName(old);
        return true;
    }
    // In a Mixed store the key may have had a file until now; the value moves into the row and
    // that file is no longer needed.
    std::string old = type_ != ZQKVStorageTypeSQLite ? dbGetFilenameWithKey(key) : "";
    // The row first: a crash then leaves an orphan file, never a row without its file.
    if (!dbSaveWithKey(key, value, "", extendedData)) return false;
    if (!old.empty()) fileDeleteWithName(old);
    return true;
}

// --- removing ------------------------------------------------------------------------

bool ZQKVStorage::removeItemForKey(const std::string& key) {
    if (key.empty()) return false;
    if (type_ != ZQKVStorageTypeSQLite) {
        std::string name = dbGetFilenameWithKey(key);
        if (!name.empty()) fileDeleteWithName(name);
    }
    return dbDeleteItemWithKey(key);
}

bool ZQKVStorage::removeItemForKeys(const std::vector<std::string>& keys) {
    if (keys.empty()) return false;
    if (type_ != ZQKVStorageTypeSQLite)
        for (const auto& name : dbGetFilenameWithKeys(keys)) fileDeleteWithName(name);
    return dbDeleteItemWithKeys(keys);
}

// INT_MAX stands for "no limit" and changes nothing, while zero or less empties the store through
// the faster removeAllItems. An item of exactly `size` bytes stays.
bool ZQKVStorage::removeItemsLargerThanSize(int64_t size) {
    if (size == INT_MAX) return true;
    if (size <= 0) return removeAllItems();
    if (type_ != ZQKVStorageTypeSQLite)
        for (const auto& name : dbGetFilenamesWithSizeLargerThan(size)) fileDeleteWithName(name);
    if (!dbDeleteItemsWithSizeLargerThan(size)) return false;
    dbCheckpoint();
    return true;
}

// The special values are the other way round from the size limit: zero or less removes nothing,
// and INT_MAX, later than any entry, removes everything.
bool ZQKVStorage::removeItemsEarlierThanTime(int64_t time) {
    if (time <= 0) return true;
    if (time == INT_MAX) return removeAllItems();
    if (type_ != ZQKVStorageTypeSQLite)
        for (const auto& name : dbGetFilenamesWithTimeEarlierThan(time)) fileDeleteWithName(name);
    if (!dbDeleteItemsWithTimeEarlierThan(time)) return false;
    dbCheckpoint();
    return true;
}

// Deletes the least recently used items until the total is within the limit, which is a sum of
// bytes or a number of items. With 20 items and a count limit of 3, a first batch removes 16, and
// the next batch removes one more and stops at 3.
bool ZQKVStorage::removeItemsToFit(int64_t limit, bool bySize) {
    if (limit == INT_MAX) return true;
    if (limit <= 0) return removeAllItems();
    int64_t total = bySize ? dbGetTotalItemSize() : dbGetTotalItemCount();
    if (total < 0) return false;
    if (total <= limit) return true;
    // Starts false so that an empty or failed first batch ends the loop and is reported as a
    // failure, since the total was still over the limit.
    bool suc = false;
    std::vector<ZQKVStorageItem> items;
    do {
        items = dbGetItemSizeInfoOrderByTimeAscWithLimit(16);
        for (const auto& item : items) {
            // Checked before each item so that no more is deleted than needed: with a total of
            // 100, a limit of 70 and two oldest items of 20 bytes, it goes to 80, then 60, and
            // stops.
            if (total <= limit) break;
            if (!item.filename.empty()) fileDeleteWithName(item.filename);
            suc = dbDeleteItemWithKey(item.key);
            // The running total is adjusted by the recorded size, which avoids summing the table
            // again after every deletion.
            total -= bySize ? item.size : 1;
            if (!suc) break;
        }
    } while (total > limit && !items.empty() && suc);
    if (suc) dbCheckpoint();
    return suc;
}

bool ZQKVStorage::removeItemsToFitSize(int64_t maxSize) { return removeItemsToFit(maxSize, true); }

bool ZQKVStorage::removeItemsToFitCount(int64_t maxCount) { return removeItemsToFit(maxCount, false); }

// Discards the database file and moves the data folder aside instead of deleting row by row. The
// connection must be closed before its files are removed, and dbOpen is called directly so the
// retry limits don't apply.
bool ZQKVStorage::removeAllItems() {
    if (!dbClose()) return false;
    reset();
    if (!dbOpen()) return false;
    if (!dbInitialize()) return false;
    return true;
}

// Deletes in batches of 32 on the calling thread and reports after each: 70 items give 32, 64 and
// 70 of 70. The flag passed to `end` means an error, not success.
void ZQKVStorage::removeAllItemsWithProgressBlockEndBlock(const std::function<void(int64_t, int64_t)>& progress,
                                                          const std::function<void(bool)>& end) {
    int64_t total = dbGetTotalItemCount();
    if (total <= 0) {
        // A count of zero means there was nothing to do and gives false, no error; -1 means the
        // count failed and gives true. `progress` is not called in either case.
        if (end) end(total < 0);
        return;
    }
    int64_t left = total;
    constexpr int kPerCount = 32;
    bool suc = false;
    std::vector<ZQKVStorageItem> items;
    do {
        items = dbGetItemSizeInfoOrderByTimeAscWithLimit(kPerCount);
        for (const auto& item : items) {
            if (left > 0) {
                if (!item.filename.empty()) fileDeleteWithName(item.filename);
                suc = dbDeleteItemWithKey(item.key);
                --left;
            } else {
                break;
            }
            if (!suc) break;
        }
        if (progress) progress(total - left, total);
    } while (left > 0 && !items.empty() && suc);
    if (suc) dbCheckpoint();
    if (end) end(!suc);
}

// --- reading -------------------------------------------------------------------------

std::optional<ZQKVStorageItem> ZQKVStorage::getItemForKey(const std::string& key) {
    if (key.empty()) return std::nullopt;
    auto item = dbGetItemWithKey(key, false);
    if (!item) return std::nullopt;
    // The item was read before this update, so the access time it carries is that of the previous
    // use.
    dbUpdateAccessTimeWithKey(key);
    if (!item->filename.empty()) {
        item->value = fileReadWithName(item->filename, item->size);
        if (!item->value.isData()) {
            // Gone or damaged behind the store's back: the index heals.
            fileDeleteWithName(item->filename);
            dbDeleteItemWithKey(key);
            return std::nullopt;
        }
    }
    return item;
}

// Gives the row without its value and leaves the access time alone, so looking at an item this way
// does not protect it from eviction.
std::optional<ZQKVStorageItem> ZQKVStorage::getItemInfoForKey(const std::string& key) {
    if (key.empty()) return std::nullopt;
    return dbGetItemWithKey(key, true);
}

Value ZQKVStorage::getItemValueForKey(const std::string& key) {
    if (key.empty()) return Value();
    Value value;
    auto readFile = [&](const std::string& name) {
        // The row supplies the length the file must have. If the file is missing or its length
        // differs, both file and row are removed, so the next lookup is a plain miss.
        auto info = dbGetItemWithKey(key, true);
        value = info ? fileReadWithName(name, info->size) : Value();
        if (!value.isData()) {
            fileDeleteWithName(name);
            dbDeleteItemWithKey(key);
            value = Value();
        }
    };
    switch (type_) {
        case ZQKVStorageTypeFile: {
            std::string name = dbGetFilenameWithKey(key);
            if (!name.empty()) readFile(name);
            break;
        }
        case ZQKVStorageTypeSQLite: value = dbGetValueWithKey(key); break;
        case ZQKVStorageTypeMixed: {
            // The filename decides where a Mixed value is: a name means a file, an empty name
            // means the bytes are in the row.
            std::string name = dbGetFilenameWithKey(key);
            if (!name.empty()) readFile(name);
            else value = dbGetValueWithKey(key);
            break;
        }
    }
    // Only a successful read counts as use; a miss has no row left to stamp.
    if (value.isData()) dbUpdateAccessTimeWithKey(key);
    return value;
}

// Fills in the values kept in files and drops the items whose file is missing or has the wrong
// length, together with their rows. Items stored inline pass through unchanged, and the order is
// kept.
void ZQKVStorage::readFilesOf(std::vector<ZQKVStorageItem>& items) {
    if (type_ == ZQKVStorageTypeSQLite) return;
    std::vector<ZQKVStorageItem> kept;
    kept.reserve(items.size());
    for (auto& item : items) {
        if (!item.filename.empty()) {
            item.value = fileReadWithName(item.filename, item.size);
            if (!item.value.isData()) {
                fileDeleteWithName(item.filename);
                dbDeleteItemWithKey(item.key);
                continue;
            }
        }
        kept.push_back(std::move(item));
    }
    items = std::move(kept);
}

std::vector<ZQKVStorageItem> ZQKVStorage::getItemForKeys(const std::vector<std::string>& keys) {
    if (keys.empty()) return {};
    auto items = dbGetItemWithKeys(keys, false);
    readFilesOf(items);
    // Passes all requested keys, which is harmless: missing ones, and those just dropped by
    // readFilesOf, match no row.
    if (!items.empty()) dbUpdateAccessTimeWithKeys(keys);
    return items;
}

std::vector<ZQKVStorageItem> ZQKVStorage::getItemInfoForKeys(const std::vector<std::string>& keys) {
    if (keys.empty()) return {};
    return dbGetItemWithKeys(keys, true);
}

// Builds a dictionary from key to value holding just the keys that were found; if there are none,
// the result is empty and not an empty dictionary.
Value ZQKVStorage::getItemValueForKeys(const std::vector<std::string>& keys) {
    auto items = getItemForKeys(keys);
    Value dict = Value::mutableDictionary();
    for (auto& item : items)
        if (!item.key.empty() && item.value.isData()) dict.set(Value(item.key), item.value);
    return dict.count() ? dict.copy() : Value();
}

bool ZQKVStorage::itemExistsForKey(const std::string& key) {
    if (key.empty()) return false;
    // A failed query gives -1 and is therefore reported as absent. The check looks at the row
    // alone and does not open the file.
    return dbGetItemCountWithKey(key) > 0;
}

int64_t ZQKVStorage::getItemsCount() { return dbGetTotalItemCount(); }

int64_t ZQKVStorage::getItemsSize() { return dbGetTotalItemSize(); }
