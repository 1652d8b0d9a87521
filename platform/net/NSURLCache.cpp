/*
 * Keeps responses to GET requests in two tiers, a memory list ordered by last use and a SQLite
 * table on disk, under the same keys. A lookup tries memory first, then disk, and brings a disk
 * hit back into memory when it is small enough. A store replaces the entry in both tiers as its
 * policy and size allow. The cache's mutex guards both tiers, and the private helpers expect it to
 * be held. Damage met during a disk operation is only flagged, and the next operation that asks
 * for the disk tier rebuilds the file.
 */
#include "platform/net/NSURLCache.h"

#include <algorithm>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/SQLiteDatabase.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(NSCachedURLResponse, RT_OP("data", &NSCachedURLResponse::data));
RT_CLASS_DEFINED(NSCachedURLResponse)
RT_REGISTER(NSURLCache, RT_OP("memoryCapacity", &NSURLCache::memoryCapacity),
            RT_OP("diskCapacity", &NSURLCache::diskCapacity));
RT_CLASS_DEFINED(NSURLCache)

namespace {

// The shared cache's slot. Never destroyed: sessions' threads may still ask
// for the shared cache while the process exits, after static destructors.
struct SharedSlot {
    std::mutex mutex;
    std::shared_ptr<NSURLCache> cache;
};
// The local static is built on first use, and the language makes that step thread-safe.
SharedSlot& sharedSlot() {
    static NeverDestroyed<SharedSlot> slot;
    return *slot;
}

constexpr const char* kDatabaseName = "responses.db";
// Marks the file as ours; a file with another mark (or none) is replaced.
constexpr int kApplicationId = 0x55524c43;
// Raise this when kSchema changes: a file with another version is deleted and made afresh, not
// converted.
constexpr int kSchemaVersion = 1;

// `size` holds the result of entrySize(), not the body length alone, and `access_seq` is what
// decides the order of removal. The primary key on `key` is what lets a new response replace the
// old row.
constexpr const char* kSchema = R"(
CREATE TABLE responses(
  key TEXT PRIMARY KEY NOT NULL,
  url TEXT NOT NULL,
  is_http INTEGER NOT NULL,
  status INTEGER NOT NULL,
  http_version TEXT NOT NULL,
  headers BLOB NOT NULL,
  mime TEXT NOT NULL,
  encoding TEXT NOT NULL,
  expected_length INTEGER NOT NULL,
  user_info BLOB,
  body BLOB NOT NULL,
  size INTEGER NOT NULL,
  access_seq INTEGER NOT NULL,
  accessed_at REAL NOT NULL);
CREATE INDEX responses_by_access ON responses(access_seq);
)";

// One entry may take at most a twentieth of a tier, so a single large response cannot push out
// most of the others. With a capacity of 1000, a size of 50 fits and 51 does not.
bool fitsTier(uint64_t size, uint64_t capacity) { return capacity > 0 && size <= capacity / 20; }

// Counts the body, the URL text and, for HTTP, the header names and values: a body of 100 bytes, a
// URL of 20 and a header "A" with value "bc" make 123. Both tiers measure with it, so their limits
// mean the same thing.
uint64_t entrySize(const NSCachedURLResponse& cached) {
    uint64_t size = cached.data().bytes().size();
    if (auto response = cached.response()) {
        size += NSURL::absoluteString(response->URL()).size();
        if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response))
            for (auto& [name, value] : http->headerList()) size += name.size() + value.size();
    }
    return size;
}

// Header fields as length-prefixed pairs, so any byte survives and order and
// repeats are kept.
void appendLength(std::string& out, size_t n) {
    // Four bytes, lowest first: 300 becomes 2c 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

// A header "A" with value "bc" takes 4 + 1 + 4 + 2 = 11 bytes. decodeHeaders() must be changed
// together with this.
std::string encodeHeaders(const HTTPHeaderList& headers) {
    std::string out;
    for (auto& [name, value] : headers) {
        appendLength(out, name.size());
        out += name;
        appendLength(out, value.size());
        out += value;
    }
    return out;
}

// Empty input gives an empty list, while input cut off inside a pair gives nullopt, so the caller
// can tell a response without headers from a broken row.
std::optional<HTTPHeaderList> decodeHeaders(std::string_view in) {
    HTTPHeaderList headers;
    size_t pos = 0;
    auto readText = [&](std::string& text) {
        if (in.size() - pos < 4) return false;
        size_t n = 0;
        // The cast to uint8_t comes first because char may be signed, and a byte of 0x80 or more
        // would otherwise set all the higher bits.
        for (int i = 0; i < 4; ++i) n |= static_cast<size_t>(static_cast<uint8_t>(in[pos + i])) << (8 * i);
        pos += 4;
        // Compares with what is left, not `pos + n` with the size, so a huge stored length cannot
        // overflow the sum.
        if (in.size() - pos < n) return false;
        text.assign(in.substr(pos, n));
        pos += n;
        return true;
    };
    while (pos < in.size()) {
        std::string name, value;
        if (!readText(name) || !readText(value)) return std::nullopt;
        headers.emplace_back(std::move(name), std::move(value));
    }
    return headers;
}

}  // namespace

// The disk tier: one SQLite connection, used only under the owning cache's lock.
class NSURLCache::DiskStore {
public:
    explicit DiskStore(std::string folder) : folder_(std::move(folder)) {}
    ~DiskStore() { close(); }

    // Opens (or makes afresh) the file on first use; false when unusable.
    bool ready() {
        if (db_) return true;
        // Lasts as long as this object, so an unusable folder is not tried again on every request.
        if (gaveUp_) return false;
        // A file that fails its checks gets one more chance, after being deleted and made afresh.
        if (openChecked() || (recreate() && db_)) return true;
        gaveUp_ = true;
        LogWrite("NSURLCache: disk store unavailable, keeping responses in memory only");
        return false;
    }

    // False when the file was found damaged and could not be made afresh.
    bool healthy() {
        if (!damaged_) return true;
        // Cleared before the attempt. If rebuilding fails, `db_` is left null and the next ready()
        // tries to open the file again.
        damaged_ = false;
        LogWrite("NSURLCache: disk store damaged, starting afresh");
        return recreate() && db_;
    }

    // Needs an open database, so callers go through NSURLCache::disk(). The column order here is
    // the one rowToResponse() reads by number.
    std::shared_ptr<NSCachedURLResponse> fetch(const std::string& key) {
        SQLiteStatement s = db_->prepare(
            "SELECT url, is_http, status, http_version, headers, mime, encoding, expected_length, "
            "user_info, body FROM responses WHERE key = ?");
        s.text(key);
        int rc = s.step();
        // A missing row and a failed query both count as a miss, but a damage code is also
        // remembered.
        if (rc != SQLITE_ROW) {
            noteError(rc);
            return nullptr;
        }
        auto cached = rowToResponse(s);
        if (!cached) {
            remove(key);  // a row we cannot read is as good as absent
            return nullptr;
        }
        touch(key);
        return cached;
    }

    void touch(const std::string& key) {
        SQLiteStatement s = db_->prepare(
            "UPDATE responses SET access_seq = (SELECT COALESCE(MAX(access_seq), 0) + 1 "
            "FROM responses), "
            "accessed_at = ? WHERE key = ?");
        s.real(PlatformClock::now()).text(key);
        noteError(s.step());
    }

    // Expects a response that is not null, which storeCachedResponseForRequest() checks. The
    // insert and the trimming share one transaction, committed only when both succeed.
    void put(const std::string& key, const NSCachedURLResponse& cached, uint64_t size, uint64_t capacity) {
        auto response = cached.response();
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        std::string headers = http ? encodeHeaders(http->headerList()) : std::string();
        Value userInfo;
        // User info that cannot be written as a property list is stored as NULL, and the rest of
        // the response is still kept.
        if (!cached.userInfo().isNil() && NSPropertyListSerialization::propertyListIsValidForFormat(
                                              cached.userInfo(), NSPropertyListBinaryFormat_v1_0))
            userInfo = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
                cached.userInfo(), NSPropertyListBinaryFormat_v1_0);
        const Bytes& body = cached.data().bytes();

        SQLiteTransaction tx(*db_);
        if (!tx.ok()) {
            noteError(tx.result());
            return;
        }
        SQLiteStatement s = db_->prepare(
            "INSERT OR REPLACE INTO responses(key, url, is_http, status, http_version, "
            "headers, mime, "
            "encoding, expected_length, user_info, body, size, access_seq, accessed_at) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "(SELECT COALESCE(MAX(access_seq), 0) + 1 FROM responses), ?)");
        // The binds follow the column list, except that `access_seq` is computed in the SQL and
        // takes no bind. A response that is not HTTP gets status 0 and empty version and headers.
        s.text(key)
            .text(NSURL::absoluteString(response->URL()))
            .integer(http ? 1 : 0)
            .integer(http ? http->statusCode() : 0)
            .text(http ? http->HTTPVersion() : std::string())
            .blob(headers)
            .text(response->MIMEType().isString() ? response->MIMEType().str() : std::string())
            .text(response->textEncodingName().isString() ? response->textEncodingName().str() : std::string())
            .integer(response->expectedContentLength());
        userInfo.isData() ? s.blob(userInfo.bytes()) : s.null();
        s.blob(body).integer(static_cast<int64_t>(size)).real(PlatformClock::now());
        int rc = s.step();
        if (rc == SQLITE_DONE && trimLocked(capacity)) {
            tx.commit();
            return;
        }
        noteError(rc);
    }

    void remove(const std::string& key) {
        noteError(db_->prepare("DELETE FROM responses WHERE key = ?").text(key).step());
    }

    void removeAll() { noteError(db_->prepare("DELETE FROM responses").step()); }

    // Adds up the recorded entry sizes, which is not the size of the file. A negative sum from bad
    // rows counts as 0.
    uint64_t usage() {
        SQLiteStatement s = db_->prepare("SELECT COALESCE(SUM(size), 0) FROM responses");
        if (!s.next()) {
            noteError(s.result());
            return 0;
        }
        return static_cast<uint64_t>(std::max<int64_t>(0, s.integerAt(0)));
    }

    void trim(uint64_t capacity) {
        SQLiteTransaction tx(*db_);
        if (tx.ok() && trimLocked(capacity)) tx.commit();
    }

private:
    // Inside a transaction: drops least recently used entries until the sizes
    // fit `capacity`.
    bool trimLocked(uint64_t capacity) {
        uint64_t total = usage();
        if (total <= capacity) return true;
        // The keys are collected first and deleted once the SELECT is finished, so the rows do not
        // change under a running query. With sizes 40, 50 and 30, oldest first, and a capacity of
        // 100, the total of 120 drops to 80 after the first and the loop stops.
        std::vector<std::string> victims;
        {
            SQLiteStatement s = db_->prepare("SELECT key, size FROM responses ORDER BY access_seq ASC");
            while (total > capacity && s.next()) {
                victims.emplace_back(s.textAt(0));
                // Limited at both ends, so a bad size in a row can neither raise the total nor
                // wrap it below zero.
                total -= std::min<uint64_t>(total, static_cast<uint64_t>(std::max<int64_t>(0, s.integerAt(1))));
            }
        }
        for (auto& key : victims) {
            if (!db_->prepare("DELETE FROM responses WHERE key = ?").text(key).run()) return false;
        }
        return true;
    }

    // Anything in a row may have been damaged or planted: each field is checked
    // before use, and a row that fails is dropped.
    std::shared_ptr<NSCachedURLResponse> rowToResponse(const SQLiteStatement& s) {
        Value url = Value::url(std::string(s.textAt(0)));
        if (!url.isURL()) return nullptr;
        std::shared_ptr<NSURLResponse> response;
        // The numbers are positions in fetch()'s SELECT, not in the table.
        if (s.integerAt(1)) {
            auto headers = decodeHeaders(s.blobAt(4));
            if (!headers) return nullptr;
            int64_t status = s.integerAt(2);
            // Checked while still 64 bits wide, before the cast to int could cut a large value
            // down to a plausible one.
            if (status < 100 || status > 999) return nullptr;
            response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
                url, static_cast<int>(status), std::string(s.textAt(3)), *headers);
        } else {
            response =
                NSURLResponse::responseWithURL(url, std::string(s.textAt(5)), s.integerAt(7), std::string(s.textAt(6)));
        }
        if (!response) return nullptr;
        Value userInfo;
        if (!s.isNull(8)) userInfo = NSPropertyListSerialization::propertyListWithBytes(s.blobAt(8));
        std::string_view body = s.blobAt(9);
        // Only responses with this policy are written to disk, so the policy needs no column.
        return NSCachedURLResponse::cachedResponseWithResponseData(response, Value::data(body.data(), body.size()),
                                                                   NSURLCacheStorageAllowed, userInfo);
    }

    std::string path() const { return NSString::stringByAppendingPathComponent(folder_, kDatabaseName); }

    // A damaged file found mid-use is replaced at the next operation.
    void noteError(int rc) {
        if (SQLiteDatabase::isDamage(rc)) damaged_ = true;
    }

    // The file is private (0600, side files too), in a folder made 0700 when
    // missing; see SQLiteDatabase.
    bool openChecked() {
        SQLiteDatabase::Options options;
        // Waits up to two seconds for a lock held by another connection before an operation fails.
        options.busyTimeoutMs = 2000;
        db_ = SQLiteDatabase::open(path(), options);
        if (!db_ || !isOurs()) {
            close();
            return false;
        }
        // With a write-ahead log and normal syncing, a power cut may lose the latest commits but
        // does not corrupt the file, a fair trade for a cache.
        db_->execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        return true;
    }

    // True for our schema (made here when the file is new and empty).
    bool isOurs() {
        // nullopt means the query gave no row, as happens when the file is not a database at all.
        auto pragma = [&](const char* sql) -> std::optional<int64_t> {
            SQLiteStatement s = db_->prepare(sql);
            if (!s.next()) return std::nullopt;
            return s.integerAt(0);
        };
        auto appId = pragma("PRAGMA application_id");
        auto version = pragma("PRAGMA user_version");
        auto objects = pragma("SELECT COUNT(*) FROM sqlite_master");
        if (!appId || !version || !objects) return false;
        // All three are zero only for a new, empty database. One with tables but no mark fails the
        // next test instead of being taken over.
        if (*appId == 0 && *version == 0 && *objects == 0) return createSchema();
        if (*appId != kApplicationId || *version != kSchemaVersion) return false;
        // Gives a single row, "ok", when no problem is found; anything else makes the caller start
        // afresh.
        SQLiteStatement check = db_->prepare("PRAGMA quick_check");
        return check.next() && check.textAt(0) == "ok";
    }

    bool createSchema() {
        // The pragmas take no parameters; the numbers are our own constants.
        const std::string sql = std::string(kSchema) + "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
        // Tables and marks are committed together, so an interrupted run leaves an empty file to
        // start from and not tables without a mark.
        SQLiteTransaction tx(*db_);
        return tx.ok() && db_->executeOK(sql.c_str()) && tx.commit();
    }

    bool recreate() {
        // The connection must be gone before its files are deleted.
        close();
        std::error_code ec;
        // The side files go too, since a log left from the old database must not meet the new one.
        // A missing file is no error here.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path() + suffix, ec);
        return openChecked();
    }

    void close() { db_.reset(); }

    std::string folder_;
    // Null until ready() succeeds, and again after a failed open.
    std::unique_ptr<SQLiteDatabase> db_;
    bool gaveUp_ = false;
    // Set by noteError() and cleared by healthy(), so the connection is never replaced while an
    // operation is using it.
    bool damaged_ = false;
};

std::shared_ptr<NSCachedURLResponse> NSCachedURLResponse::cachedResponseWithResponseData(
    std::shared_ptr<NSURLResponse> response, Value data, int storagePolicy, Value userInfo) {
    auto c = make<NSCachedURLResponse>();
    c->response_ = std::move(response);
    // Anything that is not data becomes an empty body, so entrySize() and put() can read the bytes
    // without a check.
    c->data_ = data.isData() ? data.copy() : Value::data({});
    c->storagePolicy_ = storagePolicy;
    c->userInfo_ = std::move(userInfo);
    return c;
}

NSURLCache::NSURLCache() = default;
// Defined here because destroying the disk store needs its full type, which only this file has.
NSURLCache::~NSURLCache() = default;

std::shared_ptr<NSURLCache> NSURLCache::sharedURLCache() {
    SharedSlot& slot = sharedSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.cache) slot.cache = make<NSURLCache>();
    return slot.cache;
}

// Passing null empties the slot, and the next sharedURLCache() makes a new default cache.
void NSURLCache::setSharedURLCache(std::shared_ptr<NSURLCache> cache) {
    SharedSlot& slot = sharedSlot();
    std::lock_guard lock(slot.mutex);
    slot.cache = std::move(cache);
}

std::shared_ptr<NSURLCache> NSURLCache::cacheWithMemoryCapacityDiskCapacityDiskPath(uint64_t memoryCapacity,
                                                                                    uint64_t diskCapacity,
                                                                                    std::string diskPath) {
    auto c = make<NSURLCache>();
    c->initWithMemoryCapacityDiskCapacityDiskPath(memoryCapacity, diskCapacity, std::move(diskPath));
    return c;
}

void NSURLCache::initWithMemoryCapacityDiskCapacityDiskPath(uint64_t memoryCapacity, uint64_t diskCapacity,
                                                            std::string diskPath) {
    std::string folder;
    if (!diskPath.empty()) {
        // An absolute path is used as it is, after tidying, and a relative one such as "web"
        // becomes a folder inside the user's caches directory. An empty path leaves the folder
        // empty, which keeps the disk tier off.
        if (NSString::isAbsolutePath(diskPath)) {
            folder = NSString::stringByStandardizingPath(diskPath);
        } else {
            auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
            if (!caches.empty()) folder = NSString::stringByAppendingPathComponent(caches.front(), diskPath);
        }
    }
    std::lock_guard lock(mutex_);
    memoryCapacity_ = memoryCapacity;
    diskCapacity_ = diskCapacity;
    diskPath_ = std::move(diskPath);
    // The open database is kept when the folder is unchanged. Otherwise it is closed here, and the
    // next use opens the one in the new folder.
    if (folder != diskFolder_) disk_.reset();
    diskFolder_ = std::move(folder);
    memoryTrim();
}

// An empty key means the request is not cached, and callers stop there. Request headers play no
// part, so two GETs for the same URL share one entry.
std::string NSURLCache::cacheKeyForRequest(const NSURLRequest& request) {
    if (request.HTTPMethod() != "GET" || !request.URL().isURL()) return "";
    return "GET " + NSURL::absoluteString(request.URL());
}

// Call with `mutex_` held, and do not keep the pointer after releasing it. Null means the disk
// tier is off or unusable, and callers carry on with memory alone.
NSURLCache::DiskStore* NSURLCache::disk() {
    if (diskCapacity_ == 0 || diskFolder_.empty()) return nullptr;
    if (!disk_) disk_ = std::make_unique<DiskStore>(diskFolder_);
    // ready() comes first so that a database is open, then healthy() replaces it if the last
    // operation flagged damage.
    if (!disk_->ready() || !disk_->healthy()) return nullptr;
    return disk_.get();
}

std::shared_ptr<NSCachedURLResponse> NSURLCache::cachedResponseForRequest(const NSURLRequest& request) {
    std::string key = cacheKeyForRequest(request);
    if (key.empty()) return nullptr;
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
        // Moves the entry to the most recently used end without copying it, so the iterator stored
        // in `index_` stays valid.
        lru_.splice(lru_.end(), lru_, it->second);
        if (auto* d = disk()) d->touch(key);  // keeps the disk order in step
        return it->second->cached;
    }
    auto* d = disk();
    if (!d) return nullptr;
    auto cached = d->fetch(key);
    if (cached) {
        uint64_t size = entrySize(*cached);
        // A response too large for memory is still returned, just not kept there.
        if (fitsTier(size, memoryCapacity_)) {
            memoryInsert(key, cached, size);
            // Cannot drop the entry just added: it sits at the far end and takes at most a
            // twentieth of the capacity.
            memoryTrim();
        }
    }
    return cached;
}

void NSURLCache::storeCachedResponseForRequest(std::shared_ptr<NSCachedURLResponse> cached,
                                               const NSURLRequest& request) {
    std::string key = cacheKeyForRequest(request);
    if (key.empty() || !cached || !cached->response()) return;
    int policy = cached->storagePolicy();
    if (policy != NSURLCacheStorageAllowed && policy != NSURLCacheStorageAllowedInMemoryOnly) return;
    uint64_t size = entrySize(*cached);
    std::lock_guard lock(mutex_);
    // Removed even when the new response turns out too large to keep, so the old one is not served
    // in its place.
    memoryRemove(key);
    if (fitsTier(size, memoryCapacity_)) {
        memoryInsert(key, cached, size);
        memoryTrim();
    }
    if (auto* d = disk()) {
        // An older entry must not outlive the newer response that replaced it.
        if (policy == NSURLCacheStorageAllowed && fitsTier(size, diskCapacity_))
            d->put(key, *cached, size, diskCapacity_);
        else d->remove(key);
    }
}

void NSURLCache::removeCachedResponseForRequest(const NSURLRequest& request) {
    std::string key = cacheKeyForRequest(request);
    if (key.empty()) return;
    std::lock_guard lock(mutex_);
    memoryRemove(key);
    if (auto* d = disk()) d->remove(key);
}

void NSURLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    lru_.clear();
    index_.clear();
    memoryUsage_ = 0;
    if (auto* d = disk()) d->removeAll();
}

void NSURLCache::memoryInsert(const std::string& key, std::shared_ptr<NSCachedURLResponse> cached, uint64_t size) {
    memoryRemove(key);
    lru_.push_back(MemoryEntry{key, std::move(cached), size});
    // List iterators survive changes to other entries, so the index can hold them.
    index_[key] = std::prev(lru_.end());
    memoryUsage_ += size;
}

void NSURLCache::memoryRemove(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    // Subtracts the size recorded at insertion, which keeps the total exact, and reads it before
    // the entry is erased.
    memoryUsage_ -= it->second->size;
    lru_.erase(it->second);
    index_.erase(it);
}

void NSURLCache::memoryTrim() {
    while (memoryUsage_ > memoryCapacity_ && !lru_.empty()) {
        memoryUsage_ -= lru_.front().size;
        // The key belongs to the front entry, so the index is cleaned before that entry is popped.
        // With a capacity of 100 and 120 in use, dropping an oldest entry of 30 leaves 90 and ends
        // the loop.
        index_.erase(lru_.front().key);
        lru_.pop_front();
    }
}

uint64_t NSURLCache::memoryCapacity() const {
    std::lock_guard lock(mutex_);
    return memoryCapacity_;
}

void NSURLCache::setMemoryCapacity(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    memoryCapacity_ = bytes;
    memoryTrim();
}

uint64_t NSURLCache::diskCapacity() const {
    std::lock_guard lock(mutex_);
    return diskCapacity_;
}

void NSURLCache::setDiskCapacity(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    diskCapacity_ = bytes;
    // disk() sees the capacity set just above, so for 0 it returns null and this line does
    // nothing.
    if (auto* d = disk()) d->trim(bytes);
    // With no capacity left the tier is off; empty what it held.
    if (bytes == 0 && disk_ && disk_->ready()) disk_->removeAll();
}

uint64_t NSURLCache::largestKeptEntry() const {
    std::lock_guard lock(mutex_);
    // Without a path there is no disk tier, whatever its capacity says.
    const uint64_t disk = diskPath_.empty() ? 0 : diskCapacity_;
    // The same twentieth as in fitsTier(), taken from the larger tier, so change the two together.
    // Capacities of 1000 in memory and 20000 on disk give 1000.
    return std::max(memoryCapacity_, disk) / 20;
}

// The path as the caller gave it; diskFolder() gives the folder it was resolved to.
std::string NSURLCache::diskPath() const {
    std::lock_guard lock(mutex_);
    return diskPath_;
}

std::string NSURLCache::diskFolder() const {
    std::lock_guard lock(mutex_);
    return diskFolder_;
}

uint64_t NSURLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return memoryUsage_;
}

uint64_t NSURLCache::currentDiskUsage() const {
    std::lock_guard lock(mutex_);
    auto* self = const_cast<NSURLCache*>(this);  // opening the store lazily is not a visible change
    // May create or open the database file. Without a usable disk tier the usage is 0.
    auto* d = self->disk();
    return d ? d->usage() : 0;
}
