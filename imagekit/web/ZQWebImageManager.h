// ZQWebImageManager: the entry of the web-image loader. It holds the image
// cache and the operation queue loads go through, turns a URL and load options
// into a configured request and a ZQWebImageOperation, and keeps the
// process-wide count of network loads behind the network activity indicator.
// Also the loader's shared vocabulary: option bits, callback types, sources
// and stages of a report.
//
// Thread safety: requestImageWithURL may be called from any thread (the
// filters run on the caller's thread); the settings are guarded. The
// activity count changes only on the main thread (changes from elsewhere hop
// there) and reaches the application's indicator coalesced over 1/30 s; with
// no application available (see ZQSharedApplication) it stays 0.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "imagekit/cache/ZQImageCache.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Object.h"

class ZQWebImageOperation;

using ZQWebImageOptions = unsigned;
enum : ZQWebImageOptions {
    ZQWebImageOptionNetworkIndicator = 1,       // counted in the activity count while its connection runs
    ZQWebImageOptionProgressive = 2,            // partial images while the bytes arrive
    ZQWebImageOptionProgressiveBlur = 4,        // blurred partial images (progressive JPEG, interlaced PNG)
    ZQWebImageOptionSystemURLCache = 8,         // the protocol's cache policy; the kit's caches are skipped
    ZQWebImageOptionTrustAnyCertificate = 16,   // answers trust with a credential (still evaluated)
    ZQWebImageOptionBackgroundTask = 32,        // asks the application for background time
    ZQWebImageOptionSendCookies = 64,           // the request handles cookies
    ZQWebImageOptionRefreshCache = 128,         // no cache look-up; the cache is written even without an image
    ZQWebImageOptionSkipDiskCache = 256,        // no disk look-up; images stored in memory only
    ZQWebImageOptionNoPlaceholder = 512,        // views do not show the placeholder
    ZQWebImageOptionNoDecode = 1024,            // the image is not decoded for display
    ZQWebImageOptionFirstFrameOnly = 2048,      // no animated image
    ZQWebImageOptionFadeIn = 4096,              // views fade the image in
    ZQWebImageOptionNoAutoSet = 8192,           // views never set the image; the completion gets it
    ZQWebImageOptionBlacklistFailures = 16384,  // failed URLs fail at once for the rest of the process
};

enum ZQWebImageSource : long {
    ZQWebImageSourceNone = 0,
    ZQWebImageSourceMemoryImmediate = 1,  // a view's own memory look-up before any operation
    ZQWebImageSourceMemory = 2,
    ZQWebImageSourceDisk = 3,
    ZQWebImageSourceNetwork = 4,
};

enum ZQWebImageStage : long {
    ZQWebImageStagePartial = -1,  // more reports follow
    ZQWebImageStageCancelled = 0,
    ZQWebImageStageFinished = 1,  // the last report, with an image or an error
};

// (received, expected); expected is -1 when unknown.
using ZQWebImageProgressBlock = std::function<void(int64_t received, int64_t expected)>;
// May return another image, or none.
using ZQWebImageTransformBlock =
    std::function<std::shared_ptr<UIImage>(const std::shared_ptr<UIImage>& image, const Value& url)>;
using ZQWebImageCompletionBlock =
    std::function<void(const std::shared_ptr<UIImage>& image, const Value& url, ZQWebImageSource source,
                       ZQWebImageStage stage, const Value& error)>;

class ZQWebImageManager : public NSObject {
    RT_CLASS_DECLARED(ZQWebImageManager, NSObject)
public:
    static constexpr int64_t kDefaultMaxBodyBytes = 64ll << 20;

    // Made once: the shared image cache and a queue of its own.
    static std::shared_ptr<ZQWebImageManager> sharedManager();
    // Either may be null: no cache is used, or operations start on the calling thread.
    static std::shared_ptr<ZQWebImageManager> initWithCacheQueue(std::shared_ptr<ZQImageCache> cache,
                                                                 std::shared_ptr<NSOperationQueue> queue);
    // Throws ZQInitError "ZQWebImageManager init error".
    [[noreturn]] static std::shared_ptr<ZQWebImageManager> init();
    ZQWebImageManager() = default;  // use initWithCacheQueue

    // A new operation for the URL, queued (or started at once without a queue).
    std::shared_ptr<ZQWebImageOperation> requestImageWithURL(const Value& url, ZQWebImageOptions options,
                                                             ZQWebImageProgressBlock progress,
                                                             ZQWebImageTransformBlock transform,
                                                             ZQWebImageCompletionBlock completion);
    // The headers to send (the filter's answer when one is set); nil for no URL.
    Value headersForURL(const Value& url);
    // The cache key: the filter's answer, else the URL's absolute text; "" for no URL.
    std::string cacheKeyForURL(const Value& url);

    std::shared_ptr<ZQImageCache> cache() const;
    void setCache(std::shared_ptr<ZQImageCache> cache);
    std::shared_ptr<NSOperationQueue> queue() const;
    void setQueue(std::shared_ptr<NSOperationQueue> queue);
    ZQWebImageTransformBlock sharedTransformBlock() const;
    void setSharedTransformBlock(ZQWebImageTransformBlock block);
    double timeout() const;  // 15 s after creation
    void setTimeout(double seconds);
    Value username() const;
    void setUsername(const Value& name);
    Value password() const;
    void setPassword(const Value& password);
    Value headers() const;  // after creation: Accept only
    void setHeaders(const Value& headers);
    void setHeadersFilter(std::function<Value(const Value& url, const Value& headers)> filter);
    void setCacheKeyFilter(std::function<Value(const Value& url)> filter);
    // The most body bytes a load takes; more (or a larger announced length) fails with -1103.
    int64_t maxBodyBytes() const;
    void setMaxBodyBytes(int64_t bytes);

    // The network activity count (main thread; 0 before first use or without an application).
    static void incrementNetworkActivityCount();
    static void decrementNetworkActivityCount();
    static long currentNetworkActivityCount();

private:
    static void changeNetworkActivityCount(long delta);

    mutable std::mutex mutex_;
    std::shared_ptr<ZQImageCache> cache_;
    std::shared_ptr<NSOperationQueue> queue_;
    ZQWebImageTransformBlock sharedTransform_;
    double timeout_ = 15.0;
    Value username_, password_;
    Value headers_;
    std::function<Value(const Value&, const Value&)> headersFilter_;
    std::function<Value(const Value&)> cacheKeyFilter_;
    int64_t maxBodyBytes_ = kDefaultMaxBodyBytes;
};
