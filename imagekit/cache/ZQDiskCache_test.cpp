/*
 * Drives the disk cache against folders under the test's temporary root and checks both its
 * answers and the files it leaves in the folder's data directory. Many cases store raw bytes, so
 * that sizes and costs can be worked out by hand from the lengths passed in. Time is moved with
 * advance, and queued work is awaited with runUntil, so a check on a callback's effect has to
 * follow such a wait. A folder name used twice in a test reaches the same live cache or its
 * leftovers.
 */
#include "imagekit/cache/ZQDiskCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "imagekit/cache/ZQInitError.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/security/CommonDigest.h"
#include "platform/testing/PlatformTest.h"

namespace fs = std::filesystem;

namespace {

class ZQDiskCacheTest : public PlatformTest {
protected:
    std::string folder(const std::string& name = "disk") { return temporaryRoot() + "/" + name; }
    // Entries are counted one level deep. A folder that cannot be opened sets the error code,
    // which ends the loop before its first step and gives 0.
    static size_t filesIn(const std::string& dir) {
        size_t n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    }
};

Value bytesOfLength(size_t n) { return Value::data(Bytes(n, 0x5A)); }

// A raw-bytes cache: objects are stored as they are.
void storeBytesAsIs(ZQDiskCache& c) {
    // Keyed archiving would wrap the value in bytes of its own, and lengths and costs would no
    // longer be the ones the tests pass in.
    c.setCustomArchiveBlock([](const Value& o) { return o; });
    c.setCustomUnarchiveBlock([](const Value& b) { return b; });
}

}  // namespace

TEST_F(ZQDiskCacheTest, OneLiveCachePerFolder) {
    auto a = ZQDiskCache::initWithPathInlineThreshold(folder(), 100);
    auto b = ZQDiskCache::initWithPathInlineThreshold(folder(), 5);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->inlineThreshold(), 100u) << "the second threshold is ignored";
    auto other = ZQDiskCache::initWithPath(folder("other"));
    EXPECT_NE(a, other);
    // Both pointers have to go: either one alone would keep the cache live, and c would get it
    // back with its threshold of 100.
    a.reset();
    b.reset();
    auto c = ZQDiskCache::initWithPathInlineThreshold(folder(), 5);
    EXPECT_EQ(c->inlineThreshold(), 5u) << "a new cache once the old one is gone";
    EXPECT_FALSE(ZQDiskCache::initWithPath(""));
    EXPECT_THROW(ZQDiskCache::init(), ZQInitError);
}

TEST_F(ZQDiskCacheTest, ThresholdsChooseInlineOrFile) {
    // The first two rows sit on either side of the boundary: 20480 bytes at a threshold of 20480
    // stay inline, one byte more makes a file. The rows with 0 and UINT64_MAX show that size stops
    // mattering at the two extremes.
    struct Case {
        uint64_t threshold;
        size_t length;
        bool inFile;
    } cases[] = {
        {20480, 20480, false}, {20480, 20481, true}, {0, 1, true}, {UINT64_MAX, 1 << 20, false}, {10, 5, false},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threshold) + " / " + std::to_string(c.length));
        std::string dir = folder("t" + std::to_string(n++));
        auto cache = ZQDiskCache::initWithPathInlineThreshold(dir, c.threshold);
        storeBytesAsIs(*cache);
        cache->setObjectForKey(bytesOfLength(c.length), "the key");
        EXPECT_EQ(filesIn(dir + "/data"), c.inFile ? 1u : 0u);
        if (c.inFile) {
            EXPECT_TRUE(fs::exists(dir + "/data/" + Crypto::md5Hex("the key")));
        }
        EXPECT_EQ(cache->objectForKey("the key").bytes().size(), c.length);
        EXPECT_EQ(cache->totalCost(), int64_t(c.length));
    }
}

TEST_F(ZQDiskCacheTest, ArchivingFailuresStoreNothingAndReadAsNil) {
    auto cache = ZQDiskCache::initWithPath(folder());
    cache->setObjectForKey(D({{"a", 1}, {"b", A({"x", 2.5})}}), "dict");
    EXPECT_TRUE(cache->objectForKey("dict").isEqual(D({{"a", 1}, {"b", A({"x", 2.5})}})));
    cache->setObjectForKey(Value::error("d", 1), "error");  // errors do not archive
    EXPECT_FALSE(cache->containsObjectForKey("error"));
    cache->setObjectForKey(Value(), "dict");
    EXPECT_FALSE(cache->containsObjectForKey("dict"));

    auto raw = ZQDiskCache::initWithPath(folder("raw"));
    raw->setCustomArchiveBlock([](const Value& o) { return o; });
    raw->setObjectForKey(Value::data("not an archive", 14), "junk");
    raw->setCustomArchiveBlock(nullptr);
    // The 14 bytes went in untouched but are read back through keyed unarchiving, which rejects
    // them. So containment can be true for a key whose object reads as nil.
    EXPECT_TRUE(raw->containsObjectForKey("junk"));
    EXPECT_TRUE(raw->objectForKey("junk").isNil()) << "bytes that fail to unarchive";
    raw->setCustomArchiveBlock([](const Value&) { return Value(); });
    raw->setObjectForKey(Value("x"), "refused");
    EXPECT_FALSE(raw->containsObjectForKey("refused"));
}

TEST_F(ZQDiskCacheTest, ExtendedDataTravelsWithTheObject) {
    auto cache = ZQDiskCache::initWithPath(folder());
    auto object = make<NSObject>();  // not archivable: a raw-bytes cache keeps a stand-in
    cache->setCustomArchiveBlock([](const Value&) { return Value::data("stand-in", 8); });
    // Each read makes a new object, so the extra bytes found on back cannot come from the
    // original's slot: they were stored with the entry and attached again on reading.
    cache->setCustomUnarchiveBlock([](const Value&) { return Value(make<NSObject>()); });
    ZQDiskCache::setExtendedDataToObject(Value::data("extra", 5), Value(object));
    cache->setObjectForKey(Value(object), "k");
    Value back = cache->objectForKey("k");
    ASSERT_TRUE(back.isObject());
    EXPECT_NE(back.obj(), object);
    EXPECT_EQ(ZQDiskCache::getExtendedDataFromObject(back).bytes(), Value::data("extra", 5).bytes());

    storeBytesAsIs(*cache);
    cache->setObjectForKeyWithExtendedData(Value::data("png", 3), "bytes", Value::data("scale", 5));
    auto [bytes, extended] = cache->objectAndExtendedDataForKey("bytes");
    EXPECT_EQ(bytes.bytes().size(), 3u);
    EXPECT_EQ(extended.bytes().size(), 5u);
    EXPECT_TRUE(ZQDiskCache::getExtendedDataFromObject(Value()).isNil());
}

TEST_F(ZQDiskCacheTest, CustomFileNamesFallBackToMD5) {
    auto cache = ZQDiskCache::initWithPathInlineThreshold(folder(), 0);
    storeBytesAsIs(*cache);
    cache->setCustomFileNameBlock([](const std::string& key) {
        if (key == "good") return Value("good.bin");
        if (key == "none") return Value();
        // The key escape becomes ../escape, which would land in the cache folder beside the data
        // directory. Such a name is refused and logged, and the MD5 name is used instead.
        return Value("../" + key);
    });
    for (const char* key : {"good", "none", "escape"}) cache->setObjectForKey(bytesOfLength(3), key);
    EXPECT_TRUE(fs::exists(folder() + "/data/good.bin"));
    EXPECT_TRUE(fs::exists(folder() + "/data/" + Crypto::md5Hex("none")));
    EXPECT_TRUE(fs::exists(folder() + "/data/" + Crypto::md5Hex("escape")));
    EXPECT_FALSE(fs::exists(folder() + "/escape"));
    EXPECT_TRUE(log().contains("is not one path component"));
}

TEST_F(ZQDiskCacheTest, TrimsByCountCostAgeAndFreeSpace) {
    auto cache = ZQDiskCache::initWithPathInlineThreshold(folder(), 10);
    storeBytesAsIs(*cache);
    for (int i = 0; i < 10; ++i) {
        cache->setObjectForKey(bytesOfLength(20), "k" + std::to_string(i));
        // Gives each entry a time of its own, k0 at 0 up to k9 at 9, so that oldest first is a
        // definite order.
        advance(1);
    }
    cache->trimToCount(8);
    EXPECT_EQ(cache->totalCount(), 8);
    EXPECT_FALSE(cache->containsObjectForKey("k1"));
    // Eight entries cost 160, so three more go: 160 - 60 = 100, which leaves k5 to k9.
    cache->trimToCost(100);
    EXPECT_EQ(cache->totalCost(), 100);
    // k5 and k6 are 5 and 4 s old and go; k7 is exactly 3 s old and stays with k8 and k9, so an
    // age equal to the limit is kept.
    cache->trimToAge(3);  // now t = 10: items of t 5..9 are 1..5 s old
    EXPECT_EQ(cache->totalCount(), 3);
    EXPECT_EQ(filesIn(folder() + "/data"), 3u);

    // Free space: the device profile says how much is left.
    DeviceProfile::shared()->setValue("diskFreeBytes", Value(uint64_t(1000)));
    // Dropping one entry would free 20 bytes, still 10 short, so a second has to go although that
    // frees 40.
    cache->setFreeDiskSpaceLimit(1030);  // 30 bytes short: the oldest two of 60 go
    // Has to be set before time reaches 60, as the round at 60 uses it to set the next: 60 + 1000
    // = 1060.
    cache->setAutoTrimInterval(1000);
    advance(50);  // t = 60: the round scheduled at creation; the next one is at 1060
    EXPECT_TRUE(runUntil([&] { return cache->totalCount() == 1; }));
    cache->setFreeDiskSpaceLimit(0);  // 0 never trims
    cache->setAgeLimit(0);            // an age limit of 0 empties at the next trim
    // Brings the time to 60 + 999 = 1059, one second before the next round, so the new age limit
    // has not been applied yet.
    advance(999);
    EXPECT_EQ(cache->totalCount(), 1);
    advance(2);
    EXPECT_TRUE(runUntil([&] { return cache->totalCount() == 0; }));
}

TEST_F(ZQDiskCacheTest, CallbackFormsRunOnTheQueue) {
    auto cache = ZQDiskCache::initWithPath(folder());
    // The queue is concurrent, so each step waits for the one before; otherwise the lookup could
    // run ahead of the store it is meant to see.
    std::atomic<int> step{0};
    cache->setObjectForKeyWithBlock(Value("v"), "k", [&] { step = 1; });
    ASSERT_TRUE(runUntil([&] { return step == 1; }));
    std::atomic<bool> contains{false};
    cache->containsObjectForKeyWithBlock("k", [&](const std::string& key, bool c) {
        contains = c && key == "k";
        step = 2;
    });
    ASSERT_TRUE(runUntil([&] { return step == 2; }));
    EXPECT_TRUE(contains.load());
    // A plain value written on the queue. The block sets the atomic step after it, so once step
    // reads 3 the write is complete and visible here.
    Value got;
    cache->objectForKeyWithBlock("k", [&](const std::string&, const Value& o) {
        got = o;
        step = 3;
    });
    ASSERT_TRUE(runUntil([&] { return step == 3; }));
    EXPECT_EQ(got.str(), "v");
    std::atomic<int64_t> count{-2};
    cache->totalCountWithBlock([&](int64_t n) { count = n; });
    ASSERT_TRUE(runUntil([&] { return count == 1; }));
    cache->removeObjectForKeyWithBlock("k", [&](const std::string&) { step = 4; });
    ASSERT_TRUE(runUntil([&] { return step == 4; }));
    EXPECT_FALSE(cache->containsObjectForKey("k"));
    for (int i = 0; i < 40; ++i) cache->setObjectForKey(Value(i), "n" + std::to_string(i));
    std::vector<int64_t> progress;
    std::atomic<int> ended{0};
    cache->removeAllObjectsWithProgressBlockEndBlock([&](int64_t removed, int64_t) { progress.push_back(removed); },
                                                     [&](bool error) { ended = error ? 2 : 1; });
    ASSERT_TRUE(runUntil([&] { return ended != 0; }));
    EXPECT_EQ(ended.load(), 1);
    // The counts are running totals: a batch of 32, then the remaining 8 make 40.
    EXPECT_EQ(progress, (std::vector<int64_t>{32, 40}));
    cache->trimToAgeWithBlock(1, [&] { step = 5; });
    ASSERT_TRUE(runUntil([&] { return step == 5; }));
}

TEST_F(ZQDiskCacheTest, AfterWillTerminateEverythingIsANoOp) {
    auto cache = ZQDiskCache::initWithPath(folder());
    cache->setObjectForKey(Value("v"), "k");
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillTerminateNotification);
    EXPECT_FALSE(cache->containsObjectForKey("k"));
    EXPECT_TRUE(cache->objectForKey("k").isNil());
    cache->setObjectForKey(Value("w"), "k2");
    EXPECT_EQ(cache->totalCount(), -1);
    EXPECT_EQ(cache->totalCost(), -1);
    std::atomic<int> ended{0};
    cache->removeAllObjectsWithProgressBlockEndBlock(nullptr, [&](bool error) { ended = error ? 2 : 1; });
    ASSERT_TRUE(runUntil([&] { return ended != 0; }));
    EXPECT_EQ(ended.load(), 2);
    // Without this, asking for the folder again would answer the same terminated cache, and k
    // would read as nil.
    cache.reset();
    EXPECT_EQ(ZQDiskCache::initWithPath(folder())->objectForKey("k").str(), "v") << "the store itself kept it";
}

TEST_F(ZQDiskCacheTest, DescriptionNamesThePath) {
    auto cache = ZQDiskCache::initWithPath(folder());
    EXPECT_NE(cache->description().find("> (" + folder() + ")"), std::string::npos);
    cache->setName("images");
    EXPECT_NE(cache->description().find("> (images:" + folder() + ")"), std::string::npos);
}

TEST_F(ZQDiskCacheTest, ThreadsShareOneCache) {
    auto cache = ZQDiskCache::initWithPathInlineThreshold(folder(), 64);
    storeBytesAsIs(*cache);
    std::vector<std::thread> threads;
    for (int t = 0; t < 5; ++t)
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 150; ++i) {
                std::string key = "k" + std::to_string((i + t * 3) % 40);
                switch (i % 6) {
                    case 0: cache->setObjectForKey(bytesOfLength(size_t(i % 3 ? 16 : 200)), key); break;
                    case 1: cache->objectForKey(key); break;
                    case 2: cache->removeObjectForKey(key); break;
                    case 3: cache->trimToCount(30); break;
                    case 4: cache->objectForKeyWithBlock(key, [](const std::string&, const Value&) {}); break;
                    default: cache->totalCost(); break;
                }
            }
        });
    // The stores in the loop are blocking calls, so after the joins the threads have left nothing
    // but reads on the queue, and no entry can appear once the removal is done.
    for (auto& t : threads) t.join();
    std::atomic<bool> drained{false};
    cache->removeAllObjectsWithBlock([&] { drained = true; });
    EXPECT_TRUE(runUntil([&] { return drained.load(); }, 20));
    EXPECT_EQ(cache->totalCount(), 0);
}
