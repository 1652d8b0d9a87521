// The application paths: the indicator follows the activity count, and loads
// with the background-task option hold a background task of the application.
#include <gtest/gtest.h>

#include <atomic>

#include "imagekit/cache/ZQSharedApplication.h"
#include "imagekit/web/WebImageTestSupport.h"
#include "platform/ui/UIApplication.h"

using namespace webtest;

namespace {

// Counts the application's indicator changes.
class IndicatorWatcher : public NSObject {
    // Goes together with the RT_REGISTER line below, which stands outside the unnamed namespace.
    RT_CLASS(IndicatorWatcher, NSObject)
public:
    // The arguments can be ignored because the watcher is registered for a single key path, so
    // each call is one change of the indicator.
    void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject*, const Value&, void*) override {
        ++changes;
    }
    // Atomic, so the count can be read by the test whichever thread delivers the change.
    std::atomic<int> changes{0};
};

// Gives each test a fresh application object and a watcher on its indicator.
class NetworkActivityTest : public WebImageTest {
protected:
    void SetUp() override {
        WebImageTest::SetUp();
        // The reset must come before the pointer is taken, or `app` would be the previous test's
        // object and the watcher would sit on the wrong one.
        UIApplication::resetSharedApplicationForTesting();
        app = UIApplication::sharedApplication();
        watcher = make<IndicatorWatcher>();
        app->addObserverForKeyPathOptionsContext(watcher.get(), "networkActivityIndicatorVisible",
                                                 NSKeyValueObservingOptionNew, nullptr);
    }
    void TearDown() override {
        // The watcher was added by raw pointer, so it is taken off while the fixture still owns
        // it.
        app->removeObserverForKeyPath(watcher.get(), "networkActivityIndicatorVisible");
        WebImageTest::TearDown();
    }
    std::shared_ptr<UIApplication> app;
    std::shared_ptr<IndicatorWatcher> watcher;
};

}  // namespace

RT_REGISTER(IndicatorWatcher);

TEST_F(NetworkActivityTest, TheIndicatorFollowsTheCountCoalesced) {
    ASSERT_TRUE(ZQSharedApplication::isAvailable());
    EXPECT_EQ(ZQSharedApplication::application(), app);
    // Takes the count so far as the baseline, so changes made before this point do not matter.
    int changes = watcher->changes;
    for (int i = 0; i < 10; ++i) ZQWebImageManager::incrementNetworkActivityCount();
    for (int i = 0; i < 10; ++i) ZQWebImageManager::decrementNetworkActivityCount();
    // The count itself moves at once; only the indicator lags behind it.
    EXPECT_EQ(ZQWebImageManager::currentNetworkActivityCount(), 0);
    advance(0.1);
    EXPECT_EQ(watcher->changes, changes) << "ten up and ten down within 1/30 s: no flicker";

    ZQWebImageManager::incrementNetworkActivityCount();
    EXPECT_EQ(ZQWebImageManager::currentNetworkActivityCount(), 1);
    EXPECT_FALSE(app->networkActivityIndicatorVisible()) << "not before 1/30 s";
    // 0.04 s is just over 1/30 s (about 0.033 s), so one delay has run out. The same step is used
    // for switching off.
    advance(0.04);
    EXPECT_TRUE(app->networkActivityIndicatorVisible());
    ZQWebImageManager::decrementNetworkActivityCount();
    advance(0.04);
    EXPECT_FALSE(app->networkActivityIndicatorVisible());
}

// Ends loads in different ways, by success, error status, cut-off body and cancel, and checks that
// each gives back what it added to the count.
TEST_F(NetworkActivityTest, LoadsKeepTheCountBalanced) {
    const ZQWebImageOptions counted = ZQWebImageOptionNetworkIndicator | ZQWebImageOptionRefreshCache;
    load(server.imageURL("opaque.png"), counted);
    load(server.url("/status/404"), counted);
    load(server.truncatedURL("rgba.png", 100), counted);
    // A load cancelled mid-download, and one whose connection is still up when dropped.
    sandbox::StreamServer::Plan plan;
    plan.contentType = "image/png";
    plan.body = sandbox::images::named("interlaced.png").bytes;
    plan.pieceSizes = {4096};
    server.stream().plan("/slow", plan);
    auto reports = std::make_shared<Reports>();
    auto op = manager->requestImageWithURL(Value::url(server.stream().url("/slow")), counted, reports->progress(),
                                           nullptr, reports->completion());
    // One piece of 4096 bytes is let through, which proves that the download is under way before
    // it is cancelled.
    server.stream().release(1);
    ASSERT_TRUE(runUntil([&] { return reports->received() == 4096; }));
    // Waiting for exactly 1 also checks the three loads above: had one of them kept its share, the
    // count would stay higher.
    EXPECT_TRUE(runUntil([&] { return ZQWebImageManager::currentNetworkActivityCount() == 1; }));
    op->cancel();
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
    server.stream().releaseAll();
    EXPECT_TRUE(runUntil([&] { return ZQWebImageManager::currentNetworkActivityCount() == 0; }));
    advance(0.1);
    EXPECT_FALSE(app->networkActivityIndicatorVisible());
}

TEST_F(NetworkActivityTest, BackgroundTasksWhileLoading) {
    load(server.imageURL("opaque.png"), ZQWebImageOptionBackgroundTask | ZQWebImageOptionRefreshCache);
    EXPECT_TRUE(runUntil([&] { return app->openBackgroundTaskCount() == 0; })) << "ended with the load";

    // In the background the application's expiry cancels the load: enter the
    // background, start a load that stalls, and let the allowance run out
    // before the load's own time-out.
    app->moveToBackground();
    // Uses up all but 10 s of the allowance, so the 11 s step below crosses its end by one second.
    advance(UIApplication::kBackgroundTimeAllowance - 10);
    auto reports = std::make_shared<Reports>();
    server.stream().plan("/expire", sandbox::StreamServer::Plan{200, "image/png", "\x89PNG", {1}, true, false});
    auto op = manager->requestImageWithURL(Value::url(server.stream().url("/expire")), ZQWebImageOptionBackgroundTask,
                                           nullptr, nullptr, reports->completion());
    // The task must be open before the clock moves on, or the expiry would find no load to cancel.
    ASSERT_TRUE(runUntil([&] { return op->isExecuting() && app->openBackgroundTaskCount() == 1; }));
    advance(11);
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
    // Cancelled, and not failed, shows that the expiry ended the load and not a time-out.
    EXPECT_EQ(reports->last().stage, ZQWebImageStageCancelled);
    EXPECT_TRUE(op->isFinished());
    // The task must be given back after an expiry too, not only after a normal end.
    EXPECT_TRUE(runUntil([&] { return app->openBackgroundTaskCount() == 0; }));
    server.stream().releaseAll();
}
