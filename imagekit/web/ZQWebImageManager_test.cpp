/*
 * Checks the manager's defaults, the request it builds for several option sets, its filters and
 * credentials, starting without a queue, and the activity count. The loading tests fetch pictures
 * from the fixture's own image server, then inspect the operation left in lastOperation, the
 * recorded reports or the request the server saw. The fixture here first makes the process look
 * like an app extension, so the activity count has no application to serve.
 */
#include "imagekit/web/ZQWebImageManager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "imagekit/cache/ZQInitError.h"
#include "imagekit/cache/ZQSharedApplication.h"
#include "imagekit/web/WebImageTestSupport.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/NSURL.h"

using namespace webtest;

namespace {

// This program runs as an app extension: the kit finds no application to ask
// (decided once per process, hence for every test here).
class ZQWebImageManagerTest : public WebImageTest {
protected:
    // Copies the test bundle to a folder ending in .appex and makes it the main bundle, which has
    // to happen before the isAvailable call below.
    void SetUp() override {
        WebImageTest::SetUp();
        const std::string extension = temporaryRoot() + "/TestExtension.appex";
        std::filesystem::copy(bundlePath(), extension, std::filesystem::copy_options::recursive);
        NSBundle::setMainBundlePath(extension);
        ASSERT_FALSE(ZQSharedApplication::isAvailable());
    }
};

}  // namespace

TEST_F(ZQWebImageManagerTest, DefaultsAndTheRequestItMakes) {
    EXPECT_THROW(ZQWebImageManager::init(), ZQInitError);
    EXPECT_DOUBLE_EQ(manager->timeout(), 15);
    EXPECT_TRUE(manager->headers().isEqual(D({{"Accept", "image/*;q=0.8"}})));
    EXPECT_EQ(manager->maxBodyBytes(), 64ll << 20);
    EXPECT_EQ(ZQWebImageManager::currentNetworkActivityCount(), 0) << "an extension has no application, no count";

    struct Case {
        ZQWebImageOptions options;
        int cachePolicy;
        bool cookies;
    } cases[] = {
        {0, NSURLRequestReloadIgnoringLocalCacheData, false},
        {ZQWebImageOptionRefreshCache, NSURLRequestReloadIgnoringLocalCacheData, false},
        {ZQWebImageOptionSystemURLCache, NSURLRequestUseProtocolCachePolicy, false},
        {ZQWebImageOptionSystemURLCache | ZQWebImageOptionRefreshCache, NSURLRequestUseProtocolCachePolicy, false},
        {ZQWebImageOptionSendCookies, NSURLRequestReloadIgnoringLocalCacheData, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.options);
        // RefreshCache is added to each case so that the picture stored by the case before does
        // not answer from memory; all five loads reach the connection.
        load(server.imageURL("opaque.png"), c.options | ZQWebImageOptionRefreshCache);
        auto request = lastOperation->request();
        EXPECT_EQ(request->cachePolicy(), c.cachePolicy);
        EXPECT_EQ(request->HTTPShouldHandleCookies(), c.cookies);
        EXPECT_TRUE(request->HTTPShouldUsePipelining());
        EXPECT_DOUBLE_EQ(request->timeoutInterval(), 15);
        EXPECT_EQ(request->valueForHTTPHeaderField("Accept").str(), "image/*;q=0.8");
    }
}

TEST_F(ZQWebImageManagerTest, FiltersAndCredentials) {
    manager->setHeadersFilter([](const Value& url, const Value& headers) {
        // Works on a mutable copy, because headers is the value the manager itself stores.
        Value h = headers.mutableCopy();
        h.set("X-For", NSURL::lastPathComponent(url));
        return h;
    });
    manager->setCacheKeyFilter([](const Value& url) { return Value("key:" + NSURL::lastPathComponent(url)); });
    Value url = Value::url(server.imageURL("rgba.png"));
    EXPECT_EQ(manager->headersForURL(url)["X-For"].str(), "rgba.png");
    EXPECT_EQ(manager->cacheKeyForURL(url), "key:rgba.png");
    // Without a URL the filters are not asked; the first lambda would otherwise have added X-For
    // to the answer.
    EXPECT_TRUE(manager->headersForURL(Value()).isNil());
    EXPECT_EQ(manager->cacheKeyForURL(Value()), "");
    load(server.imageURL("rgba.png"));
    EXPECT_EQ(server.primary().lastRequest().header("X-For"), "rgba.png");
    EXPECT_EQ(lastOperation->cacheKey(), "key:rgba.png");
    // The cache write runs on a decode queue, so load() may return before it is done.
    EXPECT_TRUE(runUntil([&] { return cache->containsImageForKey("key:rgba.png"); }));

    EXPECT_FALSE(lastOperation->credential()) << "no user name";
    manager->setUsername("u");
    // The credential is fixed when the request is made, so each change of the settings needs a new
    // load to show.
    load(server.imageURL("opaque.png"));
    EXPECT_FALSE(lastOperation->credential()) << "a user name without a password";
    manager->setPassword("p");
    load(server.imageURL("opaque.png"));
    ASSERT_TRUE(lastOperation->credential());
    EXPECT_EQ(lastOperation->credential()->user(), "u");

    // Comes last, since it stays on the manager and would leave later loads without an image. The
    // operation treats the missing image as a decode failure, code -1.
    manager->setSharedTransformBlock([](const std::shared_ptr<UIImage>&, const Value&) { return nullptr; });
    EXPECT_EQ(load(server.imageURL("single.gif"), ZQWebImageOptionRefreshCache)->last().error.code(), -1)
        << "the shared transform is used when the request has none";
}

TEST_F(ZQWebImageManagerTest, WithoutAQueueTheOperationStartsAtOnce) {
    // The cache is null as well, so the picture can come from the network only.
    auto direct = ZQWebImageManager::initWithCacheQueue(nullptr, nullptr);
    auto reports = std::make_shared<Reports>();
    auto op = direct->requestImageWithURL(Value::url(server.imageURL("opaque.png")), 0, nullptr, nullptr,
                                          reports->completion());
    ASSERT_TRUE(op);
    // Either state is right: start() sets executing before it returns, and the network thread may
    // have finished the load by now.
    EXPECT_TRUE(op->isExecuting() || op->isFinished()) << "started inside the call";
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
    EXPECT_EQ(reports->last().source, ZQWebImageSourceNetwork);
    // The final report goes out before the operation marks itself finished, hence a second wait.
    EXPECT_TRUE(runUntil([&] { return op->isFinished(); }));
}

TEST_F(ZQWebImageManagerTest, ActivityCountChangesNothingInAnExtension) {
    for (int i = 0; i < 10; ++i) ZQWebImageManager::incrementNetworkActivityCount();
    // Moves the clock well past the 1/30 s after which a timer, had one been set, would have
    // fired.
    advance(1);
    EXPECT_EQ(ZQWebImageManager::currentNetworkActivityCount(), 0);
    // Balances the ten increments, so that the class-wide count would end at 0 even if they had
    // been counted.
    for (int i = 0; i < 10; ++i) ZQWebImageManager::decrementNetworkActivityCount();
}
