// What the web-image tests share: a recorder of an operation's reports and
// progress, and a fixture with the fake image server, a fresh image cache and
// a manager over both, on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "imagekit/cache/ZQImageCache.h"
#include "imagekit/web/ZQWebImageManager.h"
#include "imagekit/web/ZQWebImageOperation.h"
#include "imagekit/web/ZQWebImageSetter.h"
#include "platform/net/SecTrust.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/imageserver/ImageServer.h"

namespace webtest {

struct Report {
    std::shared_ptr<UIImage> image;
    Value url;
    ZQWebImageSource source;
    ZQWebImageStage stage;
    Value error;
};

// Blocks keep the recorder alive: a report may come after the test let go of it.
class Reports : public std::enable_shared_from_this<Reports> {
public:
    ZQWebImageCompletionBlock completion() {
        return [self = shared_from_this()](const std::shared_ptr<UIImage>& image, const Value& url,
                                           ZQWebImageSource source, ZQWebImageStage stage, const Value& error) {
            std::lock_guard lock(self->mutex_);
            self->list_.push_back({image, url, source, stage, error});
        };
    }
    ZQWebImageProgressBlock progress() {
        return [self = shared_from_this()](int64_t received, int64_t expected) {
            std::lock_guard lock(self->mutex_);
            self->progress_.emplace_back(received, expected);
        };
    }
    std::vector<Report> all() const {
        std::lock_guard lock(mutex_);
        return list_;
    }
    std::vector<std::pair<int64_t, int64_t>> progressReports() const {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    size_t finals() const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (auto& r : list_) n += r.stage != ZQWebImageStagePartial;
        return n;
    }
    size_t partials() const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (auto& r : list_) n += r.stage == ZQWebImageStagePartial;
        return n;
    }
    Report last() const {
        std::lock_guard lock(mutex_);
        return list_.empty() ? Report{} : list_.back();
    }
    int64_t received() const {
        std::lock_guard lock(mutex_);
        return progress_.empty() ? -1 : progress_.back().first;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Report> list_;
    std::vector<std::pair<int64_t, int64_t>> progress_;
};

class WebImageTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(sandbox::ImageServer::caCertFile()));
        cache = ZQImageCache::initWithPath(temporaryRoot() + "/images");
        manager = ZQWebImageManager::initWithCacheQueue(cache, NSOperationQueue::create());
    }
    void TearDown() override {
        SecTrustSetExtraAnchors({});
        PlatformTest::TearDown();
    }

    // Starts a load and waits (real time, bounded) for its final report.
    std::shared_ptr<Reports> load(const std::string& url, ZQWebImageOptions options = 0,
                                  ZQWebImageTransformBlock transform = nullptr) {
        auto reports = std::make_shared<Reports>();
        lastOperation = manager->requestImageWithURL(Value::url(url), options, reports->progress(), transform,
                                                     reports->completion());
        EXPECT_TRUE(runUntil([&] { return reports->finals() > 0; }, 15)) << url;
        return reports;
    }
    // Waits until the last load's cache writes (queued after its report) are in memory.
    bool cachedInMemory(const std::string& url) {
        return runUntil([&] { return cache->containsImageForKeyWithType(url, ZQImageCacheTypeMemory); });
    }

    sandbox::ImageServer server;
    std::shared_ptr<ZQImageCache> cache;
    std::shared_ptr<ZQWebImageManager> manager;
    std::shared_ptr<ZQWebImageOperation> lastOperation;
};

// Every picture the views asked the shared manager for has been loaded and
// handed to the main queue (main thread; drain the main queue after it): the
// setters' queue has turned each request into an operation, and none is left.
// The activity count alone misses a request still on its way to the manager.
inline bool picturesDelivered() {
    dispatch_sync(ZQWebImageSetter::setterQueue(), [] {});
    return ZQWebImageManager::sharedManager()->queue()->operationCount() == 0 &&
           ZQWebImageManager::currentNetworkActivityCount() == 0;
}

}  // namespace webtest
