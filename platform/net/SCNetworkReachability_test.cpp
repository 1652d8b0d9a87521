/*
 * Checks reachability targets through the public functions: how they are classified, and how
 * changes reach a run loop or a dispatch queue. Loopback and refused targets are tested against
 * the real machine, since their results do not depend on its network. The delivery tests inject
 * flags instead, and inject a known value before scheduling, because scheduling takes the present
 * flags as the baseline for later reports. The injected value is shared by the whole process, so
 * the fixture clears it after each test.
 */
#include "platform/net/SCNetworkReachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <atomic>

#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"

namespace {

sockaddr_in ipv4(const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

class ReachabilityTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early. A value left behind would override the loopback
    // flags that the first test expects from the machine.
    void TearDown() override { SCNetworkReachabilityInjectFlags(std::nullopt); }
};

}  // namespace

TEST_F(ReachabilityTest, LoopbackIsAlwaysReachableAndBadTargetsAreRefused) {
    // The three bits together are 2 + 65536 + 131072 = 196610.
    constexpr auto local = kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress |
                           kSCNetworkReachabilityFlagsIsDirect;
    auto lo = ipv4("127.0.0.1");
    sockaddr_in6 lo6{};
    lo6.sin6_family = AF_INET6;
    lo6.sin6_addr = in6addr_loopback;
    SCNetworkReachabilityRef targets[] = {
        SCNetworkReachabilityCreateWithAddress(reinterpret_cast<sockaddr*>(&lo)),
        SCNetworkReachabilityCreateWithAddress(reinterpret_cast<sockaddr*>(&lo6)),
        SCNetworkReachabilityCreateWithName("LocalHost"),
    };
    for (auto& t : targets) {
        ASSERT_TRUE(t);
        SCNetworkReachabilityFlags flags = 0;
        EXPECT_TRUE(SCNetworkReachabilityGetFlags(t, &flags));
        EXPECT_EQ(flags, local);
    }
    // A valid address of a family that is neither IPv4 nor IPv6, so the family test must refuse
    // it.
    sockaddr_un unixAddress{};
    unixAddress.sun_family = AF_UNIX;
    EXPECT_EQ(SCNetworkReachabilityCreateWithAddress(reinterpret_cast<sockaddr*>(&unixAddress)), nullptr);
    EXPECT_EQ(SCNetworkReachabilityCreateWithAddress(nullptr), nullptr);
    EXPECT_EQ(SCNetworkReachabilityCreateWithName(""), nullptr);
    EXPECT_EQ(SCNetworkReachabilityCreateWithName(nullptr), nullptr);
    SCNetworkReachabilityFlags flags;
    EXPECT_FALSE(SCNetworkReachabilityGetFlags(nullptr, &flags));

    // The network at large never claims a radio here.
    sockaddr_in6 zero{};
    zero.sin6_family = AF_INET6;
    auto anywhere = SCNetworkReachabilityCreateWithAddress(reinterpret_cast<sockaddr*>(&zero));
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(anywhere, &flags));
    // Only this bit is checked, as the reachable bit depends on the network of the machine running
    // the test.
    EXPECT_EQ(flags & kSCNetworkReachabilityFlagsIsWWAN, 0u);
}

TEST_F(ReachabilityTest, InjectedChangesReachTheScheduledRunLoopOncePerChange) {
    auto target = SCNetworkReachabilityCreateWithName("game.example");
    std::vector<SCNetworkReachabilityFlags> reports;
    bool onMain = true;
    // The lambda captures the target by reference; a copy would make the target own a callback
    // that owns the target, and neither would be freed.
    ASSERT_TRUE(
        SCNetworkReachabilitySetCallback(target, [&](const SCNetworkReachabilityRef& t, SCNetworkReachabilityFlags f) {
            EXPECT_EQ(t, target);
            onMain = onMain && NSThread::isMainThread();
            reports.push_back(f);
        }));
    // Makes 2 the baseline that scheduling records below, whatever the machine's real state is.
    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable);
    drainMainRunLoop();
    reports.clear();  // not scheduled yet: nothing may have arrived, but be sure
    ASSERT_TRUE(SCNetworkReachabilityScheduleWithRunLoop(target, NSRunLoop::mainRunLoop(), NSRunLoopCommonModes));

    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN);
    // The same value again: the first call already recorded 262146 (2 + 262144) as last reported,
    // so this one queues nothing. The change to 0 is then the second report, not the third.
    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN);
    SCNetworkReachabilityInjectFlags(0);
    ASSERT_TRUE(runUntil([&] { return reports.size() == 2; }, 5));
    EXPECT_EQ(reports, (std::vector<SCNetworkReachabilityFlags>{
                           kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN, 0}));
    EXPECT_TRUE(onMain);

    ASSERT_TRUE(SCNetworkReachabilityUnscheduleFromRunLoop(target, NSRunLoop::mainRunLoop(), NSRunLoopCommonModes));
    // Goes from 0 to 2, which would give a third report if the target were still scheduled.
    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable);
    EXPECT_FALSE(runUntil([&] { return reports.size() > 2; }, 0.2));
}

TEST_F(ReachabilityTest, ReportsCanGoToADispatchQueue) {
    auto lo = ipv4("10.1.2.3");
    auto target = SCNetworkReachabilityCreateWithAddress(reinterpret_cast<sockaddr*>(&lo));
    // Atomic because the callback writes it from the dispatch queue while the test polls it. The
    // initial value, with all bits set, differs from the expected 2 + 4 = 6 and so means that
    // nothing has arrived.
    std::atomic<SCNetworkReachabilityFlags> last{0xffffffff};
    SCNetworkReachabilitySetCallback(target,
                                     [&](const SCNetworkReachabilityRef&, SCNetworkReachabilityFlags f) { last = f; });
    // Fixes the baseline at 0, so the later injection counts as a change. Injected flags also make
    // it irrelevant whether the machine owns 10.1.2.3.
    SCNetworkReachabilityInjectFlags(0);
    ASSERT_TRUE(SCNetworkReachabilitySetDispatchQueue(target, dispatch_queue_create("reach", DISPATCH_QUEUE_SERIAL)));
    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable |
                                     kSCNetworkReachabilityFlagsConnectionRequired);
    ASSERT_TRUE(runUntil([&] { return last.load() != 0xffffffff; }, 5));
    EXPECT_EQ(last.load(), kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired);
    // The callback refers to a local that is destroyed before the target, so no further reports
    // may be queued from here on.
    SCNetworkReachabilitySetDispatchQueue(target, nullptr);
}
