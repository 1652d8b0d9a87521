/*
 * Drives NSURLCache through its public calls and checks what it answers, how much it counts as
 * used and what lies in its database file. The fixture opens a cache on a folder under the test's
 * app home, and a test stands in for a process restart by dropping that cache and opening another
 * on the same path, so a later hit can come from disk alone. Several tests spoil or edit the
 * SQLite file while no cache has it open, then check that the next cache recovers. The last test
 * puts a subclass behind a real session and a local server, to show that session traffic passes
 * through the overridden operations.
 */
#include "platform/net/NSURLCache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/dispatch/NSOperation.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/FakeServer.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1u << 20;

std::shared_ptr<NSURLRequest> get(const std::string& url) { return NSURLRequest::requestWithURL(Value::url(url)); }

// Pointer and length are passed, so a body with embedded zero bytes keeps its full size.
Value bytesOf(const std::string& text) { return Value::data(text.data(), text.size()); }

std::string textOf(const Value& data) { return std::string(data.bytes().begin(), data.bytes().end()); }

// The URL given here becomes the response's own URL. The cache files the entry under the request
// passed to the store call, so tests normally pass the same URL to both.
std::shared_ptr<NSCachedURLResponse> httpEntry(const std::string& url, const std::string& body,
                                               int policy = NSURLCacheStorageAllowed, int status = 200,
                                               HTTPHeaderList headers = {{"Content-Type", "text/plain"}}) {
    auto response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(Value::url(url), status,
                                                                                        "HTTP/1.1", headers);
    return NSCachedURLResponse::cachedResponseWithResponseData(response, bytesOf(body), policy);
}

class URLCacheTest : public PlatformTest {
protected:
    // A cache on `path` under Library/Caches; making it again on the same path
    // stands for a new process.
    std::shared_ptr<NSURLCache> open(uint64_t memory = kMiB, uint64_t disk = 4 * kMiB,
                                     const std::string& path = "urlcache-test") {
        // With the defaults, the 5 % rule lets an entry of up to about 52 KB into memory (1048576
        // / 20) and about 209 KB onto disk, so small test bodies fit both tiers.
        return NSURLCache::cacheWithMemoryCapacityDiskCapacityDiskPath(memory, disk, path);
    }
    // Spells the path out independently of diskFolder(), so a cache that resolved its folder
    // differently would fail the tests that look at the file.
    std::string databaseFile(const std::string& path = "urlcache-test") const {
        return appHome() + "/Library/Caches/" + path + "/responses.db";
    }
    // A hit counts as a use: it makes the entry the most recently used and may copy it from disk
    // into memory. Tests that depend on eviction order or on usage figures must therefore count
    // these calls as steps.
    static bool has(NSURLCache& cache, const std::string& url) {
        return cache.cachedResponseForRequest(*get(url)) != nullptr;
    }
};

TEST_F(URLCacheTest, StoredResponseComesBackWholeFromMemoryAndAfterRestart) {
    const std::string url = "https://host.test/a/b?x=1#frag";
    // The length is given because the text holds a zero byte; built from the bare literal, the
    // string would stop after "bin". The 13 bytes are 3 + 1 + 3 + 1 + 5.
    const std::string body("bin\0ary\xff body", 13);
    // The list covers a charset parameter, quotes inside a value and an empty value, which must
    // come back in the same order. Status 203 is used so that a restored default of 200 would be
    // noticed.
    HTTPHeaderList headers = {
        {"Content-Type", "application/json; charset=utf-8"}, {"ETag", "\"abc\""}, {"X-Empty", ""}};
    auto response =
        NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(Value::url(url), 203, "HTTP/1.1", headers);
    auto stored = NSCachedURLResponse::cachedResponseWithResponseData(response, bytesOf(body), NSURLCacheStorageAllowed,
                                                                      Value::dictionary({{"k", "v"}}));

    auto cache = open();
    cache->storeCachedResponseForRequest(stored, *get(url));
    EXPECT_EQ(cache->cachedResponseForRequest(*get(url)),
              stored);  // memory hands back the same object
    // The comparison is strict because an entry's size also includes its URL and header texts, not
    // just the 13 body bytes.
    EXPECT_GT(cache->currentMemoryUsage(), body.size());
    EXPECT_GT(cache->currentDiskUsage(), body.size());

    // The old cache is released before the new one is made. A plain assignment from open() would
    // build the new cache first, and both would then have the same file open.
    cache.reset();
    cache = open();
    auto found = cache->cachedResponseForRequest(*get(url));
    ASSERT_TRUE(found);
    EXPECT_EQ(textOf(found->data()), body);
    EXPECT_EQ(found->storagePolicy(), NSURLCacheStorageAllowed);
    EXPECT_EQ(found->userInfo()["k"].str(), "v");
    // The cast shows that the kind of response is restored too, not just the fields of the base
    // class.
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(found->response());
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 203);
    EXPECT_EQ(http->headerList(), headers);
    EXPECT_EQ(NSURL::absoluteString(http->URL()), url);
    EXPECT_EQ(http->MIMEType().str(), "application/json");
    EXPECT_EQ(http->textEncodingName().str(), "utf-8");
    // The disk hit is now in memory as well.
    EXPECT_GT(cache->currentMemoryUsage(), body.size());
}

// The database and its side files are private, from the first write and
// after a restart that finds them loosened.
TEST_F(URLCacheTest, DatabaseAndSideFilesArePrivate) {
    // A missing file yields 07777, which can never equal a masked mode. The 0600 check thus fails
    // for an absent file as well as for a wrong mode.
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 07777u;
    };
    const std::string url = "https://host.test/private";
    auto cache = open();
    cache->storeCachedResponseForRequest(httpEntry(url, "body"), *get(url));
    const std::string db = databaseFile();
    // The modes are read while the cache is still open, because SQLite normally deletes the -wal
    // and -shm files when the last connection closes.
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(db + suffix), 0600u) << suffix;
    cache.reset();

    // After the close the side files may be gone, so just those that exist are loosened.
    for (const char* suffix : {"", "-wal", "-shm"})
        if (fs::exists(db + suffix)) ::chmod((db + suffix).c_str(), 0644);
    cache = open();
    // The hit shows that the loosened file was kept and its permissions tightened, rather than the
    // file being thrown away and made afresh.
    EXPECT_TRUE(has(*cache, url));
    cache->storeCachedResponseForRequest(httpEntry(url, "newer"), *get(url));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        if (fs::exists(db + suffix)) {
            EXPECT_EQ(modeOf(db + suffix), 0600u) << suffix;
        }
    }
}

TEST_F(URLCacheTest, PlainResponseSurvivesRestart) {
    const std::string url = "file:///tmp/page.html";
    // The expected length of 42 deliberately differs from the 3-byte body, so the check after the
    // restart fails if the length is derived from the data instead of being stored.
    auto response = NSURLResponse::responseWithURL(Value::url(url), "text/html", 42, "iso-8859-1");
    auto cache = open();
    cache->storeCachedResponseForRequest(NSCachedURLResponse::cachedResponseWithResponseData(response, bytesOf("<p>")),
                                         *get(url));
    cache.reset();
    auto found = open()->cachedResponseForRequest(*get(url));
    ASSERT_TRUE(found);
    // A response that was not HTTP must not return from disk as an HTTP one with an invented
    // status.
    EXPECT_FALSE(std::dynamic_pointer_cast<NSHTTPURLResponse>(found->response()));
    EXPECT_EQ(found->response()->MIMEType().str(), "text/html");
    EXPECT_EQ(found->response()->textEncodingName().str(), "iso-8859-1");
    EXPECT_EQ(found->response()->expectedContentLength(), 42);
    EXPECT_EQ(textOf(found->data()), "<p>");
}

TEST_F(URLCacheTest, StoragePolicyDecidesTheTiers) {
    struct Case {
        int policy;
        bool inMemory;
        bool afterRestart;
    };
    // The values 7 and -1 lie on either side of the valid range and must behave like "not
    // allowed", without being clamped to a neighbouring policy.
    const Case cases[] = {
        {NSURLCacheStorageAllowed, true, true},
        {NSURLCacheStorageAllowedInMemoryOnly, true, false},
        {NSURLCacheStorageNotAllowed, false, false},
        {7, false, false},
        {-1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        const std::string url = "https://host.test/policy/" + std::to_string(c.policy);
        auto cache = open();
        cache->storeCachedResponseForRequest(httpEntry(url, "body", c.policy), *get(url));
        EXPECT_EQ(has(*cache, url), c.inMemory);
        // Disk usage above zero has to coincide with surviving a restart, so one column serves
        // both checks. This relies on the tier being empty when a case starts, which the removal
        // at the end of the loop provides.
        EXPECT_EQ(cache->currentDiskUsage() > 0, c.afterRestart);
        cache.reset();
        cache = open();
        EXPECT_EQ(has(*cache, url), c.afterRestart);
        cache->removeAllCachedResponses();
    }
}

TEST_F(URLCacheTest, NewerResponseReplacesOlderInBothTiers) {
    const std::string url = "https://host.test/replace";
    auto cache = open();
    cache->storeCachedResponseForRequest(httpEntry(url, "old"), *get(url));
    cache->storeCachedResponseForRequest(httpEntry(url, "new"), *get(url));
    EXPECT_EQ(textOf(cache->cachedResponseForRequest(*get(url))->data()), "new");

    // A memory-only successor must not let the old disk entry come back later.
    cache->storeCachedResponseForRequest(httpEntry(url, "volatile", NSURLCacheStorageAllowedInMemoryOnly), *get(url));
    EXPECT_EQ(textOf(cache->cachedResponseForRequest(*get(url))->data()), "volatile");
    // Storing a memory-only response also deletes the disk row for the same key. If it stayed, the
    // restart below would bring back "new", a body that had already been replaced.
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
    cache.reset();
    EXPECT_FALSE(has(*open(), "https://host.test/replace"));
}

TEST_F(URLCacheTest, KeyIsMethodAndAbsoluteURL) {
    auto cache = open();
    auto stored = get("https://host.test/k?a=1#one");
    cache->storeCachedResponseForRequest(httpEntry("https://host.test/k?a=1#one", "x"), *stored);

    auto withHeader = NSMutableURLRequest::requestWithURL(Value::url("https://host.test/k?a=1#one"));
    withHeader->setValueForHTTPHeaderField(Value("abc"), "uuid");
    EXPECT_TRUE(cache->cachedResponseForRequest(*withHeader)) << "headers are not part of the key";

    // These differ from the stored URL in one part at a time: the query, the fragment, a missing
    // fragment and the scheme. A key that dropped any of those parts would give a false hit.
    for (const char* other : {"https://host.test/k?a=2#one", "https://host.test/k?a=1#two", "https://host.test/k?a=1",
                              "http://host.test/k?a=1#one"}) {
        EXPECT_FALSE(has(*cache, other)) << other;
    }

    // The URL is the one already stored under GET, so the miss can come from nothing but the
    // method.
    auto post = NSMutableURLRequest::requestWithURL(Value::url("https://host.test/k?a=1#one"));
    post->setHTTPMethod("POST");
    EXPECT_FALSE(cache->cachedResponseForRequest(*post));
    cache->storeCachedResponseForRequest(httpEntry("https://host.test/p", "x"), *post);
    EXPECT_EQ(NSURLCache::cacheKeyForRequest(*post), "");

    // A request without a URL has no key. Storing under it must do nothing, and looking it up must
    // miss rather than match some entry with an empty key.
    NSURLRequest noURL;
    cache->storeCachedResponseForRequest(httpEntry("https://host.test/p", "x"), noURL);
    EXPECT_FALSE(cache->cachedResponseForRequest(noURL));
    cache->storeCachedResponseForRequest(nullptr, *stored);  // ignored
    // An entry that carries a body but no response is refused.
    cache->storeCachedResponseForRequest(NSCachedURLResponse::cachedResponseWithResponseData(nullptr, bytesOf("x")),
                                         *get("https://host.test/none"));
    EXPECT_FALSE(has(*cache, "https://host.test/none"));
}

// Entries of about 4 KB in a tier of 100 KB: the 25th store overflows it.
class EvictionTest : public URLCacheTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EvictionTest, LeastRecentlyUsedLeavesFirst) {
    const bool diskTier = GetParam();
    // The other tier gets zero capacity, so it can neither answer a lookup nor hide an eviction in
    // the tier under test.
    auto cache = diskTier ? open(0, 100000) : open(100000, 0);
    auto url = [](int i) { return "https://host.test/e/" + std::to_string(i); };
    // With URL and header texts an entry comes to roughly 4044 bytes, below the 5000-byte limit
    // for one entry. Twenty-four make about 97,000 and fit; twenty-five make about 101,000 and do
    // not. The bodies alone would reach exactly 100,000, so those texts are what tips the tier
    // over.
    const std::string body(4000, 'e');
    for (int i = 0; i < 24; ++i) cache->storeCachedResponseForRequest(httpEntry(url(i), body), *get(url(i)));
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(has(*cache, url(i))) << i;  // all fit; 0 is now the oldest again

    // Using 0 and 1 again leaves 2 as the oldest, so the next store must evict 2. A tier that
    // evicted by insertion order would drop 0 instead.
    ASSERT_TRUE(has(*cache, url(0)));
    ASSERT_TRUE(has(*cache, url(1)));
    cache->storeCachedResponseForRequest(httpEntry(url(24), body), *get(url(24)));
    uint64_t usage = diskTier ? cache->currentDiskUsage() : cache->currentMemoryUsage();
    EXPECT_LE(usage, 100000u);
    EXPECT_FALSE(has(*cache, url(2))) << "least recently used";
    // The order of these lookups matters: it leaves 4 to 22 as the oldest entries, followed by 0,
    // 1, 3, 23 and 24, and the shrinking step below relies on that.
    for (int i : {0, 1, 3, 23, 24}) EXPECT_TRUE(has(*cache, url(i))) << i;

    if (diskTier) {
        // The order of use must survive the restart as well, since the disk tier is shrunk through
        // this new cache.
        cache.reset();
        cache = open(0, 100000);
        EXPECT_FALSE(has(*cache, url(2)));
        EXPECT_TRUE(has(*cache, url(24)));
    }

    // Shrinking the capacity evicts at once, oldest first (4 is the oldest now;
    // 0, 1, 3, 23 and 24 were used last, in that order).
    if (diskTier) cache->setDiskCapacity(20000);
    else cache->setMemoryCapacity(20000);
    usage = diskTier ? cache->currentDiskUsage() : cache->currentMemoryUsage();
    // Five entries of about 4044 bytes make some 20,220, so just four fit: 1, 3, 23 and 24. That
    // is why 0 has to go although it was used recently. The survivors are larger than 5 % of the
    // new capacity (1000 bytes), so that limit applies when storing and not to entries already
    // kept.
    EXPECT_LE(usage, 20000u);
    EXPECT_GT(usage, 0u);
    EXPECT_FALSE(has(*cache, url(4)));
    EXPECT_FALSE(has(*cache, url(0)));
    EXPECT_TRUE(has(*cache, url(24)));
}

INSTANTIATE_TEST_SUITE_P(Tiers, EvictionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Disk" : "Memory"; });

TEST_F(URLCacheTest, EntriesOverFivePercentOfATierStayOutOfIt) {
    struct Case {
        uint64_t memory, disk;
        size_t body;
        bool inMemory, onDisk;
    };
    // The limit for one entry is 5000 bytes in a tier of 100,000 and 50,000 in a tier of
    // 1,000,000. A body of 4000 plus its texts passes both; one of 6000 passes just the larger.
    // With capacities of zero even 10 bytes are refused.
    const Case cases[] = {
        {100000, 1000000, 4000, true, true},  {100000, 1000000, 6000, false, true},  // over 5 % of memory only
        {1000000, 100000, 6000, true, false},                                        // over 5 % of disk only
        {100000, 100000, 6000, false, false}, {0, 0, 10, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // A folder per case keeps an earlier case's rows from making the disk usage positive.
        const std::string path = "oversize" + std::to_string(n++);
        const std::string url = "https://host.test/big";
        auto cache = open(c.memory, c.disk, path);
        cache->storeCachedResponseForRequest(httpEntry(url, std::string(c.body, 'b')), *get(url));
        EXPECT_EQ(cache->currentMemoryUsage() > 0, c.inMemory);
        EXPECT_EQ(cache->currentDiskUsage() > 0, c.onDisk);
        EXPECT_EQ(has(*cache, url), c.inMemory || c.onDisk);
    }
}

TEST_F(URLCacheTest, RemoveOneAndAllReachBothTiers) {
    auto cache = open();
    for (const char* u : {"https://host.test/1", "https://host.test/2", "https://host.test/3"})
        cache->storeCachedResponseForRequest(httpEntry(u, "x"), *get(u));

    cache->removeCachedResponseForRequest(*get("https://host.test/1"));
    EXPECT_FALSE(has(*cache, "https://host.test/1"));
    EXPECT_TRUE(has(*cache, "https://host.test/2"));
    // The miss above could come from memory alone; after the restart the same question is answered
    // by the disk tier.
    cache.reset();
    cache = open();
    EXPECT_FALSE(has(*cache, "https://host.test/1"));
    EXPECT_TRUE(has(*cache, "https://host.test/3"));

    cache->removeAllCachedResponses();
    EXPECT_EQ(cache->currentMemoryUsage(), 0u);
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
    cache.reset();
    cache = open();
    EXPECT_FALSE(has(*cache, "https://host.test/2"));
    EXPECT_FALSE(has(*cache, "https://host.test/3"));
}

TEST_F(URLCacheTest, DiskPathsRelativeToCachesOrAbsolute) {
    auto relative = open(kMiB, kMiB, "nsurlcache");
    EXPECT_EQ(relative->diskPath(), "nsurlcache");
    relative->storeCachedResponseForRequest(httpEntry("https://host.test/r", "x"), *get("https://host.test/r"));
    EXPECT_TRUE(fs::exists(databaseFile("nsurlcache")));

    // The test does not create either folder of this path, so the cache has to make the missing
    // levels itself.
    const std::string absolute = temporaryRoot() + "/elsewhere/images";
    auto abs = open(kMiB, kMiB, absolute);
    abs->storeCachedResponseForRequest(httpEntry("https://host.test/r", "x"), *get("https://host.test/r"));
    EXPECT_EQ(abs->diskFolder(), absolute);
    EXPECT_TRUE(fs::exists(absolute + "/responses.db"));

    // The disk capacity is not zero here, so the empty path alone is what switches the disk tier
    // off.
    auto memoryOnly = open(kMiB, kMiB, "");
    memoryOnly->storeCachedResponseForRequest(httpEntry("https://host.test/r", "x"), *get("https://host.test/r"));
    EXPECT_TRUE(has(*memoryOnly, "https://host.test/r"));
    EXPECT_EQ(memoryOnly->currentDiskUsage(), 0u);
}

TEST_F(URLCacheTest, SharedCacheCanBeReplaced) {
    auto previous = NSURLCache::sharedURLCache();
    ASSERT_TRUE(previous);
    EXPECT_EQ(NSURLCache::sharedURLCache(), previous);
    auto installed = open(4 * kMiB, 32 * kMiB, "nsurlcache");
    NSURLCache::setSharedURLCache(installed);
    EXPECT_EQ(NSURLCache::sharedURLCache(), installed);
    EXPECT_EQ(installed->memoryCapacity(), 4 * kMiB);
    EXPECT_EQ(installed->diskCapacity(), 32 * kMiB);
    // The shared cache belongs to the whole process, so the earlier one is put back for later
    // tests. The checks above are EXPECTs, which do not leave the function on failure, so this
    // line is still reached.
    NSURLCache::setSharedURLCache(previous);
}

// Whatever is found at the file's place, the cache starts afresh and works.
TEST_F(URLCacheTest, UnusableDatabaseFileIsRecreated) {
    // Builds a sound SQLite database whose table has the expected name but other columns. Finding
    // a table called responses is therefore not enough to accept a file.
    auto foreignDatabase = [](const std::string& file) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db, "CREATE TABLE responses(a); INSERT INTO responses VALUES(1);", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    };
    auto writeBytes = [](const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
    };
    // The spoilers fail at different depths. The first has no SQLite header; the second holds 15
    // bytes, less than SQLite's 100-byte header; the third leaves those 100 bytes intact and
    // overwrites what follows; the last is a valid database with the wrong table.
    const Case cases[] = {
        {"garbage", [&](const std::string& f) { writeBytes(f, std::string(5000, '\x5a')); }},
        {"truncated header", [&](const std::string& f) { writeBytes(f, "SQLite format 3"); }},
        {"damaged pages",
         [&](const std::string& f) {
             // Opening for both reading and writing keeps the existing contents; opening for
             // output alone would truncate the file and lose the intact header.
             std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
             io.seekp(100);
             io << std::string(3000, '\xff');
         }},
        {"foreign database",
         [&](const std::string& f) {
             // The cache's own database must go first, or sqlite3_open would open it and CREATE
             // TABLE would fail on the existing table.
             fs::remove(f);
             foreignDatabase(f);
         }},
    };
    const std::string url = "https://host.test/c";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = open();
        cache->storeCachedResponseForRequest(httpEntry(url, std::string(2000, 'o')), *get(url));
        cache.reset();
        // A leftover write-ahead log could supply good copies of the pages about to be spoiled, so
        // the side files go first. Removing a file that does not exist is no error here.
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(databaseFile() + suffix);
        c.spoil(databaseFile());

        cache = open();
        EXPECT_FALSE(has(*cache, url));
        cache->storeCachedResponseForRequest(httpEntry(url, "fresh"), *get(url));
        // Another restart proves that the new entry reached a readable file and was not merely
        // answered from memory.
        cache.reset();
        cache = open();
        auto found = cache->cachedResponseForRequest(*get(url));
        ASSERT_TRUE(found);
        EXPECT_EQ(textOf(found->data()), "fresh");
        cache->removeAllCachedResponses();
    }
}

TEST_F(URLCacheTest, UnreadableRowIsDroppedNotServed) {
    const std::string url = "https://host.test/row";
    auto cache = open();
    cache->storeCachedResponseForRequest(httpEntry(url, "x"), *get(url));
    cache.reset();

    struct Case {
        const char* name;
        const char* sql;
    };
    const Case cases[] = {
        {"headers cut short", "UPDATE responses SET headers = x'ff000000'"},
        {"not a URL", "UPDATE responses SET url = 'not a url'"},
        {"status out of range", "UPDATE responses SET status = 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary cache is destroyed at the end of this statement, so the file is closed
        // before it is edited directly below.
        open()->storeCachedResponseForRequest(httpEntry(url, "x"), *get(url));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(databaseFile().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        cache = open();
        EXPECT_FALSE(has(*cache, url));
        // The lookup above is what finds the bad row. Usage of zero afterwards shows that the row
        // was deleted and its size no longer counted, not just skipped for that one call.
        EXPECT_EQ(cache->currentDiskUsage(), 0u);
        cache.reset();
    }
}

TEST_F(URLCacheTest, FolderThatCannotHoldTheFileLeavesMemoryWorking) {
    const std::string blocked = temporaryRoot() + "/blocked";
    // A regular file at the folder's path means that neither the folder nor a database inside it
    // can be created.
    std::ofstream(blocked) << "a file where the folder should be";
    auto cache = open(kMiB, kMiB, blocked);
    cache->storeCachedResponseForRequest(httpEntry("https://host.test/m", "x"), *get("https://host.test/m"));
    EXPECT_TRUE(has(*cache, "https://host.test/m"));
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
}

TEST_F(URLCacheTest, ConcurrentCallersKeepEntriesWhole) {
    auto cache = open(40000, 60000);
    auto url = [](int i) { return "https://host.test/t/" + std::to_string(i); };
    // Length and letter both depend on the index, so a body filed under the wrong key or pieced
    // together from two is noticed. The largest, for 19, is 1950 bytes; with its texts it stays
    // just under the 2000 bytes that memory accepts for one entry.
    auto bodyFor = [](int i) { return std::string(1000 + i * 50, static_cast<char>('a' + i)); };
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 150; ++n) {
                // Since 7 and 20 share no factor, a thread visits all 20 indexes in 20 steps.
                // Together with the switch below, this means a thread never looks up an index it
                // stores itself. Thread 0 looks up 14 at n = 2, for instance, while thread 1
                // stores 14 at n = 19, so hits are reads across threads.
                int i = (n * 7 + t) % 20;
                switch ((n + t) % 4) {
                    case 0:
                    case 1: cache->storeCachedResponseForRequest(httpEntry(url(i), bodyFor(i)), *get(url(i))); break;
                    case 2:
                        // A miss is normal, because the entry may not be stored yet or may have
                        // just been removed; a wrong body is what counts as an error.
                        if (auto found = cache->cachedResponseForRequest(*get(url(i))))
                            if (textOf(found->data()) != bodyFor(i)) ++mismatches;
                        break;
                    default: cache->removeCachedResponseForRequest(*get(url(i)));
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_LE(cache->currentMemoryUsage(), 40000u);
    EXPECT_LE(cache->currentDiskUsage(), 60000u);
}

// A subclass that files every response under a key of its own, as a cache for
// POSTed calls does; the session must go through its overrides.
class BodyKeyedCache : public NSURLCache {
    RT_CLASS(BodyKeyedCache, NSURLCache)

    int stores = 0, fetches = 0;

    static std::shared_ptr<NSURLRequest> keyRequest(const NSURLRequest& request) {
        return NSURLRequest::requestWithURL(Value::url("https://keys.test/entry#" + NSURL::path(request.URL())));
    }
    std::shared_ptr<NSCachedURLResponse> cachedResponseForRequest(const NSURLRequest& request) override {
        ++fetches;
        // The qualified call runs the base version; an unqualified one would call this override
        // again without end.
        return NSURLCache::cachedResponseForRequest(*keyRequest(request));
    }
    void storeCachedResponseForRequest(std::shared_ptr<NSCachedURLResponse> cached,
                                       const NSURLRequest& request) override {
        ++stores;
        NSURLCache::storeCachedResponseForRequest(std::move(cached), *keyRequest(request));
    }
};

TEST_F(URLCacheTest, SessionGoesThroughSubclassOverrides) {
    sandbox::FakeServer server;
    ASSERT_TRUE(server.start());
    server.route("GET", "/item", sandbox::Reply::text(200, "served once"));

    // The object is made first and initialised afterwards because the static factory creates a
    // plain NSURLCache, not the subclass.
    auto cache = make<BodyKeyedCache>();
    cache->initWithMemoryCapacityDiskCapacityDiskPath(kMiB, kMiB, "body-keyed");
    auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    config->setURLCache(cache);
    auto session =
        NSURLSession::sessionWithConfigurationDelegateDelegateQueue(config, nullptr, NSOperationQueue::mainQueue());
    auto load = [&](int policy) {
        auto request = NSMutableURLRequest::requestWithURL(Value::url(server.url("/item")));
        request->setCachePolicy(policy);
        std::string body;
        bool done = false;
        session
            ->dataTaskWithRequestCompletionHandler(request,
                                                   [&](const Value& d, auto, const Value&) {
                                                       body = textOf(d);
                                                       done = true;
                                                   })
            ->resume();
        EXPECT_TRUE(runUntil([&] { return done; }, 10));
        return body;
    };

    EXPECT_EQ(load(NSURLRequestUseProtocolCachePolicy), "served once");
    // The store may come after the completion handler has run, so the test waits for it. Without
    // the wait, the cached load below could miss and go to the server.
    ASSERT_TRUE(runUntil([&] { return cache->stores == 1; }, 10));
    // Naming the base class bypasses the override, so the rewritten key is looked up directly and
    // the fetch counter does not move.
    EXPECT_TRUE(cache->NSURLCache::cachedResponseForRequest(*get("https://keys.test/entry#/item")));

    EXPECT_EQ(load(NSURLRequestReturnCacheDataElseLoad), "served once");
    EXPECT_GE(cache->fetches, 1);
    // The count is still the one from the first load, so the second body came from the cache and
    // not from another request.
    EXPECT_EQ(server.requestCount(), 1u);
    session->invalidateAndCancel();
}

}  // namespace

RT_REGISTER(BodyKeyedCache);
