#include "platform/net/NSURLCache.h"

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"

RT_REGISTER(NSCachedURLResponse, RT_OP("data", &NSCachedURLResponse::data));
RT_REGISTER(NSURLCache, RT_OP("memoryCapacity", &NSURLCache::memoryCapacity),
            RT_OP("diskCapacity", &NSURLCache::diskCapacity));

namespace {

std::mutex gSharedMutex;
std::shared_ptr<NSURLCache> gShared;

constexpr const char* kDatabaseName = "responses.db";
// Marks the file as ours; a file with another mark (or none) is replaced.
constexpr int kApplicationId = 0x55524c43;
constexpr int kSchemaVersion = 1;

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

bool fitsTier(uint64_t size, uint64_t capacity) { return capacity > 0 && size <= capacity / 20; }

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
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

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

std::optional<HTTPHeaderList> decodeHeaders(std::string_view in) {
    HTTPHeaderList headers;
    size_t pos = 0;
    auto readText = [&](std::string& text) {
        if (in.size() - pos < 4) return false;
        size_t n = 0;
        for (int i = 0; i < 4; ++i) n |= static_cast<size_t>(static_cast<uint8_t>(in[pos + i])) << (8 * i);
        pos += 4;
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

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& text(std::string_view t) {
        sqlite3_bind_text(stmt_, ++index_, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& blob(std::string_view b) {
        sqlite3_bind_blob(stmt_, ++index_, b.empty() ? "" : b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int64_t i) {
        sqlite3_bind_int64(stmt_, ++index_, i);
        return *this;
    }
    Statement& real(double d) {
        sqlite3_bind_double(stmt_, ++index_, d);
        return *this;
    }
    Statement& null() {
        sqlite3_bind_null(stmt_, ++index_);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code (SQLITE_ERROR when not prepared).
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }

    int64_t columnInt(int i) { return sqlite3_column_int64(stmt_, i); }
    std::string_view columnBytes(int i) {
        const void* p = sqlite3_column_blob(stmt_, i);
        int n = sqlite3_column_bytes(stmt_, i);
        return p && n > 0 ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
    }
    bool columnIsNull(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int index_ = 0;
};

bool isDamage(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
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
        if (gaveUp_) return false;
        if (openChecked() || (recreate() && db_)) return true;
        gaveUp_ = true;
        LogWrite("NSURLCache: disk store unavailable, keeping responses in memory only");
        return false;
    }

    // False when the file was found damaged and could not be made afresh.
    bool healthy() {
        if (!damaged_) return true;
        damaged_ = false;
        LogWrite("NSURLCache: disk store damaged, starting afresh");
        return recreate() && db_;
    }

    std::shared_ptr<NSCachedURLResponse> fetch(const std::string& key) {
        Statement s(db_,
                    "SELECT url, is_http, status, http_version, headers, mime, encoding, expected_length, "
                    "user_info, body FROM responses WHERE key = ?");
        s.text(key);
        int rc = s.step();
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
        Statement s(db_,
                    "UPDATE responses SET access_seq = (SELECT COALESCE(MAX(access_seq), 0) + 1 "
                    "FROM responses), "
                    "accessed_at = ? WHERE key = ?");
        s.real(PlatformClock::now()).text(key);
        noteError(s.step());
    }

    void put(const std::string& key, const NSCachedURLResponse& cached, uint64_t size, uint64_t capacity) {
        auto response = cached.response();
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        std::string headers = http ? encodeHeaders(http->headerList()) : std::string();
        Value userInfo;
        if (!cached.userInfo().isNil() && NSPropertyListSerialization::propertyListIsValidForFormat(
                                              cached.userInfo(), NSPropertyListBinaryFormat_v1_0))
            userInfo = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
                cached.userInfo(), NSPropertyListBinaryFormat_v1_0);
        const Bytes& body = cached.data().bytes();

        if (!exec("BEGIN IMMEDIATE")) return;
        Statement s(db_,
                    "INSERT OR REPLACE INTO responses(key, url, is_http, status, http_version, "
                    "headers, mime, "
                    "encoding, expected_length, user_info, body, size, access_seq, accessed_at) "
                    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "(SELECT COALESCE(MAX(access_seq), 0) + 1 FROM responses), ?)");
        s.text(key)
            .text(NSURL::absoluteString(response->URL()))
            .integer(http ? 1 : 0)
            .integer(http ? http->statusCode() : 0)
            .text(http ? http->HTTPVersion() : std::string())
            .blob(headers)
            .text(response->MIMEType().isString() ? response->MIMEType().str() : std::string())
            .text(response->textEncodingName().isString() ? response->textEncodingName().str() : std::string())
            .integer(response->expectedContentLength());
        if (userInfo.isData()) {
            auto& b = userInfo.bytes();
            s.blob(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        } else {
            s.null();
        }
        s.blob(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))
            .integer(static_cast<int64_t>(size))
            .real(PlatformClock::now());
        int rc = s.step();
        if (rc == SQLITE_DONE && trimLocked(capacity)) {
            commitOrRollBack();
            return;
        }
        exec("ROLLBACK");
        noteError(rc);
    }

    void remove(const std::string& key) {
        Statement s(db_, "DELETE FROM responses WHERE key = ?");
        s.text(key);
        noteError(s.step());
    }

    void removeAll() {
        Statement s(db_, "DELETE FROM responses");
        noteError(s.step());
    }

    uint64_t usage() {
        Statement s(db_, "SELECT COALESCE(SUM(size), 0) FROM responses");
        int rc = s.step();
        if (rc != SQLITE_ROW) {
            noteError(rc);
            return 0;
        }
        return static_cast<uint64_t>(std::max<int64_t>(0, s.columnInt(0)));
    }

    void trim(uint64_t capacity) {
        if (!exec("BEGIN IMMEDIATE")) return;
        if (trimLocked(capacity)) commitOrRollBack();
        else exec("ROLLBACK");
    }

private:
    // Inside a transaction: drops least recently used entries until the sizes
    // fit `capacity`.
    bool trimLocked(uint64_t capacity) {
        uint64_t total = usage();
        if (total <= capacity) return true;
        std::vector<std::string> victims;
        {
            Statement s(db_, "SELECT key, size FROM responses ORDER BY access_seq ASC");
            int rc;
            while (total > capacity && (rc = s.step()) == SQLITE_ROW) {
                victims.emplace_back(s.columnBytes(0));
                total -= std::min<uint64_t>(total, static_cast<uint64_t>(std::max<int64_t>(0, s.columnInt(1))));
            }
        }
        for (auto& key : victims) {
            Statement s(db_, "DELETE FROM responses WHERE key = ?");
            s.text(key);
            if (s.step() != SQLITE_DONE) return false;
        }
        return true;
    }

    void commitOrRollBack() {
        if (!exec("COMMIT")) exec("ROLLBACK");
    }

    std::shared_ptr<NSCachedURLResponse> rowToResponse(Statement& s) {
        Value url = Value::url(std::string(s.columnBytes(0)));
        if (!url.isURL()) return nullptr;
        std::shared_ptr<NSURLResponse> response;
        if (s.columnInt(1)) {
            auto headers = decodeHeaders(s.columnBytes(4));
            if (!headers) return nullptr;
            int64_t status = s.columnInt(2);
            if (status < 100 || status > 999) return nullptr;
            response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
                url, static_cast<int>(status), std::string(s.columnBytes(3)), *headers);
        } else {
            response = NSURLResponse::responseWithURL(url, std::string(s.columnBytes(5)), s.columnInt(7),
                                                      std::string(s.columnBytes(6)));
        }
        if (!response) return nullptr;
        Value userInfo;
        if (!s.columnIsNull(8)) userInfo = NSPropertyListSerialization::propertyListWithBytes(s.columnBytes(8));
        std::string_view body = s.columnBytes(9);
        return NSCachedURLResponse::cachedResponseWithResponseData(response, Value::data(body.data(), body.size()),
                                                                   NSURLCacheStorageAllowed, userInfo);
    }

    std::string path() const { return NSString::stringByAppendingPathComponent(folder_, kDatabaseName); }

    bool exec(const char* sql) {
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        noteError(rc);
        return rc == SQLITE_OK;
    }

    // A damaged file found mid-use is replaced at the next operation.
    void noteError(int rc) {
        if (isDamage(rc)) damaged_ = true;
    }

    bool openChecked() {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        if (sqlite3_open_v2(path().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            close();
            return false;
        }
        sqlite3_busy_timeout(db_, 2000);
        if (!isOurs()) {
            close();
            return false;
        }
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
        return true;
    }

    // True for our schema (made here when the file is new and empty).
    bool isOurs() {
        auto pragma = [&](const char* sql) -> std::optional<int64_t> {
            Statement s(db_, sql);
            if (s.step() != SQLITE_ROW) return std::nullopt;
            return s.columnInt(0);
        };
        auto appId = pragma("PRAGMA application_id");
        auto version = pragma("PRAGMA user_version");
        auto objects = pragma("SELECT COUNT(*) FROM sqlite_master");
        if (!appId || !version || !objects) return false;
        if (*appId == 0 && *version == 0 && *objects == 0) return createSchema();
        if (*appId != kApplicationId || *version != kSchemaVersion) return false;
        Statement check(db_, "PRAGMA quick_check");
        return check.step() == SQLITE_ROW && check.columnBytes(0) == "ok";
    }

    bool createSchema() {
        std::string sql = std::string("BEGIN;") + kSchema + "PRAGMA application_id=" + std::to_string(kApplicationId) +
                          "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + "; COMMIT;";
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

    bool recreate() {
        close();
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path() + suffix, ec);
        return openChecked();
    }

    void close() {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    std::string folder_;
    sqlite3* db_ = nullptr;
    bool gaveUp_ = false;
    bool damaged_ = false;
};

std::shared_ptr<NSCachedURLResponse> NSCachedURLResponse::cachedResponseWithResponseData(
    std::shared_ptr<NSURLResponse> response, Value data, int storagePolicy, Value userInfo) {
    auto c = make<NSCachedURLResponse>();
    c->response_ = std::move(response);
    c->data_ = data.isData() ? data.copy() : Value::data({});
    c->storagePolicy_ = storagePolicy;
    c->userInfo_ = std::move(userInfo);
    return c;
}

NSURLCache::NSURLCache() = default;
NSURLCache::~NSURLCache() = default;

std::shared_ptr<NSURLCache> NSURLCache::sharedURLCache() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = make<NSURLCache>();
    return gShared;
}

void NSURLCache::setSharedURLCache(std::shared_ptr<NSURLCache> cache) {
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(cache);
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
    if (folder != diskFolder_) disk_.reset();
    diskFolder_ = std::move(folder);
    memoryTrim();
}

std::string NSURLCache::cacheKeyForRequest(const NSURLRequest& request) {
    if (request.HTTPMethod() != "GET" || !request.URL().isURL()) return "";
    return "GET " + NSURL::absoluteString(request.URL());
}

NSURLCache::DiskStore* NSURLCache::disk() {
    if (diskCapacity_ == 0 || diskFolder_.empty()) return nullptr;
    if (!disk_) disk_ = std::make_unique<DiskStore>(diskFolder_);
    if (!disk_->ready() || !disk_->healthy()) return nullptr;
    return disk_.get();
}

std::shared_ptr<NSCachedURLResponse> NSURLCache::cachedResponseForRequest(const NSURLRequest& request) {
    std::string key = cacheKeyForRequest(request);
    if (key.empty()) return nullptr;
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
        lru_.splice(lru_.end(), lru_, it->second);
        if (auto* d = disk()) d->touch(key);  // keeps the disk order in step
        return it->second->cached;
    }
    auto* d = disk();
    if (!d) return nullptr;
    auto cached = d->fetch(key);
    if (cached) {
        uint64_t size = entrySize(*cached);
        if (fitsTier(size, memoryCapacity_)) {
            memoryInsert(key, cached, size);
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
    index_[key] = std::prev(lru_.end());
    memoryUsage_ += size;
}

void NSURLCache::memoryRemove(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    memoryUsage_ -= it->second->size;
    lru_.erase(it->second);
    index_.erase(it);
}

void NSURLCache::memoryTrim() {
    while (memoryUsage_ > memoryCapacity_ && !lru_.empty()) {
        memoryUsage_ -= lru_.front().size;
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
    if (auto* d = disk()) d->trim(bytes);
    // With no capacity left the tier is off; empty what it held.
    if (bytes == 0 && disk_ && disk_->ready()) disk_->removeAll();
}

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
    auto* d = self->disk();
    return d ? d->usage() : 0;
}
