// The activity indicator and the refresh control follow a task through the
// library's notifications (both through TaskNotificationObserver).
#include "http/ui/TaskNotificationObserver.h"

#include "http/HTTPSessionManager.h"
#include "http/ui/UIActivityIndicatorView+Corvane.h"
#include "http/ui/UIRefreshControl+Corvane.h"
#include "http/ui/ViewTestSupport.h"

using namespace view_test;

namespace {

// Serves paths under /held/ whose replies wait at a gate, so a task keeps running until the test
// calls finish for its path. Tests can then suspend, resume or replace a task without racing its
// completion.
class TaskFollowingTest : public SessionTaskTest {
protected:
    void SetUp() override {
        SessionTaskTest::SetUp();
        server.route("GET", "/held/*", [this](const sandbox::RecordedRequest& r) {
            gate.wait(r.path);
            return sandbox::Reply::text(200, "done");
        });
        ASSERT_TRUE(server.start());
        // Closed before a test starts its first task, so no reply can slip through early.
        gate.hold();
    }
    std::shared_ptr<NSURLSessionDataTask> task(const std::string& path) { return dataTask(path); }
    // The gate opens first, since waitForEnd would otherwise wait for a reply the server is still
    // holding back.
    void finish(const std::shared_ptr<NSURLSessionTask>& t, const std::string& path) {
        gate.release(path);
        waitForEnd(t);
    }

    std::shared_ptr<UIActivityIndicatorView> indicator = makeView<UIActivityIndicatorView>(CGRectMake(0, 0, 20, 20));
    std::shared_ptr<UIRefreshControl> refresh = makeView<UIRefreshControl>(CGRectMake(0, 0, 20, 20));
};

TEST_F(TaskFollowingTest, TheIndicatorAnimatesWhileItsTaskRuns) {
    // Started by hand, so that the check below shows the setter stopping it for a task not yet
    // resumed.
    indicator->startAnimating();
    auto t = task("/held/a");
    UIActivityIndicatorView_Corvane::setAnimatingWithStateOfTask(*indicator, t);
    EXPECT_FALSE(indicator->isAnimating());  // suspended
    t->resume();
    // Changes told by notifications are queued on main, so the loop has to run before they show.
    ASSERT_TRUE(runUntil([&] { return indicator->isAnimating(); }));
    t->suspend();
    ASSERT_TRUE(runUntil([&] { return !indicator->isAnimating(); }));
    t->resume();
    ASSERT_TRUE(runUntil([&] { return indicator->isAnimating(); }));
    finish(t, "/held/a");
    EXPECT_TRUE(runUntil([&] { return !indicator->isAnimating(); }));
}

TEST_F(TaskFollowingTest, TheIndicatorFollowsOnlyTheLatestTask) {
    auto earlier = task("/held/a");
    UIActivityIndicatorView_Corvane::setAnimatingWithStateOfTask(*indicator, earlier);
    auto later = task("/held/b");
    later->resume();
    // Lets the resume of the later task pass before it is followed, so the animation checked next
    // comes from the task's state and not from a notification.
    drainMainRunLoop();
    UIActivityIndicatorView_Corvane::setAnimatingWithStateOfTask(*indicator, later);
    EXPECT_TRUE(indicator->isAnimating());
    // The earlier task resumes and completes after it was replaced; were it still followed, its
    // completion would stop the indicator.
    earlier->resume();
    finish(earlier, "/held/a");
    EXPECT_TRUE(indicator->isAnimating());  // the later task still runs
    finish(later, "/held/b");
    EXPECT_TRUE(runUntil([&] { return !indicator->isAnimating(); }));

    // No task: nothing followed, nothing changed.
    indicator->startAnimating();
    UIActivityIndicatorView_Corvane::setAnimatingWithStateOfTask(*indicator, nullptr);
    EXPECT_TRUE(indicator->isAnimating());
}

TEST_F(TaskFollowingTest, ACompletedTaskLeavesTheIndicatorAsItIs) {
    auto t = task("/held/a");
    t->resume();
    finish(t, "/held/a");
    // Tried from both starting states, since a setter that stopped the indicator, or started it,
    // would pass with one of them.
    for (bool animating : {true, false}) {
        if (animating) indicator->startAnimating();
        else indicator->stopAnimating();
        UIActivityIndicatorView_Corvane::setAnimatingWithStateOfTask(*indicator, t);
        EXPECT_EQ(indicator->isAnimating(), animating);
    }
}

TEST_F(TaskFollowingTest, TheRefreshControlRefreshesWhileARunningTaskRuns) {
    auto t = task("/held/a");
    t->resume();
    // The task already runs here, so the control begins refreshing within the call, without
    // waiting for a notification.
    UIRefreshControl_Corvane::setRefreshingWithStateOfTask(*refresh, t);
    EXPECT_TRUE(refresh->isRefreshing());
    t->suspend();
    ASSERT_TRUE(runUntil([&] { return !refresh->isRefreshing(); }));
    t->resume();
    ASSERT_TRUE(runUntil([&] { return refresh->isRefreshing(); }));
    finish(t, "/held/a");
    EXPECT_TRUE(runUntil([&] { return !refresh->isRefreshing(); }));
}

TEST_F(TaskFollowingTest, TheRefreshControlEndsAtOnceForATaskNotRunningAndDoesNotFollowIt) {
    auto t = task("/held/a");
    // Refreshing beforehand makes the end caused by the setter visible.
    refresh->beginRefreshing();
    UIRefreshControl_Corvane::setRefreshingWithStateOfTask(*refresh, t);
    EXPECT_FALSE(refresh->isRefreshing());
    t->resume();
    // Gives a change queued by the resume the chance to run; the control staying idle then shows
    // that the task is not followed.
    drainMainRunLoop();
    drainMainRunLoop();
    EXPECT_FALSE(refresh->isRefreshing());
    // Releases the held request, so the task does not outlast the test.
    finish(t, "/held/a");
}

TEST_F(TaskFollowingTest, AViewGoneBeforeItsTaskEndsIsNotTouched) {
    auto t = task("/held/a");
    t->resume();
    std::weak_ptr<UIActivityIndicatorView> gone;
    {
        auto v = makeView<UIActivityIndicatorView>(CGRectMake(0, 0, 20, 20));
        UIActivityIndicatorView_Corvane::setAnimatingWithStateOfTask(*v, t);
        // Only a weak reference leaves the block, so the view expires unless the following itself
        // holds it.
        gone = v;
    }
    EXPECT_TRUE(gone.expired());
    // The completion arrives with the view already gone, and the test passes by getting through
    // it.
    finish(t, "/held/a");
}

}  // namespace
