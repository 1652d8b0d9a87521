/*
 * Drives managers with hand-made count changes and a clock the test moves, and compares the calls
 * of the action block with the expected history. One test goes the whole way instead, from a real
 * request through the task notifications to the count. The fixture's manager is enabled and
 * reports into `shown`; tests that need a disabled manager or the application's own indicator set
 * that up themselves.
 */
#include "http/ui/NetworkActivityIndicatorManager.h"

#include <gtest/gtest.h>

#include "http/HTTPSessionManager.h"
#include "http/URLSessionTaskSwizzling.h"
#include "platform/dispatch/Testing.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UITestSupport.h"
#include "sandbox/FakeServer.h"

namespace {

class ActivityIndicatorManagerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        manager = CRNetworkActivityIndicatorManager::create();
        // Set before enabling, so no change can reach the application's indicator instead of
        // `shown`.
        manager->setNetworkingActivityActionWithBlock([this](bool visible) { shown.push_back(visible); });
        manager->setEnabled(true);
    }
    // Lets the queued re-evaluations run, then the clock go on.
    void after(double seconds) {
        // The first drain lets a pending updateState() start its timer at the present time; were
        // the clock moved first, the wait would not count towards the delay. The second runs what
        // the move has queued.
        drainMainRunLoop();
        advance(seconds);
        drainMainRunLoop();
    }

    // The sole owner: the manager's observers and timers refer to it weakly, so replacing it ends
    // them.
    std::shared_ptr<CRNetworkActivityIndicatorManager> manager;
    std::vector<bool> shown;  // every call of the action block
};

// Each step: +1 / -1 activity or a wait; then what the indicator was told so far.
TEST_F(ActivityIndicatorManagerTest, TheIndicatorShowsAfterTheActivationDelayAndLingersForTheCompletionDelay) {
    // A change of 0 only waits, and shownSoFar is the whole history, not what the step added. In
    // the second case 0.99 s is short of the 1.0 s delay and 0.02 s more passes it; after the end,
    // 0.16 s is short of 0.17 s and 0.02 s more hides it.
    struct Step {
        int change;
        double wait;
        std::vector<bool> shownSoFar;
    };
    // In the last case the timer starts at 0 and is not stopped when the count falls to 0 at 0.5
    // s. The second request begins at 0.7 s, the timer fires at 1.0 s and finds a count of 1, so
    // the indicator shows by 1.05 s, only 0.3 s into that request.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a short request never shows it", {{+1, 0.99, {}}, {-1, 5, {}}}},
        {"a long one shows it, and it goes 0.17 s after the end",
         {{+1, 0.99, {}}, {0, 0.02, {true}}, {-1, 0.16, {true}}, {0, 0.02, {true, false}}}},
        {"a request starting during the completion delay keeps it",
         {{+1, 1.5, {true}}, {-1, 0.1, {true}}, {+1, 5, {true}}, {-1, 0.2, {true, false}}}},
        {"two overlapping requests show it once",
         {{+1, 0.5, {}}, {+1, 0.6, {true}}, {-1, 3, {true}}, {-1, 0.2, {true, false}}}},
        {"a request ending before the first timer of another keeps it hidden until that one's",
         {{+1, 0.5, {}}, {-1, 0.2, {}}, {+1, 0.35, {true}}, {-1, 1, {true, false}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case starts from count 0 and not active, with no timer left from
        // the case before.
        manager = CRNetworkActivityIndicatorManager::create();
        shown.clear();
        manager->setNetworkingActivityActionWithBlock([this](bool visible) { shown.push_back(visible); });
        manager->setEnabled(true);
        int i = 0;
        for (const auto& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(i++));
            if (step.change > 0) manager->incrementActivityCount();
            if (step.change < 0) manager->decrementActivityCount();
            after(step.wait);
            EXPECT_EQ(shown, step.shownSoFar);
        }
    }
}

TEST_F(ActivityIndicatorManagerTest, TheCountNeverGoesBelowZero) {
    manager->decrementActivityCount();
    manager->decrementActivityCount();
    // Without the floor the count would be -2 here and -1 after the increment, and the indicator
    // would stay hidden.
    EXPECT_EQ(manager->activityCount(), 0);
    manager->incrementActivityCount();
    EXPECT_EQ(manager->activityCount(), 1);
    EXPECT_TRUE(manager->isNetworkActivityOccurring());
    after(1.1);
    EXPECT_EQ(shown, std::vector<bool>{true});
}

TEST_F(ActivityIndicatorManagerTest, DisabledItShowsNothingAndDisablingHidesIt) {
    auto off = CRNetworkActivityIndicatorManager::create();
    EXPECT_FALSE(off->isEnabled());
    std::vector<bool> offShown;
    off->setNetworkingActivityActionWithBlock([&](bool v) { offShown.push_back(v); });
    // The count rises while disabled, but updateState() returns before it looks at it, so no timer
    // starts.
    off->incrementActivityCount();
    after(2);
    EXPECT_TRUE(offShown.empty());
    EXPECT_EQ(off->currentState(), CRNetworkActivityManagerStateNotActive);

    manager->incrementActivityCount();
    after(1.5);
    EXPECT_EQ(manager->currentState(), CRNetworkActivityManagerStateActive);
    manager->setEnabled(false);
    // No wait is needed: setEnabled(false) changes the state directly, although the count is still
    // 1.
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
    EXPECT_EQ(manager->currentState(), CRNetworkActivityManagerStateNotActive);
}

TEST_F(ActivityIndicatorManagerTest, WithoutAnActionBlockTheApplicationsIndicatorIsSet) {
    // With a null block the manager falls back to the application's property.
    manager->setNetworkingActivityActionWithBlock(nullptr);
    manager->incrementActivityCount();
    after(1.1);
    EXPECT_TRUE(app()->isNetworkActivityIndicatorVisible());
    manager->decrementActivityCount();
    // Longer than the 0.17 s completion delay.
    after(0.2);
    EXPECT_FALSE(app()->isNetworkActivityIndicatorVisible());
}

TEST_F(ActivityIndicatorManagerTest, ItsTimersRunWhileTheMainLoopTracksATouch) {
    // Holds the loop in the mode used while a touch is tracked; a timer added for the default mode
    // alone would not fire here.
    NSRunLoop::mainRunLoop()->holdMode("UITrackingRunLoopMode");
    manager->incrementActivityCount();
    after(1.1);
    NSRunLoop::mainRunLoop()->releaseHeldMode();
    EXPECT_EQ(shown, std::vector<bool>{true});
}

TEST_F(ActivityIndicatorManagerTest, ItCountsTheLibrarysTasksThatHaveAURL) {
    // Does nothing if an earlier test in this process has already loaded this copy.
    CRURLSessionTaskSwizzling::load();  // the app's start-up does it: tasks announce resume and suspend
    sandbox::FakeServer server;
    server.route("GET", "/a", sandbox::Reply::text(200, "a"));
    ASSERT_TRUE(server.start());
    auto session = CRHTTPSessionManager::create();
    session->setResponseSerializer(CRHTTPResponseSerializer::serializer());
    bool done = false;
    auto t = session->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
        NSURLRequest::requestWithURL(Value::url(server.url("/a"))), nullptr, nullptr,
        [&](std::shared_ptr<NSURLResponse>, const Value&, const Value&) { done = true; });
    std::vector<int64_t> counts;
    // Limited to the one task by passing it as the object. The count is read inside the
    // notification, which works because the manager's handler raises it synchronously; only the
    // state waits for main.
    auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        kHTTPTaskDidResumeNotification, Value(t), nullptr,
        [&](const NSNotification&) { counts.push_back(manager->activityCount()); });
    t->resume();
    ASSERT_TRUE(runUntil([&] { return done; }, 15));
    // `done` is set by the completion handler; the drain lets work still queued on main finish
    // before the count is read.
    drainMainRunLoop();
    NSNotificationCenter::defaultCenter()->removeObserver(token.get());
    // Seen by an observer registered after the manager: after its count changed.
    EXPECT_EQ(counts, std::vector<int64_t>{1});
    EXPECT_EQ(manager->activityCount(), 0);

    // A notification whose object is no task (or has no URL) counts for nothing.
    NSNotificationCenter::defaultCenter()->postNotificationName(kHTTPTaskDidResumeNotification, Value("not a task"));
    // The string is no task, so countsAsActivity() is false; had it counted, this would be 1.
    EXPECT_EQ(manager->activityCount(), 0);
    session->invalidateSessionCancelingTasksResetSession(true, false);
    drainMainRunLoop();
}

}  // namespace
