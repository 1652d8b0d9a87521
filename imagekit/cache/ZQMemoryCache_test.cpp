/*
 * Checks the memory cache through its public calls: which keys survive a limit or a trim, when
 * automatic rounds run, what the two notifications do, and where evicted values are destroyed.
 * Tests name their keys k0, k1 and so on where several are stored, so that keysIn can list the
 * survivors. Work that the cache queues is awaited with runUntil, while advance moves the clock,
 * which lets ages and rounds be worked out in exact seconds. The last test gives up a fixed order
 * of events and checks the limits only after its threads have joined.
 */
#include "imagekit/cache/ZQMemoryCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSThread.h"
#include "platform/testing/PlatformTest.h"

namespace {

// Notes on which thread it died.
class Tracked : public NSObject {
public:
    // Both pointers are borrowed, so the atomics must outlive the object, even when its release is
    // queued. diedOnMain may stay null where the thread does not matter.
    explicit Tracked(std::atomic<int>* deaths, std::atomic<bool>* diedOnMain = nullptr)
        : deaths_(deaths), diedOnMain_(diedOnMain) {}
    ~Tracked() override {
        // The flag is stored before the count is raised, so a test that has seen the count change
        // reads a flag already written.
        if (diedOnMain_) *diedOnMain_ = NSThread::isMainThread();
        ++*deaths_;
    }

private:
    std::atomic<int>* deaths_;
    std::atomic<bool>* diedOnMain_;
};

// Probes with containsObjectForKey, because a hit in objectForKey would make the entry the most
// recently used and change what is evicted next. The answer is in index order, not in order of
// use.
std::vector<std::string> keysIn(ZQMemoryCache& c, int n) {
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i)
        if (c.containsObjectForKey("k" + std::to_string(i))) keys.push_back("k" + std::to_string(i));
    return keys;
}

using ZQMemoryCacheTest = PlatformTest;

}  // namespace

TEST_F(ZQMemoryCacheTest, NilObjectsAndKeys) {
    auto c = ZQMemoryCache::create();
    c->setObjectForKey(Value("a"), "k");
    EXPECT_EQ(c->objectForKey("k").str(), "a");
    c->setObjectForKey(Value(), "k");  // nil removes
    EXPECT_FALSE(c->containsObjectForKey("k"));
    EXPECT_TRUE(c->objectForKey("missing").isNil());
    c->removeObjectForKey("missing");
    EXPECT_EQ(c->totalCount(), 0u);
    // An unnamed cache shows no parenthesis at all; the name is what adds one below.
    EXPECT_EQ(c->description().find("("), std::string::npos);
    c->setName("images");
    EXPECT_NE(c->description().find("> (images)"), std::string::npos);
}

TEST_F(ZQMemoryCacheTest, CountEvictsAtOnceCostIsTrimmedShortlyAfter) {
    auto c = ZQMemoryCache::create();
    c->setCountLimit(1);
    c->setObjectForKey(Value(1), "k0");
    c->setObjectForKey(Value(2), "k1");
    EXPECT_EQ(keysIn(*c, 2), (std::vector<std::string>{"k1"})) << "synchronously";

    auto d = ZQMemoryCache::create();
    d->setCostLimit(10);
    // Four entries of cost 4 make 16. Without k0 the total is 12, still over 10, and without k1 it
    // is 8, so k2 and k3 stay. A trim that runs between two inserts ends with the same pair.
    for (int i = 0; i < 4; ++i) d->setObjectForKeyWithCost(Value(i), "k" + std::to_string(i), 4);
    EXPECT_TRUE(runUntil([&] { return d->totalCost() <= 10; }));
    EXPECT_EQ(keysIn(*d, 4), (std::vector<std::string>{"k2", "k3"}));
    // If the old 4 were still counted, the sums would be off: 9 for k2 plus 4 for k3 is 13, over
    // 10, so k3, now the least recently used, goes and exactly 9 is left.
    d->setObjectForKeyWithCost(Value(9), "k2", 9);  // a new cost for a key counts once
    EXPECT_TRUE(runUntil([&] { return d->totalCost() == 9; }));
    EXPECT_EQ(keysIn(*d, 4), (std::vector<std::string>{"k2"}));
}

TEST_F(ZQMemoryCacheTest, ReadingRefreshesTheLeastRecentlyUsedOrder) {
    auto c = ZQMemoryCache::create();
    for (int i = 0; i < 5; ++i) c->setObjectForKey(Value(i), "k" + std::to_string(i));
    // After the two reads the order from most to least recent is k1, k0, k4, k3, k2, so a trim to
    // three drops k2 and k3 although k0 and k1 were stored first.
    c->objectForKey("k0");
    c->objectForKey("k1");
    c->trimToCount(3);
    EXPECT_EQ(keysIn(*c, 5), (std::vector<std::string>{"k0", "k1", "k4"}));
    c->setCountLimit(3);
    c->objectForKey("k4");  // protects k4 from the next eviction: k0 is now the oldest
    c->setObjectForKey(Value(5), "k5");
    EXPECT_EQ(keysIn(*c, 6), (std::vector<std::string>{"k1", "k4", "k5"}));
}

TEST_F(ZQMemoryCacheTest, LimitsOfZeroEmpty) {
    struct Case {
        const char* name;
        std::function<void(ZQMemoryCache&)> trim;
    } cases[] = {
        {"count 0", [](ZQMemoryCache& c) { c.trimToCount(0); }},
        {"cost 0", [](ZQMemoryCache& c) { c.trimToCost(0); }},
        {"age 0", [](ZQMemoryCache& c) { c.trimToAge(0); }},
        {"age -1", [](ZQMemoryCache& c) { c.trimToAge(-1); }},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = ZQMemoryCache::create();
        // Both totals stand at 3 before the trim, so the zeros below show that the cost is taken
        // down together with the entries.
        for (int i = 0; i < 3; ++i) c->setObjectForKeyWithCost(Value(i), "k" + std::to_string(i), 1);
        k.trim(*c);
        EXPECT_EQ(c->totalCount(), 0u);
        EXPECT_EQ(c->totalCost(), 0u);
    }
    auto c = ZQMemoryCache::create();
    c->setCostLimit(0);
    // A cost of 1 is already over a limit of 0. The entry goes in first and is removed by the
    // queued trim, hence the wait.
    c->setObjectForKeyWithCost(Value(1), "k", 1);
    EXPECT_TRUE(runUntil([&] { return c->totalCount() == 0; }));
}

TEST_F(ZQMemoryCacheTest, AgesAndAutomaticTrimsFollowTheClock) {
    auto c = ZQMemoryCache::create();  // automatic trims every 5 s: at 5, 10, 15, ...
    c->setAgeLimit(10);
    c->setObjectForKey(Value(0), "k0");
    advance(4);
    c->setObjectForKey(Value(1), "k1");
    // At t = 4 the entries are 4 s and 0 s old, so this trim must remove neither.
    c->trimToAge(10);
    advance(4);  // t = 8: the round at 5 keeps both
    // This probe must not refresh the access times: if it touched k0 at t = 8, the round at 15
    // would find it only 7 s old and keep it.
    EXPECT_EQ(keysIn(*c, 2), (std::vector<std::string>{"k0", "k1"}));
    advance(4);  // t = 12
    c->objectForKey("k1");
    advance(4);  // t = 16: the round at 15 finds k0 15 s old, k1 3 s
    EXPECT_TRUE(runUntil([&] { return !c->containsObjectForKey("k0"); }));
    EXPECT_TRUE(c->containsObjectForKey("k1"));

    // The interval is read when each round is scheduled.
    c->setAutoTrimInterval(60);
    c->setAgeLimit(1);
    // k1 was last read at t = 12 and k2 is stored at 16, so the round at 20 finds them 8 s and 4 s
    // old, both past the new limit of 1 s.
    c->setObjectForKey(Value(2), "k2");
    advance(5);  // t = 21: the round at 20 was scheduled with 5 s; the next one is at 80
    EXPECT_TRUE(runUntil([&] { return c->totalCount() == 0; }));
    c->setObjectForKey(Value(3), "k3");
    // At t = 51 k3 is 30 s old, far past the limit, yet still present: an age limit takes effect
    // only when a trim runs.
    advance(30);
    EXPECT_TRUE(c->containsObjectForKey("k3")) << "the next round is at 80 s";
    advance(30);
    EXPECT_TRUE(runUntil([&] { return c->totalCount() == 0; }));
}

TEST_F(ZQMemoryCacheTest, APendingTrimOfADestroyedCacheDoesNothing) {
    std::atomic<int> deaths{0};
    {
        auto c = ZQMemoryCache::create();
        // With synchronous release the value dies as the cache goes out of scope, so the count can
        // be checked right after the block without waiting.
        c->setReleaseAsynchronously(false);
        c->setObjectForKey(Value(make<Tracked>(&deaths)), "k");
    }
    EXPECT_EQ(deaths.load(), 1);
    advance(6);  // the round scheduled by the dead cache finds nothing
    EXPECT_EQ(deaths.load(), 1);
}

TEST_F(ZQMemoryCacheTest, NotificationsRunTheBlocksAndEmptyAsConfigured) {
    struct Case {
        const std::string& name;
        bool removes;
    } cases[] = {
        {UIApplicationDidReceiveMemoryWarningNotification, true},
        {UIApplicationDidReceiveMemoryWarningNotification, false},
        {UIApplicationDidEnterBackgroundNotification, true},
        {UIApplicationDidEnterBackgroundNotification, false},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name + (k.removes ? " removes" : " keeps"));
        auto c = ZQMemoryCache::create();
        int memory = 0, background = 0;
        c->setDidReceiveMemoryWarningBlock([&](ZQMemoryCache&) { ++memory; });
        c->setDidEnterBackgroundBlock([&](ZQMemoryCache&) { ++background; });
        c->setShouldRemoveAllObjectsOnMemoryWarning(k.removes);
        // Both switches get the same value, so the result depends on the posted notification
        // alone. The matching block is expected to run once even when nothing is removed.
        c->setShouldRemoveAllObjectsWhenEnteringBackground(k.removes);
        c->setObjectForKey(Value(1), "k");
        // Nothing is awaited afterwards: the block and the emptying must be finished when the post
        // returns.
        NSNotificationCenter::defaultCenter()->postNotificationName(k.name);
        bool warning = k.name == UIApplicationDidReceiveMemoryWarningNotification;
        EXPECT_EQ(memory, warning ? 1 : 0);
        EXPECT_EQ(background, warning ? 0 : 1);
        EXPECT_EQ(c->containsObjectForKey("k"), !k.removes);
    }
}

TEST_F(ZQMemoryCacheTest, EvictedValuesDieWhereTheReleaseRuleSays) {
    struct Case {
        bool async, onMain;
        bool diesAtOnce;
        bool diesOnMain;
    } cases[] = {
        {false, false, true, true},  // released on the caller's (main) thread
        {true, false, false, false},
        {true, true, false, true},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(std::string(k.async ? "async" : "sync") + (k.onMain ? " main" : ""));
        std::atomic<int> deaths{0};
        std::atomic<bool> onMain{false};
        auto c = ZQMemoryCache::create();
        c->setReleaseAsynchronously(k.async);
        c->setReleaseOnMainThread(k.onMain);
        // The cache holds the only reference once this statement ends, so removing the key is what
        // destroys the object.
        c->setObjectForKey(Value(make<Tracked>(&deaths, &onMain)), "k");
        c->removeObjectForKey("k");
        // Checked only for the synchronous case. A queued release may or may not have run by now,
        // so nothing is asserted about it here.
        if (k.diesAtOnce) {
            EXPECT_EQ(deaths.load(), 1);
        }
        ASSERT_TRUE(runUntil([&] { return deaths.load() == 1; }));
        EXPECT_EQ(onMain.load(), k.diesOnMain);
    }
}

TEST_F(ZQMemoryCacheTest, ThreadsShareOneCache) {
    auto c = ZQMemoryCache::create();
    c->setCountLimit(50);
    c->setCostLimit(200);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([c, t] {
            for (int i = 0; i < 2000; ++i) {
                // As 7 and 120 share no factor, each thread walks all 120 keys, more than the
                // count limit of 50. Thread t writes keys equal to t modulo 5 and removes those
                // equal to t + 4: thread 0 writes 0, 35, 70 and removes 14, 49, 84, which thread 4
                // writes.
                std::string key = "k" + std::to_string((i * 7 + t) % 120);
                switch (i % 5) {
                    case 0: c->setObjectForKeyWithCost(Value(i), key, i % 9); break;
                    case 1: c->objectForKey(key); break;
                    case 2: c->removeObjectForKey(key); break;
                    case 3: c->trimToCount(40); break;
                    default: c->containsObjectForKey(key); break;
                }
            }
        });
    for (auto& t : threads) t.join();
    // The cost may still be over its limit when the threads end, since that trim is queued. The
    // count is checked without waiting because inserts enforce it at once.
    EXPECT_TRUE(runUntil([&] { return c->totalCost() <= 200; }));
    EXPECT_LE(c->totalCount(), 50u);
}
