/*
 * Turns the dictionaries of each keychain call into a Request and runs it as SQL on one SQLite
 * table. The four item calls share an order: parse, take the keychain's mutex, return a forced
 * status if one is set, get the connection, then touch rows. Search, update and delete pick their
 * rows through findRows and test them against the simulated device lock before answering or
 * writing. The calls that write do so inside one transaction, so an early return leaves the table
 * as it was. The control calls change the same shared Keychain under the same mutex.
 */
#include "platform/security/SecItem.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/SQLiteDatabase.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

// --- parsing the dictionaries ---------------------------------------------

enum class Use { Add, Search, UpdateQuery, UpdateAttributes, Delete };

// Attributes held as bytes (text or data), with their column.
struct ByteAttribute {
    // Key and column are kept apart because they can differ: the description is "desc" in a
    // dictionary but "dscr" in the table.
    const char* key;
    const char* column;
};
// The order matters. readRow and shapeRow pair these entries with columns by position, and
// SecItemAdd binds its values in this order, so a new or moved entry needs the same change in
// kRowColumns and in the INSERT's column list.
constexpr ByteAttribute kByteAttributes[] = {
    {kSecAttrService, "svce"}, {kSecAttrAccount, "acct"}, {kSecAttrAccessGroup, "agrp"},
    {kSecAttrGeneric, "gena"}, {kSecAttrLabel, "labl"},   {kSecAttrDescription, "dscr"},
};

// parseEntry refuses an accessibility value that is not listed here. A class added to this list
// must also be considered in lockedAway, which otherwise treats it as usable on a locked device.
constexpr std::string_view kAccessibleClasses[] = {
    kSecAttrAccessibleWhenUnlocked,
    kSecAttrAccessibleAfterFirstUnlock,
    kSecAttrAccessibleAlways,
    kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
    kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly,
    kSecAttrAccessibleAlwaysThisDeviceOnly,
    kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly,
};

// Tells whether a class is out of reach while the device is locked. The classes "ck" and "dk" and
// their forms "cku" and "dku" are not, so their items stay usable.
bool lockedAway(std::string_view accessible) {
    return accessible == kSecAttrAccessibleWhenUnlocked || accessible == kSecAttrAccessibleWhenUnlockedThisDeviceOnly ||
           accessible == kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly;
}

// One parsed dictionary, serving as a query or as the changes of an update. An empty optional, or
// a column missing from bytes, means the caller did not name that attribute: it then neither
// narrows a search nor changes a column.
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

    // Compares the text of the names, since equal string literals need not share an address. A
    // null result means the attribute was not named, which differs from one given as an empty
    // string. The pointer stays valid while bytes is unchanged.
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

// A number gives an array even when it is 1, whereas m_LimitOne gives the bare item. So 2 sets
// limit to 2 and limitMany to true, and 0 or a negative number is refused.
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

// Checks one key and its value and records it in out. What is allowed depends on use, and a key
// that no branch knows is an error, so a misspelt attribute cannot silently widen a search or a
// delete.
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
        // The kind is checked for every use, even where the date is then dropped. That lets a
        // dictionary returned by a search be passed back as the changes of an update.
        if (!v.isDate()) return errSecParam;
        // The keychain keeps the dates itself; they only narrow a search.
        if (matching) {
            (key == kSecAttrCreationDate ? out.created : out.modified) = v.timeIntervalSince1970();
        }
    } else if (key == kSecValueData) {
        if (!v.isData()) return errSecParam;
        out.data = v;
    } else if (key == kSecReturnData || key == kSecReturnAttributes) {
        // The presence of the key is enough to refuse it in an update; its value is not looked at.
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

// Stops at the first bad entry and may leave out partly filled, so callers use it only after
// errSecSuccess. They parse before taking the mutex, so a malformed request gives errSecParam even
// while a forced status is set.
OSStatus parse(const Value& dict, Use use, Request& out) {
    if (!dict.isDictionary()) return errSecParam;
    for (const auto& [k, v] : dict.entries()) {
        if (!k.isString()) return errSecParam;
        OSStatus st = parseEntry(k.str(), v, use, out);
        if (st != errSecSuccess) return st;
    }
    if (use != Use::UpdateAttributes && !out.hasClass) return errSecParam;
    // A change needs at least one key, and a date counts as one. A change holding nothing but a
    // date passes and then writes just a new modification date.
    if (use == Use::UpdateAttributes && dict.count() == 0) return errSecParam;
    return errSecSuccess;
}

// Gives text and data one byte view, so that both can be bound as blobs and compared alike. The
// view owns nothing: v must outlive it. A value that is not a string must be data, which
// parseEntry has checked by then.
std::string_view bytesOf(const Value& v) {
    if (v.isString()) return v.str();
    const Bytes& b = v.bytes();
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// --- rows -------------------------------------------------------------------

// Binds a string as text and data as a blob, keeping its kind.
void bindKept(SQLiteStatement& s, const Value& v) {
    if (v.isString()) s.text(v.str());
    else s.blob(bytesOf(v));
}

// A text or blob column in its stored kind; nil for NULL (and other kinds).
Value column(const SQLiteStatement& s, int i) {
    const int type = s.columnType(i);
    return type == SQLITE_TEXT || type == SQLITE_BLOB ? s.valueAt(i) : Value();
}

struct Row {
    int64_t id = 0;
    Value attributes[std::size(kByteAttributes)];
    std::string accessible;
    Value data;  // nil when the item has none
    double created = 0;
    double modified = 0;
};

// readRow reads these by position: 0 is the rowid, 1 to 6 are the byte attributes in the order of
// kByteAttributes, 7 is the accessibility, 8 the data, 9 and 10 the dates.
constexpr char kRowColumns[] = "rowid, svce, acct, agrp, gena, labl, dscr, pdmn, data, cdat, mdat";

Row readRow(const SQLiteStatement& s) {
    Row r;
    r.id = s.integerAt(0);
    for (size_t i = 0; i < std::size(kByteAttributes); ++i) {
        r.attributes[i] = column(s, static_cast<int>(i) + 1);
    }
    r.accessible = column(s, 7).str();
    r.data = column(s, 8);
    r.created = s.realAt(9);
    r.modified = s.realAt(10);
    return r;
}

// The WHERE clause of a search, and its bindings in the same order.
std::string whereClause(const Request& q) {
    // The constant condition is true for each row, so the others can be appended with AND, and a
    // query naming only the class matches the whole table.
    std::string sql = " WHERE 1";
    for (const auto& [column, v] : q.bytes) {
        // SQLite does not treat text and a blob as equal, even with the same bytes, so both sides
        // are compared as blobs. A NULL column stays NULL after the cast and fails the test, so an
        // item lacking the attribute is not matched. The column name comes from kByteAttributes;
        // the caller's value is left as a placeholder.
        sql += std::string(" AND CAST(") + column + " AS BLOB) = ?";
    }
    if (q.accessible) sql += " AND pdmn = ?";
    // Dates match by equality and not as a range, so a query has to carry the very number that was
    // stored, as the attributes of an earlier search do.
    if (q.created) sql += " AND cdat = ?";
    if (q.modified) sql += " AND mdat = ?";
    if (q.data) sql += " AND CAST(data AS BLOB) = ?";
    return sql;
}

// Must follow whereClause condition by condition. A binding moved or left out here would shift the
// later values onto the wrong placeholders.
void bindWhere(SQLiteStatement& s, const Request& q) {
    for (const auto& [column, v] : q.bytes) s.blob(bytesOf(v));
    if (q.accessible) s.text(*q.accessible);
    if (q.created) s.real(*q.created);
    if (q.modified) s.real(*q.modified);
    if (q.data) s.blob(bytesOf(*q.data));
}

// Without attributes the data alone is returned, whatever wantData says, so resultFor filters out
// the case where neither is wanted. Attributes stored as NULL are left out of the dictionary,
// while missing data becomes empty data.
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

class Keychain {
public:
    static Keychain& shared() {
        static NeverDestroyed<Keychain> instance;  // lives to the end of the process
        return *instance;
    }

    // Guards the fields below and the open connection. The methods of this class do not lock it
    // themselves, so a caller holds it for as long as it uses the connection, not just while
    // fetching it.
    std::mutex mutex;
    std::string overridePath;
    std::string defaultGroup;
    bool deviceLocked = false;
    OSStatus forcedStatus = errSecSuccess;

    std::string currentPath() const { return overridePath.empty() ? DeviceFolder::keychainPath() : overridePath; }

    // The connection for the current path (opened when needed), or nullptr.
    // The file is private (0600, side files too); see SQLiteDatabase.
    SQLiteDatabase* connection() {
        const std::string path = currentPath();
        // The path is worked out afresh on each call, so when the device folder moves, the old
        // connection is dropped here without anyone having to ask for it.
        if (db_ && path == db_->path()) return db_.get();
        close();
        std::string error;
        auto db = SQLiteDatabase::open(path, SQLiteDatabase::Options{}, &error);
        // Running the schema makes SQLite read the file, so a file that is not a database is found
        // out here and not at the first query. IF NOT EXISTS leaves the table of an existing file
        // alone.
        const bool usable = db && db->executeOK(kSchema);
        if (db && !usable) error = db->errorMessage();
        if (!usable) {
            LogWrite("keychain: cannot open " + path + ": " + error);
            // db_ is still empty at this point, so the next call tries to open the file again.
            return nullptr;
        }
        db_ = std::move(db);
        return db_.get();
    }

    void close() { db_.reset(); }

private:
    // The attribute columns have no declared type, so SQLite stores text as text and a blob as a
    // blob. That is what lets a value come back in the kind it was given.
    static constexpr char kSchema[] =
        "CREATE TABLE IF NOT EXISTS genp ("
        " rowid INTEGER PRIMARY KEY,"
        " svce NOT NULL, acct NOT NULL, agrp, gena, labl, dscr,"
        " pdmn TEXT NOT NULL, data, cdat REAL NOT NULL, mdat REAL NOT NULL)";

    std::unique_ptr<SQLiteDatabase> db_;
};

// Rows matching q (all of them when limit is -1), oldest first.
std::optional<std::vector<Row>> findRows(SQLiteDatabase& db, const Request& q, int64_t limit) {
    std::string sql = std::string("SELECT ") + kRowColumns + " FROM genp" + whereClause(q) + " ORDER BY rowid";
    // The limit's placeholder stands after those of the WHERE clause, so it is bound after
    // bindWhere.
    if (limit > 0) sql += " LIMIT ?";
    SQLiteStatement s = db.prepare(sql);
    if (!s.ok()) return std::nullopt;
    bindWhere(s, q);
    if (limit > 0) s.integer(limit);
    std::vector<Row> rows;
    while (s.next()) rows.push_back(readRow(s));
    // The loop ends on an error as well as after the last row. Only SQLITE_DONE shows that the
    // list is complete; without this test a broken read could pass for a short result or for no
    // match.
    if (s.result() != SQLITE_DONE) return std::nullopt;
    return rows;
}

// One item out of reach makes the answer true for the whole set, so the callers refuse the entire
// request and do not skip that item.
bool anyLockedAway(const std::vector<Row>& rows, bool deviceLocked) {
    if (!deviceLocked) return false;
    for (const auto& r : rows) {
        if (lockedAway(r.accessible)) return true;
    }
    return false;
}

// The group is compared with IS because = is not true for two NULLs in SQL; an item without a
// group thus collides with another one without a group. A null group pointer stands for that case.
// Text "m" and data holding the byte 0x6D count as the same service.
bool identityTaken(SQLiteDatabase& db, const Value& service, const Value& account, const Value* group) {
    SQLiteStatement s = db.prepare(
        "SELECT 1 FROM genp WHERE CAST(svce AS BLOB) = ? AND CAST(acct AS BLOB) = ?"
        " AND CAST(agrp AS BLOB) IS ? LIMIT 1");
    s.blob(bytesOf(service)).blob(bytesOf(account));
    group ? s.blob(bytesOf(*group)) : s.null();
    return s.next();
}

// Looks through the whole table for two rows with the same identity. GROUP BY puts NULLs together,
// so items without a group are compared as in identityTaken. A statement that cannot be prepared
// also answers true, which keeps the update from being committed.
bool anyIdentityShared(SQLiteDatabase& db) {
    SQLiteStatement s = db.prepare(
        "SELECT 1 FROM genp GROUP BY CAST(svce AS BLOB), CAST(acct AS BLOB),"
        " CAST(agrp AS BLOB) HAVING count(*) > 1 LIMIT 1");
    return !s.ok() || s.next();
}

// Without limitMany it takes the first row, so rows must not be empty when a return key is set. A
// search has already returned errSecItemNotFound by then, and an add passes the one row it wrote.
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
    // This looks at the class the item will get, so an add that names no class is refused on a
    // locked device, because its default is "ak".
    if (kc.deviceLocked && lockedAway(accessible)) return errSecInteractionNotAllowed;
    SQLiteDatabase* connection = kc.connection();
    if (!connection) return errSecNotAvailable;
    SQLiteDatabase& db = *connection;

    const Value* service = q.byteValue("svce");
    const Value* account = q.byteValue("acct");
    const Value* group = q.byteValue("agrp");
    const Value emptyText = Value::string("");
    const Value defaultGroup = Value::string(kc.defaultGroup);
    // group may now point at the local defaultGroup, which is declared in this scope so that it
    // lives until the insert has been bound.
    if (!group && !kc.defaultGroup.empty()) group = &defaultGroup;

    // The lookup and the insert share one transaction, and each return before the commit gives it
    // up. The statement is declared later and so is destroyed before the transaction.
    SQLiteTransaction tx(db);
    if (!tx.ok()) return errSecNotAvailable;
    if (identityTaken(db, service ? *service : emptyText, account ? *account : emptyText, group)) {
        return errSecDuplicateItem;
    }
    SQLiteStatement s = db.prepare(
        "INSERT INTO genp (svce, acct, agrp, gena, labl, dscr, pdmn, data, cdat, mdat)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!s.ok()) return errSecNotAvailable;
    for (const auto& a : kByteAttributes) {
        // The group comes from the local pointer and not from the request; otherwise a default
        // group would be checked for duplicates but not stored.
        const Value* v = std::strcmp(a.column, "agrp") == 0 ? group : q.byteValue(a.column);
        // Service and account are NOT NULL columns, so a missing one is stored as empty text.
        // identityTaken was given the same empty text, which keeps the check and the row in step.
        const bool required = std::strcmp(a.column, "svce") == 0 || std::strcmp(a.column, "acct") == 0;
        if (v) {
            bindKept(s, *v);
        } else if (required) {
            s.text("");
        } else {
            s.null();
        }
    }
    s.text(accessible);
    q.data ? s.blob(bytesOf(*q.data)) : s.null();
    // One reading serves both dates, so a new item's creation and modification dates are equal.
    const double now = PlatformClock::now();
    s.real(now).real(now);
    if (!s.run()) return errSecNotAvailable;
    const int64_t id = db.lastInsertRowId();
    if (!tx.commit()) return errSecNotAvailable;

    if (result && (q.returnData || q.returnAttributes)) {
        // Reading the row back gives the caller the stored values, including the default class,
        // group and dates. An add cannot carry a limit, so the result is a single item and not an
        // array.
        SQLiteStatement r = db.prepare(std::string("SELECT ") + kRowColumns + " FROM genp WHERE rowid = ?");
        r.integer(id);
        if (r.next()) *result = resultFor({readRow(r)}, q);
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
    SQLiteDatabase* connection = kc.connection();
    if (!connection) return errSecNotAvailable;
    SQLiteDatabase& db = *connection;
    auto rows = findRows(db, q, q.limit);
    if (!rows) return errSecNotAvailable;
    if (rows->empty()) return errSecItemNotFound;
    // Just the rows within the limit are looked at. With a limit of one the oldest match decides;
    // with m_LimitAll a single locked item refuses the search, even if the caller asked for
    // nothing back.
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
    // Moving an item into a class that is out of reach is refused too, even if its present class
    // is usable. This comes before the search, so the answer is the same when nothing matches.
    if (kc.deviceLocked && change.accessible && lockedAway(*change.accessible)) {
        return errSecInteractionNotAllowed;
    }
    SQLiteDatabase* connection = kc.connection();
    if (!connection) return errSecNotAvailable;
    SQLiteDatabase& db = *connection;

    SQLiteTransaction tx(db);
    if (!tx.ok()) return errSecNotAvailable;
    // The matching rows are collected before the first write and then changed by rowid, so
    // changing an attribute that the query names cannot alter which items are updated.
    auto rows = findRows(db, q, -1);
    if (!rows) return errSecNotAvailable;
    if (rows->empty()) return errSecItemNotFound;
    if (anyLockedAway(*rows, kc.deviceLocked)) return errSecInteractionNotAllowed;

    // The placeholders are the modification date, the byte attributes, the class, the data and the
    // rowid. The loop below must bind them in this same order. Columns that the change does not
    // name keep their values.
    std::string sql = "UPDATE genp SET mdat = ?";
    for (const auto& [column, v] : change.bytes) sql += std::string(", ") + column + " = ?";
    if (change.accessible) sql += ", pdmn = ?";
    if (change.data) sql += ", data = ?";
    sql += " WHERE rowid = ?";
    const double now = PlatformClock::now();
    for (const auto& row : *rows) {
        SQLiteStatement s = db.prepare(sql);
        s.real(now);
        for (const auto& [column, v] : change.bytes) bindKept(s, v);
        if (change.accessible) s.text(*change.accessible);
        if (change.data) s.blob(bytesOf(*change.data));
        s.integer(row.id);
        if (!s.run()) return errSecNotAvailable;
    }
    // Tested once, after the loop, because two changed rows can collide with each other as well as
    // with an untouched one.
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
    SQLiteDatabase* connection = kc.connection();
    if (!connection) return errSecNotAvailable;
    SQLiteDatabase& db = *connection;

    SQLiteTransaction tx(db);
    if (!tx.ok()) return errSecNotAvailable;
    auto rows = findRows(db, q, -1);
    if (!rows) return errSecNotAvailable;
    if (rows->empty()) return errSecItemNotFound;
    if (anyLockedAway(*rows, kc.deviceLocked)) return errSecInteractionNotAllowed;
    // The rows were checked against the device lock as a set, so deletion starts only once none of
    // them is out of reach. A failure part-way returns without a commit and so removes nothing.
    for (const auto& row : *rows) {
        if (!db.prepare("DELETE FROM genp WHERE rowid = ?").integer(row.id).run()) return errSecNotAvailable;
    }
    return tx.commit() ? errSecSuccess : errSecNotAvailable;
}

void SecKeychainSetDatabasePath(const std::string& path) {
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    kc.overridePath = path;
    // Closing under the mutex means that no item call is using the connection at that moment.
    kc.close();
}

std::string SecKeychainDatabasePath() {
    Keychain& kc = Keychain::shared();
    std::lock_guard lock(kc.mutex);
    // Returns a copy made under the mutex and does not open the file.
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
    // Affects later adds alone: stored items keep their group, and a search that names no group
    // still matches items of all groups.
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
    // Item calls return this before asking for the connection, so while it is set they do not open
    // the database file.
    kc.forcedStatus = status;
}
