#include "platform/security/SecItem.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/runtime/Log.h"

namespace {

// --- parsing the dictionaries ---------------------------------------------

enum class Use { Add, Search, UpdateQuery, UpdateAttributes, Delete };

// Attributes held as bytes (text or data), with their column.
struct ByteAttribute {
    const char* key;
    const char* column;
};
constexpr ByteAttribute kByteAttributes[] = {
    {kSecAttrService, "svce"}, {kSecAttrAccount, "acct"}, {kSecAttrAccessGroup, "agrp"},
    {kSecAttrGeneric, "gena"}, {kSecAttrLabel, "labl"},   {kSecAttrDescription, "dscr"},
};

constexpr std::string_view kAccessibleClasses[] = {
    kSecAttrAccessibleWhenUnlocked,
    kSecAttrAccessibleAfterFirstUnlock,
    kSecAttrAccessibleAlways,
    kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
    kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly,
    kSecAttrAccessibleAlwaysThisDeviceOnly,
    kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly,
};

bool lockedAway(std::string_view accessible) {
    return accessible == kSecAttrAccessibleWhenUnlocked || accessible == kSecAttrAccessibleWhenUnlockedThisDeviceOnly ||
           accessible == kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly;
}

struct Request {
    bool hasClass = false;
    std::vector<std::pair<const char*, Value>> bytes;  // column, string or data value
    std::optional<std::string> accessible;
    std::optional<double> created;
    std::optional<double> modified;
    std::optional<Value> data;
    bool returnData = false;
    bool returnAttributes = false;
    bool limitGiven = false;
    bool limitMany = false;  // the result is an array
    int64_t limit = 1;       // -1: all

    const Value* byteValue(const char* column) const {
        for (const auto& [c, v] : bytes) {
            if (std::strcmp(c, column) == 0) return &v;
        }
        return nullptr;
    }
};

const ByteAttribute* byteAttribute(std::string_view key) {
    for (const auto& a : kByteAttributes) {
        if (key == a.key) return &a;
    }
    return nullptr;
}

OSStatus parseLimit(const Value& v, Request& out) {
    out.limitGiven = true;
    if (v.isString() && v.str() == kSecMatchLimitOne) {
        out.limit = 1;
    } else if (v.isString() && v.str() == kSecMatchLimitAll) {
        out.limit = -1;
        out.limitMany = true;
    } else if (v.isNumber() && v.integerValue() >= 1) {
        out.limit = v.integerValue();
        out.limitMany = true;
    } else {
        return errSecParam;
    }
    return errSecSuccess;
}

OSStatus parseEntry(const std::string& key, const Value& v, Use use, Request& out) {
    const bool matching = use == Use::Search || use == Use::UpdateQuery || use == Use::Delete;
    if (key == kSecClass) {
        if (!v.isString() || v.str() != kSecClassGenericPassword) return errSecParam;
        out.hasClass = true;
    } else if (const ByteAttribute* a = byteAttribute(key)) {
        if (!v.isString() && !v.isData()) return errSecParam;
        out.bytes.emplace_back(a->column, v);
    } else if (key == kSecAttrAccessible) {
        if (!v.isString()) return errSecParam;
        bool known = false;
        for (auto c : kAccessibleClasses) known |= c == v.str();
        if (!known) return errSecParam;
        out.accessible = v.str();
    } else if (key == kSecAttrCreationDate || key == kSecAttrModificationDate) {
        if (!v.isDate()) return errSecParam;
        // The keychain keeps the dates itself; they only narrow a search.
        if (matching) {
            (key == kSecAttrCreationDate ? out.created : out.modified) = v.timeIntervalSince1970();
        }
    } else if (key == kSecValueData) {
        if (!v.isData()) return errSecParam;
        out.data = v;
    } else if (key == kSecReturnData || key == kSecReturnAttributes) {
        if (use == Use::UpdateQuery || use == Use::UpdateAttributes) return errSecParam;
        (key == kSecReturnData ? out.returnData : out.returnAttributes) = v.boolValue();
    } else if (key == kSecMatchLimit) {
        if (use != Use::Search && use != Use::Delete) return errSecParam;
        OSStatus st = parseLimit(v, out);
        if (st != errSecSuccess) return st;
        // A delete removes every match; a smaller limit cannot be honoured.
        if (use == Use::Delete && out.limit != -1) return errSecParam;
    } else {
        return errSecParam;
    }
    return errSecSuccess;
}

OSStatus parse(const Value& dict, Use use, Request& out) {
    if (!dict.isDictionary()) return errSecParam;
    for (const auto& [k, v] : dict.entries()) {
        if (!k.isString()) return errSecParam;
        OSStatus st = parseEntry(k.str(), v, use, out);
        if (st != errSecSuccess) return st;
    }
    if (use != Use::UpdateAttributes && !out.hasClass) return errSecParam;
    if (use == Use::UpdateAttributes && dict.count() == 0) return errSecParam;
    return errSecSuccess;
}

std::string_view bytesOf(const Value& v) {
    if (v.isString()) return v.str();
    const Bytes& b = v.bytes();
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// --- SQLite helpers ---------------------------------------------------------

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        ok_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) == SQLITE_OK;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return ok_; }
    sqlite3_stmt* get() { return stmt_; }

    // Binds a string as text and data as a blob, keeping its kind.
    void bindValue(const Value& v) {
        if (v.isString()) {
            sqlite3_bind_text(stmt_, ++index_, v.str().data(), static_cast<int>(v.str().size()), SQLITE_TRANSIENT);
        } else {
            bindBlob(bytesOf(v));
        }
    }
    void bindBlob(std::string_view b) {
        // A zero-length blob must not turn into NULL.
        if (b.empty()) {
            sqlite3_bind_zeroblob(stmt_, ++index_, 0);
        } else {
            sqlite3_bind_blob(stmt_, ++index_, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        }
    }
    void bindText(std::string_view t) {
        sqlite3_bind_text(stmt_, ++index_, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
    void bindDouble(double d) { sqlite3_bind_double(stmt_, ++index_, d); }
    void bindInt(int64_t i) { sqlite3_bind_int64(stmt_, ++index_, i); }
    void bindNull() { sqlite3_bind_null(stmt_, ++index_); }

    int step() { return sqlite3_step(stmt_); }

    // A text or blob column in its stored kind; nil for NULL.
    Value column(int i) {
        switch (sqlite3_column_type(stmt_, i)) {
            case SQLITE_TEXT:
                return Value::string(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i)),
                                                 static_cast<size_t>(sqlite3_column_bytes(stmt_, i))));
            case SQLITE_BLOB: {
                const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, i));
                const int n = sqlite3_column_bytes(stmt_, i);
                return Value::data(p ? Bytes(p, p + n) : Bytes{});
            }
            default: return Value();
        }
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
    int index_ = 0;
};

struct Row {
    int64_t id = 0;
    Value attributes[std::size(kByteAttributes)];
    std::string accessible;
    Value data;  // nil when the item has none
    double created = 0;
    double modified = 0;
};

constexpr char kRowColumns[] = "rowid, svce, acct, agrp, gena, labl, dscr, pdmn, data, cdat, mdat";

Row readRow(Statement& s) {
    Row r;
    r.id = sqlite3_column_int64(s.get(), 0);
    for (size_t i = 0; i < std::size(kByteAttributes); ++i) {
        r.attributes[i] = s.column(static_cast<int>(i) + 1);
    }
    r.accessible = s.column(7).str();
    r.data = s.column(8);
    r.created = sqlite3_column_double(s.get(), 9);
    r.modified = sqlite3_column_double(s.get(), 10);
    return r;
}

// The WHERE clause of a search, and its bindings in the same order.
std::string whereClause(const Request& q) {
    std::string sql = " WHERE 1";
    for (const auto& [column, v] : q.bytes) {
        sql += std::string(" AND CAST(") + column + " AS BLOB) = ?";
    }
    if (q.accessible) sql += " AND pdmn = ?";
    if (q.created) sql += " AND cdat = ?";
    if (q.modified) sql += " AND mdat = ?";
    if (q.data) sql += " AND CAST(data AS BLOB) = ?";
    return sql;
}

void bindWhere(Statement& s, const Request& q) {
    for (const auto& [column, v] : q.bytes) s.bindBlob(bytesOf(v));
    if (q.accessible) s.bindText(*q.accessible);
    if (q.created) s.bindDouble(*q.created);
    if (q.modified) s.bindDouble(*q.modified);
    if (q.data) s.bindBlob(bytesOf(*q.data));
}

Value shapeRow(const Row& r, bool wantData, bool wantAttributes) {
    const Value data = r.data.isData() ? r.data : Value::data(Bytes{});
    if (!wantAttributes) return data;
    Value d = Value::mutableDictionary();
    d.set(kSecClass, kSecClassGenericPassword);
    for (size_t i = 0; i < std::size(kByteAttributes); ++i) {
        if (r.attributes[i]) d.set(kByteAttributes[i].key, r.attributes[i]);
    }
    d.set(kSecAttrAccessible, r.accessible);
    d.set(kSecAttrCreationDate, Value::date(r.created));
    d.set(kSecAttrModificationDate, Value::date(r.modified));
    if (wantData) d.set(kSecValueData, data);
    return d.copy();
}

// --- the store --------------------------------------------------------------

bool makeFolders(const std::string& path) {
    for (size_t pos = 1; pos != std::string::npos; ++pos) {
        pos = path.find('/', pos);
        const std::string part = path.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (pos == std::string::npos) break;
    }
    return true;
}

class Keychain {
public:
    static Keychain& shared() {
        static Keychain* instance = new Keychain();  // lives to the end of the process
        return *instance;
    }

    std::mutex mutex;
    std::string overridePath;
    std::string defaultGroup;
    bool deviceLocked = false;
    OSStatus forcedStatus = errSecSuccess;

    std::string currentPath() const { return overridePath.empty() ? DeviceFolder::keychainPath() : overridePath; }

    // The connection for the current path (opened when needed), or nullptr.
    sqlite3* connection() {
        const std::string path = currentPath();
        if (db_ && path == openPath_) return db_;
        close();
        if (!prepareFile(path)) return nullptr;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
            sqlite3_busy_timeout(db, 5000) != SQLITE_OK || !createSchema(db)) {
            LogWrite("keychain: cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
            sqlite3_close(db);
            return nullptr;
        }
        db_ = db;
        openPath_ = path;
        return db_;
    }

    void close() {
        sqlite3_close(db_);
        db_ = nullptr;
        openPath_.clear();
    }

private:
    static bool prepareFile(const std::string& path) {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) {
            LogWrite("keychain: cannot create the folder of " + path);
            return false;
        }
        // Created here rather than by SQLite so that it is never readable by others;
        // SQLite gives its journal the same mode.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            LogWrite("keychain: cannot open " + path + ": " + std::strerror(errno));
            return false;
        }
        fchmod(fd, 0600);
        ::close(fd);
        return true;
    }

    static bool createSchema(sqlite3* db) {
        static const char kSchema[] =
            "CREATE TABLE IF NOT EXISTS genp ("
            " rowid INTEGER PRIMARY KEY,"
            " svce NOT NULL, acct NOT NULL, agrp, gena, labl, dscr,"
            " pdmn TEXT NOT NULL, data, cdat REAL NOT NULL, mdat REAL NOT NULL)";
        return sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    sqlite3* db_ = nullptr;
    std::string openPath_;
};

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) { ok_ = exec(db, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (ok_ && !done_) exec(db_, "ROLLBACK");
    }
    bool ok() const { return ok_; }
    bool commit() {
        done_ = true;
        return exec(db_, "COMMIT");
    }

private:
    sqlite3* db_;
    bool ok_ = false;
    bool done_ = false;
};

// Rows matching q (all of them when limit is -1), oldest first.
std::optional<std::vector<Row>> findRows(sqlite3* db, const Request& q, int64_t limit) {
    std::string sql = std::string("SELECT ") + kRowColumns + " FROM genp" + whereClause(q) + " ORDER BY rowid";
    if (limit > 0) sql += " LIMIT " + std::to_string(limit);
    Statement s(db, sql);
    if (!s.ok()) return std::nullopt;
    bindWhere(s, q);
    std::vector<Row> rows;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) rows.push_back(readRow(s));
    if (rc != SQLITE_DONE) return std::nullopt;
    return rows;
}

bool anyLockedAway(const std::vector<Row>& rows, bool deviceLocked) {
    if (!deviceLocked) return false;
    for (const auto& r : rows) {
        if (lockedAway(r.accessible)) return true;
    }
    return false;
}

bool identityTaken(sqlite3* db, const Value& service, const Value& account, const Value* group) {
    Statement s(db,
                "SELECT 1 FROM genp WHERE CAST(svce AS BLOB) = ? AND CAST(acct AS BLOB) = ?"
                " AND CAST(agrp AS BLOB) IS ? LIMIT 1");
    s.bindBlob(bytesOf(service));
    s.bindBlob(bytesOf(account));
    group ? s.bindBlob(bytesOf(*group)) : s.bindNull();
    return s.ok() && s.step() == SQLITE_ROW;
}

bool anyIdentityShared(sqlite3* db) {
    Statement s(db,
                "SELECT 1 FROM genp GROUP BY CAST(svce AS BLOB), CAST(acct AS BLOB),"
                " CAST(agrp AS BLOB) HAVING count(*) > 1 LIMIT 1");
    return !s.ok() || s.step() == SQLITE_ROW;
}

Value resultFor(const std::vector<Row>& rows, const Request& q) {
    if (!q.returnData && !q.returnAttributes) return Value();
    if (!q.limitMany) return shapeRow(rows.front(), q.returnData, q.returnAttributes);
    std::vector<Value> items;
    items.reserve(rows.size());
    for (const auto& r : rows) items.push_back(shapeRow(r, q.returnData, q.returnAttributes));
    return Value::array(std::move(items));
}

}  // namespace

OSStatus SecItemAdd(const Value& attributes, Value* result) {
    if (result) *result = Value();
    Request q;
    OSStatus st = parse(attributes, Use::Add, q);
    if (st != errSecSuccess) return st;
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    if (kc.forcedStatus != errSecSuccess) return kc.forcedStatus;
    const std::string accessible = q.accessible.value_or(kSecAttrAccessibleWhenUnlocked);
    if (kc.deviceLocked && lockedAway(accessible)) return errSecInteractionNotAllowed;
    sqlite3* db = kc.connection();
    if (!db) return errSecNotAvailable;

    const Value* service = q.byteValue("svce");
    const Value* account = q.byteValue("acct");
    const Value* group = q.byteValue("agrp");
    const Value emptyText = Value::string("");
    const Value defaultGroup = Value::string(kc.defaultGroup);
    if (!group && !kc.defaultGroup.empty()) group = &defaultGroup;

    Transaction tx(db);
    if (!tx.ok()) return errSecNotAvailable;
    if (identityTaken(db, service ? *service : emptyText, account ? *account : emptyText, group)) {
        return errSecDuplicateItem;
    }
    Statement s(db,
                "INSERT INTO genp (svce, acct, agrp, gena, labl, dscr, pdmn, data, cdat, mdat)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!s.ok()) return errSecNotAvailable;
    for (const auto& a : kByteAttributes) {
        const Value* v = std::strcmp(a.column, "agrp") == 0 ? group : q.byteValue(a.column);
        const bool required = std::strcmp(a.column, "svce") == 0 || std::strcmp(a.column, "acct") == 0;
        if (v) {
            s.bindValue(*v);
        } else if (required) {
            s.bindText("");
        } else {
            s.bindNull();
        }
    }
    s.bindText(accessible);
    q.data ? s.bindBlob(bytesOf(*q.data)) : s.bindNull();
    const double now = PlatformClock::now();
    s.bindDouble(now);
    s.bindDouble(now);
    if (s.step() != SQLITE_DONE) return errSecNotAvailable;
    const int64_t id = sqlite3_last_insert_rowid(db);
    if (!tx.commit()) return errSecNotAvailable;

    if (result && (q.returnData || q.returnAttributes)) {
        Statement r(db, std::string("SELECT ") + kRowColumns + " FROM genp WHERE rowid = ?");
        r.bindInt(id);
        if (r.ok() && r.step() == SQLITE_ROW) *result = resultFor({readRow(r)}, q);
    }
    return errSecSuccess;
}

OSStatus SecItemCopyMatching(const Value& query, Value* result) {
    if (result) *result = Value();
    Request q;
    OSStatus st = parse(query, Use::Search, q);
    if (st != errSecSuccess) return st;
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    if (kc.forcedStatus != errSecSuccess) return kc.forcedStatus;
    sqlite3* db = kc.connection();
    if (!db) return errSecNotAvailable;
    auto rows = findRows(db, q, q.limit);
    if (!rows) return errSecNotAvailable;
    if (rows->empty()) return errSecItemNotFound;
    if (anyLockedAway(*rows, kc.deviceLocked)) return errSecInteractionNotAllowed;
    if (result) *result = resultFor(*rows, q);
    return errSecSuccess;
}

OSStatus SecItemUpdate(const Value& query, const Value& attributesToUpdate) {
    Request q;
    Request change;
    OSStatus st = parse(query, Use::UpdateQuery, q);
    if (st == errSecSuccess) st = parse(attributesToUpdate, Use::UpdateAttributes, change);
    if (st != errSecSuccess) return st;
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    if (kc.forcedStatus != errSecSuccess) return kc.forcedStatus;
    if (kc.deviceLocked && change.accessible && lockedAway(*change.accessible)) {
        return errSecInteractionNotAllowed;
    }
    sqlite3* db = kc.connection();
    if (!db) return errSecNotAvailable;

    Transaction tx(db);
    if (!tx.ok()) return errSecNotAvailable;
    auto rows = findRows(db, q, -1);
    if (!rows) return errSecNotAvailable;
    if (rows->empty()) return errSecItemNotFound;
    if (anyLockedAway(*rows, kc.deviceLocked)) return errSecInteractionNotAllowed;

    std::string sql = "UPDATE genp SET mdat = ?";
    for (const auto& [column, v] : change.bytes) sql += std::string(", ") + column + " = ?";
    if (change.accessible) sql += ", pdmn = ?";
    if (change.data) sql += ", data = ?";
    sql += " WHERE rowid = ?";
    const double now = PlatformClock::now();
    for (const auto& row : *rows) {
        Statement s(db, sql);
        if (!s.ok()) return errSecNotAvailable;
        s.bindDouble(now);
        for (const auto& [column, v] : change.bytes) s.bindValue(v);
        if (change.accessible) s.bindText(*change.accessible);
        if (change.data) s.bindBlob(bytesOf(*change.data));
        s.bindInt(row.id);
        if (s.step() != SQLITE_DONE) return errSecNotAvailable;
    }
    if (anyIdentityShared(db)) return errSecDuplicateItem;  // the transaction rolls back
    return tx.commit() ? errSecSuccess : errSecNotAvailable;
}

OSStatus SecItemDelete(const Value& query) {
    Request q;
    OSStatus st = parse(query, Use::Delete, q);
    if (st != errSecSuccess) return st;
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    if (kc.forcedStatus != errSecSuccess) return kc.forcedStatus;
    sqlite3* db = kc.connection();
    if (!db) return errSecNotAvailable;

    Transaction tx(db);
    if (!tx.ok()) return errSecNotAvailable;
    auto rows = findRows(db, q, -1);
    if (!rows) return errSecNotAvailable;
    if (rows->empty()) return errSecItemNotFound;
    if (anyLockedAway(*rows, kc.deviceLocked)) return errSecInteractionNotAllowed;
    for (const auto& row : *rows) {
        Statement s(db, "DELETE FROM genp WHERE rowid = ?");
        s.bindInt(row.id);
        if (!s.ok() || s.step() != SQLITE_DONE) return errSecNotAvailable;
    }
    return tx.commit() ? errSecSuccess : errSecNotAvailable;
}

void SecKeychainSetDatabasePath(const std::string& path) {
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    kc.overridePath = path;
    kc.close();
}

std::string SecKeychainDatabasePath() {
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    return kc.currentPath();
}

void SecKeychainClose() {
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    kc.close();
}

void SecKeychainSetDefaultAccessGroup(const std::string& group) {
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    kc.defaultGroup = group;
}

void SecKeychainSetDeviceLocked(bool locked) {
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    kc.deviceLocked = locked;
}

void SecKeychainSetForcedStatus(OSStatus status) {
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    kc.forcedStatus = status;
}
