// ZQKVStorage: byte values under text keys in one folder, indexed by a SQLite
// manifest ("manifest.sqlite", write-ahead journal) with the values inline in
// the table or in files under "data", by storage type. Deleted data moves to
// "trash" and is emptied there on a serial queue of its own.
//
// The lowest layer of the kit's persistent caches (the disk cache puts
// archiving, naming and limits on top). Not thread-safe: its one owner
// serialises every call (the disk cache's lock). Only the trash is emptied on
// another thread.
//
// Soundness beyond the bare index: value files are written to a temporary
// file and renamed in, the value it replaces kept aside until the new row is
// written, and at creation rows and files are made to agree again (a kept-aside
// value its row still describes comes back; leftover temporary files, files no
// row names and rows whose file is missing or of the wrong size go), so a
// crash loses at most the change in progress; a value file whose length differs from its row's size counts
// as missing, and a missing file deletes its row on read; a file name must be
// one path component (no "/" or NUL, not "." or "..", at most 255 bytes, not
// starting with the store's own ".tmp." or ".old."), so a row never names a file outside "data"; key lists
// longer than SQLite's parameter limit run in batches. Sizes, times and
// counts are 64-bit; times are wall seconds of the platform clock.
//
// Failures answer NO, nil or -1 and, with errorLogsEnabled, log one line.
// A database that fails to open is retried lazily, not before 2.0 s of the
// platform's monotonic clock after the last failure and never after 8 failures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/SQLiteDatabase.h"
#include "platform/runtime/Value.h"

enum ZQKVStorageType : unsigned {
    ZQKVStorageTypeFile = 0,    // every value in a file; a file name is required on save
    ZQKVStorageTypeSQLite = 1,  // every value inline in the table; files are never touched
    ZQKVStorageTypeMixed = 2,   // a file when a name is given, else inline
};

// One stored item. `value` and `extendedData` are data values (nil when
// absent, and `value` is nil in info reads); `filename` is "" for inline values.
struct ZQKVStorageItem {
    std::string key;
    Value value;
    std::string filename;
    int64_t size = 0;
    int64_t modTime = 0;     // wall seconds since 1970
    int64_t accessTime = 0;  // wall seconds since 1970
    Value extendedData;
};

class ZQKVStorage {
public:
    // Refuses (nullptr, logged) an empty path or one of 961 bytes or more, a
    // type of 3 or more, folders that cannot be made and a database that
    // cannot be opened even after starting over.
    static std::shared_ptr<ZQKVStorage> initWithPathType(const std::string& path, unsigned type);
    // Throws ZQInitError "ZQKVStorage init error": the path and type are required.
    [[noreturn]] static std::shared_ptr<ZQKVStorage> init();
    ~ZQKVStorage();
    ZQKVStorage(const ZQKVStorage&) = delete;
    ZQKVStorage& operator=(const ZQKVStorage&) = delete;

    const std::string& path() const { return path_; }
    ZQKVStorageType type() const { return type_; }
    bool errorLogsEnabled() const { return errorLogsEnabled_; }
    void setErrorLogsEnabled(bool enabled) { errorLogsEnabled_ = enabled; }

    // --- saving --------------------------------------------------------------
    // An empty key or value is refused; type file needs a file name.
    bool saveItem(const ZQKVStorageItem& item);
    bool saveItemWithKeyValue(const std::string& key, const Value& value);
    bool saveItemWithKeyValueFilenameExtendedData(const std::string& key, const Value& value,
                                                  const std::string& filename, const Value& extendedData);

    // --- removing ------------------------------------------------------------
    bool removeItemForKey(const std::string& key);
    bool removeItemForKeys(const std::vector<std::string>& keys);
    // INT_MAX: nothing to do; 0 or less: everything.
    bool removeItemsLargerThanSize(int64_t size);
    // 0 or less: nothing to do; INT_MAX: everything. Seconds since 1970.
    bool removeItemsEarlierThanTime(int64_t time);
    // Least recently accessed first, until the total is within the limit.
    bool removeItemsToFitSize(int64_t maxSize);
    bool removeItemsToFitCount(int64_t maxCount);
    bool removeAllItems();
    // progress(removed, total) after each batch, end(error) once; both on the
    // calling thread.
    void removeAllItemsWithProgressBlockEndBlock(const std::function<void(int64_t, int64_t)>& progress,
                                                 const std::function<void(bool)>& end);

    // --- reading -------------------------------------------------------------
    // The item with its value (its access time updated); nullopt when absent.
    std::optional<ZQKVStorageItem> getItemForKey(const std::string& key);
    // Without the value; the access time is left alone.
    std::optional<ZQKVStorageItem> getItemInfoForKey(const std::string& key);
    Value getItemValueForKey(const std::string& key);
    // Empty when none of the keys is stored.
    std::vector<ZQKVStorageItem> getItemForKeys(const std::vector<std::string>& keys);
    std::vector<ZQKVStorageItem> getItemInfoForKeys(const std::vector<std::string>& keys);
    // A dictionary of key to data; nil when empty.
    Value getItemValueForKeys(const std::vector<std::string>& keys);
    bool itemExistsForKey(const std::string& key);
    int64_t getItemsCount();  // -1 on error
    int64_t getItemsSize();   // -1 on error

    // Whether `name` may be a value file's name (see the header comment).
    static bool isValidFilename(const std::string& name);

    ZQKVStorage() = default;  // use initWithPathType

private:
    // database
    bool dbOpen();
    bool dbClose();
    bool dbCheck();
    bool dbInitialize();
    void dbCheckpoint();
    bool dbExecute(const char* sql);
    SQLiteStatement* dbPrepareStmt(const std::string& sql);
    bool dbSaveWithKey(const std::string& key, const Value& value, const std::string& filename,
                       const Value& extendedData);
    bool dbUpdateAccessTimeWithKey(const std::string& key);
    bool dbUpdateAccessTimeWithKeys(const std::vector<std::string>& keys);
    bool dbDeleteItemWithKey(const std::string& key);
    bool dbDeleteItemWithKeys(const std::vector<std::string>& keys);
    bool dbDeleteItemsWithSizeLargerThan(int64_t size);
    bool dbDeleteItemsWithTimeEarlierThan(int64_t time);
    std::optional<ZQKVStorageItem> dbGetItemWithKey(const std::string& key, bool excludeInlineData);
    std::vector<ZQKVStorageItem> dbGetItemWithKeys(const std::vector<std::string>& keys, bool excludeInlineData);
    Value dbGetValueWithKey(const std::string& key);
    std::string dbGetFilenameWithKey(const std::string& key);
    std::vector<std::string> dbGetFilenameWithKeys(const std::vector<std::string>& keys);
    std::vector<std::string> dbGetFilenamesWithSizeLargerThan(int64_t size);
    std::vector<std::string> dbGetFilenamesWithTimeEarlierThan(int64_t time);
    std::vector<ZQKVStorageItem> dbGetItemSizeInfoOrderByTimeAscWithLimit(int count);
    int64_t dbGetItemCountWithKey(const std::string& key);
    int64_t dbGetTotalItemSize();
    int64_t dbGetTotalItemCount();
    ZQKVStorageItem dbGetItemFromStmt(SQLiteStatement& stmt, bool excludeInlineData);
    size_t keysPerStatement(size_t otherParameters) const;
    void logError(const char* operation, int line, const char* what, int code, const std::string& message = "");

    // files
    std::string fileWriteTemporary(const Value& data);
    bool saveFileAndRow(const std::string& key, const Value& value, const std::string& filename,
                        const Value& extendedData);
    Value fileReadWithName(const std::string& name, int64_t expectedSize);
    bool fileDeleteWithName(const std::string& name);
    bool fileMoveAllToTrash();
    void fileEmptyTrashInBackground();
    void reconcileFiles();
    void reset();
    // Reads the items' files (file and mixed types); drops and heals those whose file is missing.
    void readFilesOf(std::vector<ZQKVStorageItem>& items);
    bool removeItemsToFit(int64_t limit, bool bySize);

    std::string path_, dataPath_, trashPath_, dbPath_;
    ZQKVStorageType type_ = ZQKVStorageTypeSQLite;
    bool errorLogsEnabled_ = true;
    dispatch_queue_t trashQueue_;
    std::unique_ptr<SQLiteDatabase> db_;
    bool stmtCacheReady_ = false;
    std::unordered_map<std::string, SQLiteStatement> stmtCache_;
    double dbLastOpenErrorTime_ = 0;  // monotonic seconds
    int dbOpenErrorCount_ = 0;
};
