// The application paths with an application present: a stand-in class named
// "UIApplication" (this test program only; the UI layer brings the real one)
// answers sharedApplication, keeps the indicator and hands out background tasks.
#include <gtest/gtest.h>

#include <mutex>

#include "imagekit/cache/ZQSharedApplication.h"
#include "imagekit/web/WebImageTestSupport.h"

using namespace webtest;

namespace {

class StandInApplication : public NSObject {
    RT_CLASS_NAMED(StandInApplication, NSObject, "UIApplication")
    RT_PROPERTY_DIDSET(bool, networkActivityIndicatorVisible, setNetworkActivityIndicatorVisible, indicatorChanged)
public:
    static std::shared_ptr<NSObject> sharedApplication() { return shared(); }
    static std::shared_ptr<StandInApplication> shared() {
        static auto app = make<StandInApplication>();
        return app;
    }
    void indicatorChanged() {
        std::lock_guard lock(mutex);
        ++indicatorChanges;
    }
    uint64_t beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
        std::lock_guard lock(mutex);
        expirations.push_back(std::move(handler));
        ++openTasks;
        return expirations.size();
    }
    void endBackgroundTask(uint64_t) {
        std::lock_guard lock(mutex);
        --openTasks;
    }

    std::mutex mutex;
    int indicatorChanges = 0;
    int openTasks = 0;
    std::vector<std::function<void()>> expirations;
};

using NetworkActivityTest = WebImageTest;

}  // namespace

RT_REGISTER(StandInApplication, RT_CLASS_OP("sharedApplication", &StandInApplication::sharedApplication),
            RT_OP("beginBackgroundTaskWithExpirationHandler:",
                  &StandInApplication::beginBackgroundTaskWithExpirationHandler),
            RT_OP("endBackgroundTask:", &StandInApplication::endBackgroundTask));

TEST_F(NetworkActivityTest, TheIndicatorFollowsTheCountCoalesced) {
    ASSERT_TRUE(ZQSharedApplication::isAvailable());
    auto app = StandInApplication::shared();
    app->setNetworkActivityIndicatorVisible(false);
    int changes = app->indicatorChanges;
    for (int i = 0; i < 10; ++i) ZQWebImageManager::incrementNetworkActivityCount();
    for (int i = 0; i < 10; ++i) ZQWebImageManager::decrementNetworkActivityCount();
    EXPECT_EQ(ZQWebImageManager::currentNetworkActivityCount(), 0);
    advance(0.1);
    EXPECT_EQ(app->indicatorChanges, changes) << "ten up and ten down within 1/30 s: no flicker";

    ZQWebImageManager::incrementNetworkActivityCount();
    EXPECT_EQ(ZQWebImageManager::currentNetworkActivityCount(), 1);
    EXPECT_FALSE(app->networkActivityIndicatorVisible()) << "not before 1/30 s";
    advance(0.04);
    EXPECT_TRUE(app->networkActivityIndicatorVisible());
    ZQWebImageManager::decrementNetworkActivityCount();
    advance(0.04);
    EXPECT_FALSE(app->networkActivityIndicatorVisible());
}

TEST_F(NetworkActivityTest, LoadsKeepTheCountBalanced) {
    auto app = StandInApplication::shared();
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
    server.stream().release(1);
    ASSERT_TRUE(runUntil([&] { return reports->received() == 4096; }));
    EXPECT_TRUE(runUntil([&] { return ZQWebImageManager::currentNetworkActivityCount() == 1; }));
    op->cancel();
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
    server.stream().releaseAll();
    EXPECT_TRUE(runUntil([&] { return ZQWebImageManager::currentNetworkActivityCount() == 0; }));
    advance(0.1);
    EXPECT_FALSE(app->networkActivityIndicatorVisible());
}

TEST_F(NetworkActivityTest, BackgroundTasksWhileLoading) {
    auto app = StandInApplication::shared();
    int before = app->openTasks;
    load(server.imageURL("opaque.png"), ZQWebImageOptionBackgroundTask | ZQWebImageOptionRefreshCache);
    EXPECT_TRUE(runUntil([&] { return app->openTasks == before; })) << "ended with the load";

    // The application's expiry handler cancels the load.
    auto reports = std::make_shared<Reports>();
    server.stream().plan("/expire", sandbox::StreamServer::Plan{200, "image/png", "\x89PNG", {1}, true, false});
    auto op = manager->requestImageWithURL(Value::url(server.stream().url("/expire")), ZQWebImageOptionBackgroundTask,
                                           nullptr, nullptr, reports->completion());
    ASSERT_TRUE(runUntil([&] { return op->isExecuting() && app->openTasks == before + 1; }));
    std::function<void()> expire;
    {
        std::lock_guard lock(app->mutex);
        expire = app->expirations.back();
    }
    expire();
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
    EXPECT_EQ(reports->last().stage, ZQWebImageStageCancelled);
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(runUntil([&] { return app->openTasks == before; }));
    server.stream().releaseAll();
}
