// The network watchers: the flag rules, the change reports (blocks on the
// object's queue, the notification on the main queue) and the watcher that
// starts the init once a network is there.
#include "aggregator/VeltoSDKReachability.h"

#include <gtest/gtest.h>

#include <atomic>

#include "aggregator/AggregatorTestSupport.h"
#include "aggregator/QMNetWorkUtil.h"

namespace {

// Short names let the tables below spell each flag set as a sum of bits.
constexpr SCNetworkReachabilityFlags R = kSCNetworkReachabilityFlagsReachable;
constexpr SCNetworkReachabilityFlags W = kSCNetworkReachabilityFlagsIsWWAN;
constexpr SCNetworkReachabilityFlags C = kSCNetworkReachabilityFlagsConnectionRequired;
constexpr SCNetworkReachabilityFlags T = kSCNetworkReachabilityFlagsTransientConnection;

class ReachabilityTest : public AggregatorTest {};

// Needs no injected flags or fixture, because isReachableWithFlags judges the flags it is handed
// and, apart from those, only the reachableOnWWAN property.
TEST(VeltoSDKReachabilityRules, FlagsGiveReachability) {
    auto r = VeltoSDKReachability::reachabilityForInternetConnection();
    ASSERT_NE(r, nullptr);
    struct Case {
        SCNetworkReachabilityFlags flags;
        bool onWWAN;
        bool reachable;
    } cases[] = {
        {R, true, true},     {R | C | T, true, false}, {R | C, true, true}, {R | T, true, true},
        {R | W, true, true}, {R | W, false, false},    {0, true, false},    {C | T, true, false},
    };
    // The two R | W cases differ only in the property, which alone turns the answer from true to
    // false. C | T fails at the first check, as the reachable bit is missing.
    for (const Case& c : cases) {
        r->setReachableOnWWAN(c.onWWAN);
        EXPECT_EQ(r->isReachableWithFlags(c.flags), c.reachable) << std::hex << c.flags;
    }
}

TEST(VeltoSDKReachabilityRules, FlagTexts) {
    EXPECT_EQ(VeltoSDKReachability::flagsText(R), "-R -------");
    // The four dashes after "ct" stand for intervention, on traffic, on demand and local address,
    // none of which is set.
    EXPECT_EQ(VeltoSDKReachability::flagsText(R | W | C | T | kSCNetworkReachabilityFlagsIsDirect), "WR ct----d");
    EXPECT_TRUE(VeltoSDKReachability::isIpAddress("10.0.0.1"));
    EXPECT_FALSE(VeltoSDKReachability::isIpAddress("example.invalid"));
    EXPECT_FALSE(VeltoSDKReachability::isIpAddress("::1"));
}

TEST_F(ReachabilityTest, StatusFollowsTheInjectedFlags) {
    auto r = VeltoSDKReachability::reachabilityForInternetConnection();
    struct Case {
        SCNetworkReachabilityFlags flags;
        int64_t status;
        const char* text;
    } cases[] = {{R, 2, "WiFi"}, {R | W, 1, "Cellular"}, {0, 0, "No Connection"}, {R | C | T, 0, "No Connection"}};
    for (const Case& c : cases) {
        // One object serves all the cases, since its queries ask the platform again each time and
        // so see the newly injected flags.
        SCNetworkReachabilityInjectFlags(c.flags);
        EXPECT_EQ(r->currentReachabilityStatus(), c.status) << std::hex << c.flags;
        EXPECT_EQ(r->currentReachabilityString(), c.text);
        EXPECT_EQ(r->reachabilityFlags(), c.flags);
    }
    // Intervention needs the required bit beside its own. On-demand stays false, because neither
    // the traffic nor the demand bit is set.
    SCNetworkReachabilityInjectFlags(R | C | kSCNetworkReachabilityFlagsInterventionRequired);
    EXPECT_TRUE(r->isInterventionRequired());
    EXPECT_TRUE(r->isConnectionRequired());
    EXPECT_FALSE(r->isConnectionOnDemand());
    EXPECT_NE(r->description().find("(-R c-i----)"), std::string::npos);
    // An empty host name yields no platform reference, and therefore no object.
    EXPECT_EQ(VeltoSDKReachability::reachabilityWithHostName(""), nullptr);
}

TEST_F(ReachabilityTest, TheNotifierReportsChangesOnItsQueueAndTheMainQueue) {
    // The numeric host takes the address route, so the test needs no name lookup.
    auto r = VeltoSDKReachability::reachabilityWithURL(Value::url("https://127.0.0.1/path"));
    ASSERT_NE(r, nullptr);
    // The blocks run on the reachability's own queue while the test thread reads these counters,
    // hence the atomics.
    std::atomic<int> reachable{0}, unreachable{0}, any{0};
    std::atomic<bool> onItsQueue{true};
    r->setReachableBlock([&](VeltoSDKReachability&) { ++reachable; });
    r->setUnreachableBlock([&](VeltoSDKReachability&) { ++unreachable; });
    r->setReachabilityBlock([&](VeltoSDKReachability&, SCNetworkReachabilityFlags) {
        ++any;
        if (std::string(dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL)) != "com.brenwick.reachability")
            onItsQueue = false;
    });
    std::vector<Value> notified;
    // Without a queue of its own the observer runs where the notification is posted. That is the
    // main queue, which runUntil lets run, so a plain vector is enough.
    auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        kVeltoSDKReachabilityChangedNotification, Value(), nullptr,
        [&](const NSNotification& n) { notified.push_back(n.object); });
    EXPECT_TRUE(r->startNotifier());
    EXPECT_TRUE(r->startNotifier());  // registers once
    // Starts with no network, so the later change to R is a real change; each step waits for its
    // notification before the next flags go in.
    SCNetworkReachabilityInjectFlags(0);
    ASSERT_TRUE(runUntil([&] { return notified.size() >= 1; }, kWait));
    SCNetworkReachabilityInjectFlags(R);
    ASSERT_TRUE(runUntil([&] { return notified.size() >= 2; }, kWait));
    // Lower bounds, so that an extra report does not fail the test.
    EXPECT_GE(reachable.load(), 1);
    EXPECT_GE(unreachable.load(), 1);
    // Each report runs one of the two outcome blocks and then the general one, so the sums have to
    // agree.
    EXPECT_EQ(any.load(), reachable.load() + unreachable.load());
    EXPECT_TRUE(onItsQueue.load());
    EXPECT_TRUE(notified[0].isIdenticalTo(r->selfValue()));
    // The running notifier would keep the object alive after the test, with blocks that refer to
    // this function's locals. The observer is removed below for the same reason.
    r->stopNotifier();
    EXPECT_FALSE(r->isNotifierRunning());
    NSNotificationCenter::defaultCenter()->removeObserver(token.get());
}

TEST_F(ReachabilityTest, TheWatcherStartsTheInitOnceTheNetworkComes) {
    // The network has to be down before the watcher starts, or the init could begin before the
    // checks of the offline state.
    SCNetworkReachabilityInjectFlags(0);
    auto util = QMNetWorkUtil::sharedInstance();
    util->startNetworkNotifier();
    EXPECT_EQ(util->getNetworkType(), "当前无网络连接");
    EXPECT_FALSE(util->networkAvialable());
    EXPECT_TRUE(util->wanReach()->isNotifierRunning());
    EXPECT_TRUE(util->hostReachability()->isNotifierRunning());
    SDKCooperater::shareCooperater()->setHasCallInit(true);

    SCNetworkReachabilityInjectFlags(R);
    // The change is reported asynchronously, so the test waits for the watcher's flag before
    // checking what followed from it.
    ASSERT_TRUE(runUntil([&] { return util->networkAvialable(); }, kWait));
    EXPECT_TRUE(SDKCooperater::shareCooperater()->initing());
    // This notifier has done its work once a network is there, and is expected to have stopped
    // itself.
    EXPECT_FALSE(util->wanReach()->isNotifierRunning());
    EXPECT_TRUE(util->hostReachability()->isNotifierRunning());  // for the whole process
    EXPECT_EQ(util->networkType(), 2);
    EXPECT_TRUE(util->morvelnetHostAvailable());
    EXPECT_EQ(entry->count("didFinishLaunching"), 1u);
    // Later reports change nothing.
    SCNetworkReachabilityInjectFlags(0);
    SCNetworkReachabilityInjectFlags(R);
    // The condition is never true, so this simply lets the queues run for 0.2 seconds; a second
    // start caused by the two changes would show in the count below.
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(entry->count("didFinishLaunching"), 1u);
    EXPECT_TRUE(util->networkAvialable());
}

}  // namespace
