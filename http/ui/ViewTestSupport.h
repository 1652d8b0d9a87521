// The fixtures of the view extension tests, over fake servers whose replies
// can be held per path until the test lets them go.
//
// RemoteImageTest: a downloader of its own (with an image cache) set as the
// shared downloader of image views and buttons. "/img/<n>" answers a PNG <n>
// pixels wide and 1 high, so that a test tells by the width which download an
// image came from; "/broken" answers 500.
// SessionTaskTest: a session manager of its own (no URL cache, plain
// serializers) whose tasks announce resume and suspend, for views that follow
// a task.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "http/ImageDownloader.h"
#include "http/URLSessionTaskSwizzling.h"
#include "http/ui/UIButton+Corvane.h"
#include "http/ui/UIImageView+Corvane.h"
#include "platform/dispatch/Testing.h"
#include "platform/graphics/GraphicsTestSupport.h"
#include "platform/graphics/ImageIO.h"
#include "platform/net/NSURLError.h"
#include "platform/ui/UITestSupport.h"
#include "sandbox/FakeServer.h"
#include "sandbox/ReplyGate.h"

namespace view_test {

inline std::string pngOfWidth(size_t width) {
    auto image = gfxtest::makeImage(width, 1, [](size_t, size_t) { return 0x00FF00FFu; });
    auto bytes = CGImageEncode(image, "public.png");
    return std::string(bytes.begin(), bytes.end());
}

inline size_t widthOf(const std::shared_ptr<UIImage>& image) {
    return image && image->CGImage() ? CGImageGetWidth(image->CGImage()) : 0;
}

using sandbox::ReplyGate;

class RemoteImageTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        server.route("GET", "/img/*", [this](const sandbox::RecordedRequest& r) {
            gate.wait(r.path);
            sandbox::Reply reply;
            reply.headers = {{"Content-Type", "image/png"}};
            reply.body = pngOfWidth(std::strtoul(r.path.c_str() + 5, nullptr, 10));
            return reply;
        });
        server.route("GET", "/broken", sandbox::Reply::text(500, "no image", "text/plain"));
        ASSERT_TRUE(server.start());
        auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
        configuration->setURLCache(nullptr);  // every download reaches the server
        auto manager = CRHTTPSessionManager::create(Value(), configuration);
        manager->setResponseSerializer(CRImageResponseSerializer::serializer());
        cache = CRAutoPurgingImageCache::create();
        downloader = CRImageDownloader::create(manager, CRImageDownloadPrioritizationFIFO, 4, cache);
        UIImageView_Corvane::setSharedImageDownloader(downloader);
        UIButton_Corvane::setSharedImageDownloader(downloader);
    }
    void TearDown() override {
        gate.releaseAll();
        UIImageView_Corvane::setSharedImageDownloader(nullptr);
        UIButton_Corvane::setSharedImageDownloader(nullptr);
        downloader->sessionManager()->invalidateSessionCancelingTasksResetSession(true, false);
        drainMainRunLoop();
        UITest::TearDown();
    }

    Value url(const std::string& path) const { return Value::url(server.url(path)); }
    std::shared_ptr<NSURLRequest> request(const std::string& path) const {
        return NSURLRequest::requestWithURL(url(path));
    }
    size_t requestsFor(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == path;
        return n;
    }
    // Waits until the task has ended and its callbacks on main have run.
    void waitForEndOf(const std::shared_ptr<CRImageDownloadReceipt>& receipt) {
        ASSERT_NE(receipt, nullptr);
        auto task = receipt->task();
        ASSERT_TRUE(runUntil([&] { return task->state() == NSURLSessionTaskStateCompleted; }, 15));
        dispatch_barrier_sync(downloader->responseQueue(), [] {});
        drainMainRunLoop();
    }

    // Declared before the server, so that it outlives the server's threads.
    ReplyGate gate;
    sandbox::FakeServer server;
    std::shared_ptr<CRAutoPurgingImageCache> cache;
    std::shared_ptr<CRImageDownloader> downloader;
    std::shared_ptr<UIImage> placeholder =
        UIImage::imageWithCGImage(gfxtest::makeImage(9, 1, [](size_t, size_t) { return 0xFF0000FFu; }));
};

// What one request's blocks saw.
struct Outcome {
    int successes = 0;
    int failures = 0;
    std::shared_ptr<UIImage> image;
    std::shared_ptr<NSHTTPURLResponse> response;
    Value error;

    CRImageDownloadSuccess success() {
        return [this](const std::shared_ptr<NSURLRequest>&, const std::shared_ptr<NSHTTPURLResponse>& r,
                      const std::shared_ptr<UIImage>& i) {
            ++successes;
            image = i;
            response = r;
        };
    }
    CRImageDownloadFailure failure() {
        return
            [this](const std::shared_ptr<NSURLRequest>&, const std::shared_ptr<NSHTTPURLResponse>& r, const Value& e) {
                ++failures;
                error = e;
                response = r;
            };
    }
};

class SessionTaskTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        CRURLSessionTaskSwizzling::load();  // the app's start-up does it
        auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
        configuration->setURLCache(nullptr);
        manager = CRHTTPSessionManager::create(Value(), configuration);
        manager->setResponseSerializer(CRHTTPResponseSerializer::serializer());
    }
    void TearDown() override {
        gate.releaseAll();
        manager->invalidateSessionCancelingTasksResetSession(true, false);
        drainMainRunLoop();
        UITest::TearDown();
    }
    // Made suspended, as the manager makes its tasks.
    std::shared_ptr<NSURLSessionDataTask> dataTask(const std::string& path) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto t = manager->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
            NSURLRequest::requestWithURL(Value::url(server.url(path))), nullptr, nullptr, noteEnd(ended));
        EXPECT_NE(t, nullptr);
        if (t) ends[t.get()] = ended;
        return t;
    }
    // A completion handler that sets `ended`; a test that makes its own task
    // keeps the flag in `ends`, so that waitForEnd waits for the handler too.
    static HTTPTaskCompletionHandler noteEnd(std::shared_ptr<std::atomic<bool>> ended) {
        return [ended](std::shared_ptr<NSURLResponse>, const Value&, const Value&) { *ended = true; };
    }
    // Waits until the task has ended, its completion handler has run (the
    // manager's part of the end goes on after the task turns completed) and
    // what it queued on main has run.
    void waitForEnd(const std::shared_ptr<NSURLSessionTask>& t) {
        ASSERT_TRUE(runUntil([&] { return t->state() == NSURLSessionTaskStateCompleted; }, 15));
        if (auto it = ends.find(t.get()); it != ends.end()) {
            ASSERT_TRUE(runUntil([&] { return it->second->load(); }, 15));
        }
        drainMainRunLoop();
        drainMainRunLoop();
    }

    // Declared before the server, so that it outlives the server's threads.
    ReplyGate gate;
    sandbox::FakeServer server;
    std::shared_ptr<CRHTTPSessionManager> manager;
    std::map<const NSURLSessionTask*, std::shared_ptr<std::atomic<bool>>> ends;
};

}  // namespace view_test
