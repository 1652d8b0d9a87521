/*
 * Checks the report timer and the dispatch timer by moving the test's time with advance. The
 * report tests count calls right after each step. The dispatch timer fires on a background queue,
 * so its test waits with runUntil until the counter moves.
 */
#include "shell/TQTimerManager.h"

#include <gtest/gtest.h>

#include "shell/ShellTestSupport.h"

namespace {

class PlayTimeTest : public PlatformTest {};

TEST_F(PlayTimeTest, ReportsEvery180SecondsFromTheStart) {
    int reports = 0;
    TQPlayTimeTimer timer([&] { ++reports; });
    EXPECT_FALSE(timer.isRunning());
    timer.start();
    advance(179);
    EXPECT_EQ(reports, 0);
    advance(1);
    EXPECT_EQ(reports, 1);
    // Goes from 180 s to 540 s, past the firings at 360 and 540, which makes three in all.
    advance(360);
    EXPECT_EQ(reports, 3);
}

TEST_F(PlayTimeTest, ARestartBeginsAFreshPeriodAndNeverDoubles) {
    int reports = 0;
    TQPlayTimeTimer timer([&] { ++reports; });
    timer.start();
    advance(100);
    timer.start();  // the reloaded page's "loadingComplete"
    // It is now 200 s since the first start, so a surviving first timer would have reported at
    // 180; the second has run only 100 s.
    advance(100);
    EXPECT_EQ(reports, 0);
    advance(80);
    EXPECT_EQ(reports, 1);
    // Exactly one more report shows that a single timer is running.
    advance(180);
    EXPECT_EQ(reports, 2);
}

TEST_F(PlayTimeTest, ClearStopsTheReports) {
    int reports = 0;
    TQPlayTimeTimer timer([&] { ++reports; });
    timer.start();
    advance(180);
    timer.clear();  // logout
    EXPECT_FALSE(timer.isRunning());
    // Long enough for five more periods, had the timer survived.
    advance(1000);
    EXPECT_EQ(reports, 1);
}

class PlayTimeReportTest : public ShellAPITest {};

TEST_F(PlayTimeReportTest, EachPeriodPostsAGameTimeReport) {
    // With no report given, the constructor's fallback to uploadTimer is what gets tested.
    TQPlayTimeTimer timer;
    timer.start();
    advance(180);
    ASSERT_TRUE(waitForCalls(1));
    auto call = api.calls().front();
    EXPECT_EQ(call.path, "gameTime");
    EXPECT_EQ(call.field("playTime"), "180");
}

class TimerManagerTest : public PlatformTest {};

TEST_F(TimerManagerTest, StartRunsTheTimerAndARestartKeepsItRunning) {
    auto manager = make<TQTimerManager>();
    manager->initTimer();
    ASSERT_TRUE(manager->gcdTimer());
    EXPECT_FALSE(manager->isTicking());
    manager->startTimerPaySuccess(Value("order-1"), nullptr);
    EXPECT_TRUE(manager->isRun());
    EXPECT_TRUE(manager->isTicking());
    EXPECT_TRUE(runUntil([&] { return manager->firings() >= 1; }, 10));  // first fire at creation
    manager->startTimerPaySuccess(Value("order-2"), nullptr);
    EXPECT_TRUE(manager->isTicking());
    EXPECT_EQ(manager->orderNumber().str(), "order-2");
    // Counts from here, so the firings before it can't satisfy the wait below.
    uint64_t before = manager->firings();
    advance(5);
    EXPECT_TRUE(runUntil([&] { return manager->firings() > before; }, 10));
    manager->stop();
    EXPECT_FALSE(manager->isTicking());
    // stop leaves isRun true; only isTicking tells that the source is suspended.
    EXPECT_TRUE(manager->isRun());
    manager->stop();  // a second stop suspends nothing more
    manager->startTimerPaySuccess(Value("order-3"), nullptr);
    EXPECT_TRUE(manager->isTicking());
    before = manager->firings();
    advance(5);
    EXPECT_TRUE(runUntil([&] { return manager->firings() > before; }, 10));
    manager->stop();
    dispatch_source_cancel(manager->gcdTimer());
}

TEST(NativeManager, IsSharedAndDoesNothing) {
    auto a = TQNativeManager::sharedManager();
    a->getVersion(Value("1"));
    EXPECT_EQ(a, TQNativeManager::sharedManager());
}

}  // namespace
