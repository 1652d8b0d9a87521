/*
 * Checks how flags become a status and how a report reaches the block, the notification, the
 * stored status and key observers. Some tests use managers without a reachability object and hand
 * them reports directly, so the platform plays no part; the monitoring test injects flags into the
 * platform layer and goes through start and stop. Reports land on the main queue, so a test has to
 * drain or run the main loop before it looks at the results.
 */
#include "http/NetworkReachabilityManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/Testing.h"
#include "platform/net/SCNetworkReachability.h"
#include "platform/testing/PlatformTest.h"

namespace {

class ReachabilityTest : public PlatformTest {};

TEST(ReachabilityStatusTest, FlagsGiveTheirStatus) {
    // The rows take the connection rules one at a time. 0x2 | 0x4 | 0x20 is reachable because the
    // connection starts on demand, the same with 0x10 is not because the user must step in, and
    // 0x40000 alone is not because the reachable bit is missing.
    struct Case {
        uint32_t flags;
        int64_t status;
    } cases[] = {
        {0x2, 2}, {0x2 | 0x40000, 1},    {0x2 | 0x4, 0}, {0x2 | 0x4 | 0x8, 2}, {0x2 | 0x4 | 0x20 | 0x10, 0},
        {0, 0},   {0x2 | 0x4 | 0x20, 2}, {0x40000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CRNetworkReachabilityManager::statusFromFlags(c.flags), c.status) << std::hex << c.flags;
        EXPECT_EQ(SDPNetworkReachabilityManager::statusFromFlags(c.flags), c.status);
    }
}

class KeyWatcher : public NSObject {
public:
    std::vector<std::pair<std::string, Value>> changes;  // key, new value
    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject*, const Value& change,
                                                     void*) override {
        // The new value is in the change only when the observer was added with
        // NSKeyValueObservingOptionNew.
        changes.emplace_back(keyPath, change[NSKeyValueChangeNewKey]);
    }
};

TEST_F(ReachabilityTest, ReportsReachTheBlockTheStatusAndTheNotification) {
    // A null target is enough here, since deliverReachabilityReport never touches it.
    auto cr = CRNetworkReachabilityManager::initWithReachability(nullptr);
    auto sdp = SDPNetworkReachabilityManager::initWithReachability(nullptr);
    EXPECT_EQ(cr->networkReachabilityStatus(), -1);
    EXPECT_FALSE(cr->isReachable());
    EXPECT_EQ(cr->localizedNetworkReachabilityStatusString(), "Unknown");
    cr->startMonitoring();  // no reachability object: nothing happens
    drainMainRunLoop();
    EXPECT_EQ(cr->networkReachabilityStatus(), -1);

    std::vector<NSNotification> seen;
    // The nil object accepts notifications from any sender, which is needed because the SDP
    // manager posts without one. The block refers to a local vector, so the observer is removed
    // before the test ends.
    auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        kHTTPReachabilityDidChangeNotification, Value(), nullptr, [&](const NSNotification& n) { seen.push_back(n); });
    std::vector<int64_t> blockSaw;
    cr->setReachabilityStatusChangeBlock([&](int64_t s) { blockSaw.push_back(s); });

    cr->deliverReachabilityReport(0x2 | 0x40000);
    cr->deliverReachabilityReport(0x2 | 0x40000);  // unchanged: reported again
    sdp->deliverReachabilityReport(0x2);
    EXPECT_TRUE(seen.empty());  // delivered on the main queue
    drainMainRunLoop();
    // Two reports came from the CR manager and one from the SDP manager. The repeated status is
    // not dropped, so the block also hears 1 twice.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(blockSaw, (std::vector<int64_t>{1, 1}));
    EXPECT_TRUE(cr->isReachableViaWWAN());
    EXPECT_EQ(cr->localizedNetworkReachabilityStatusString(), "Reachable via WWAN");
    EXPECT_EQ(sdp->localizedNetworkReachabilityStatusString(), "Reachable via WiFi");
    EXPECT_TRUE(seen[0].object.isIdenticalTo(Value(cr)));
    EXPECT_EQ(seen[0].userInfo["CorvaneReachabilityNotificationStatusItem"].integerValue(), 1);
    EXPECT_TRUE(seen[2].object.isNil());
    EXPECT_EQ(seen[2].userInfo["SDPNetworkingReachabilityNotificationStatusItem"].integerValue(), 2);
    NSNotificationCenter::defaultCenter()->removeObserver(token.get());
}

// The derived keys read their values, and their observers hear every status
// change with the new value.
TEST_F(ReachabilityTest, DerivedKeysReadAndReachObserversWithTheirValues) {
    // The two managers are unrelated types, so a generic lambda runs the same steps for both.
    auto check = [](auto manager, const char* copy) {
        const std::vector<std::string> keys = {"reachable", "reachableViaWWAN", "reachableViaWiFi"};
        // The status starts at -1, for which all three derived keys are false.
        for (const auto& key : keys) EXPECT_EQ(manager->valueForKey(key), Value(false)) << copy << " " << key;
        auto watcher = make<KeyWatcher>();
        for (const auto& key : keys)
            manager->addObserverForKeyPathOptionsContext(watcher.get(), key, NSKeyValueObservingOptionNew, nullptr);
        struct Step {
            uint32_t flags;
            bool reachable, viaWWAN, viaWiFi;
        } steps[] = {{0x2 | 0x40000, true, true, false}, {0x2, true, false, true}, {0, false, false, false}};
        // Each step expects all three keys to be heard, even those whose value stays the same. In
        // the first step reachableViaWiFi goes from false to false and is still reported.
        for (const auto& step : steps) {
            watcher->changes.clear();
            manager->deliverReachabilityReport(step.flags);
            drainMainRunLoop();
            // Sorting makes the check independent of the order in which the keys are notified.
            // Capitals sort before small letters, so reachableViaWWAN comes before
            // reachableViaWiFi, as in the expected list.
            std::sort(watcher->changes.begin(), watcher->changes.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            EXPECT_EQ(watcher->changes,
                      (std::vector<std::pair<std::string, Value>>{{"reachable", Value(step.reachable)},
                                                                  {"reachableViaWWAN", Value(step.viaWWAN)},
                                                                  {"reachableViaWiFi", Value(step.viaWiFi)}}))
                << copy << " " << std::hex << step.flags;
            EXPECT_EQ(manager->valueForKey("reachable"), Value(step.reachable)) << copy;
            EXPECT_EQ(manager->valueForKey("reachableViaWWAN"), Value(step.viaWWAN)) << copy;
            EXPECT_EQ(manager->valueForKey("reachableViaWiFi"), Value(step.viaWiFi)) << copy;
        }
        // The watcher was registered by raw pointer, so it has to be removed before it is
        // destroyed at the end of the lambda.
        for (const auto& key : keys) manager->removeObserverForKeyPath(watcher.get(), key);
    };
    check(CRNetworkReachabilityManager::initWithReachability(nullptr), "CR");
    check(SDPNetworkReachabilityManager::initWithReachability(nullptr), "SDP");
}

class MonitoringTest : public PlatformTest {
protected:
    void TearDown() override {
        // The injected flags are shared by the whole process, so they are cleared here to keep
        // them from reaching the next test.
        SCNetworkReachabilityInjectFlags(std::nullopt);
        PlatformTest::TearDown();
    }
};

TEST_F(MonitoringTest, StartingReportsTheCurrentStatusAndChangesFollowUntilStopped) {
    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN);
    auto cr = CRNetworkReachabilityManager::manager();
    ASSERT_TRUE(cr->networkReachability());
    std::vector<int64_t> seen;
    cr->startMonitoring();
    // The first report waits on the main queue, which does not run before runUntil, and the block
    // is looked up only at delivery.
    cr->setReachabilityStatusChangeBlock([&](int64_t s) { seen.push_back(s); });  // just after: still in time
    ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(cr->networkReachabilityStatus(), 1);

    // No new start is made here, so this report can only come through the callback scheduled on
    // the main run loop.
    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable);
    ASSERT_TRUE(runUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], 2);

    cr->startMonitoring();  // twice: reports again, scheduled once
    ASSERT_TRUE(runUntil([&] { return seen.size() == 3; }));
    // A target scheduled twice would report this one change twice, and the final count of 4 would
    // then fail.
    SCNetworkReachabilityInjectFlags(0);
    ASSERT_TRUE(runUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen[3], 0);

    cr->stopMonitoring();
    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable);
    // Gives a report that got through after the stop the chance to arrive, so that the unchanged
    // count means something.
    drainMainRunLoop();
    EXPECT_EQ(seen.size(), 4u);
    // Stopping keeps the last delivered status, 0, and neither falls back to unknown nor takes up
    // the flags injected since.
    EXPECT_EQ(cr->networkReachabilityStatus(), 0);
    EXPECT_EQ(SDPNetworkReachabilityManager::sharedManager(), SDPNetworkReachabilityManager::sharedManager());
    EXPECT_FALSE(SDPNetworkReachabilityManager::managerForDomain("")->networkReachability());
}

}  // namespace
