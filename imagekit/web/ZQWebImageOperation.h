// ZQWebImageOperation: loads one image for one request. It looks in the image
// cache (memory, then disk), otherwise downloads with a URL connection on the
// kit's one network thread ("com.velquin.webimage.request", a run-loop thread
// of its own), decodes on one of n serial decode queues (n = active
// processors within 1..16), stores the result in the cache and reports. While
// the bytes arrive it may report partial images (blurred ones for progressive
// JPEG and interlaced PNG), paced on the media clock. Failed URLs may be
// remembered so that later loads of them fail at once.
//
// An asynchronous operation of the platform's queues: it posts its own
// isExecuting / isFinished / isCancelled notices. It makes at most one final
// report (finished or cancelled). Every report and state change is made under
// the operation's recursive lock, so a report may cancel its own operation.
//
// Soundness beyond the bare loader: no option accepts an invalid certificate
// (trust is always evaluated with the default policy, chain and host; failure
// gives -1202); the credential answers only challenges of the request's own
// host and port; a body above the manager's limit (or a larger announced
// length) fails with -1103.
//
// Threads: start, cancel and creation on any thread; connection callbacks and
// reports on the network thread (the "request in nil" report on the thread of
// start, the teardown report on the releasing thread); decoding and cache
// stores on the decode queues, which hold the operation weakly.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "imagekit/cache/ZQImageCache.h"
#include "imagekit/cache/ZQSharedApplication.h"
#include "imagekit/codec/ZQImageDecoder.h"
#include "imagekit/web/ZQWebImageManager.h"
#include "platform/dispatch/NSLock.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/dispatch/NSThread.h"
#include "platform/net/NSURLConnection.h"

class ZQWebImageOperation : public NSOperation {
    RT_CLASS_DECLARED(ZQWebImageOperation, NSOperation)
public:
    // nullptr for no request. An empty cache key means the URL's absolute text.
    static std::shared_ptr<ZQWebImageOperation> initWithRequest(std::shared_ptr<NSURLRequest> request,
                                                                ZQWebImageOptions options,
                                                                std::shared_ptr<ZQImageCache> cache,
                                                                std::string cacheKey, ZQWebImageProgressBlock progress,
                                                                ZQWebImageTransformBlock transform,
                                                                ZQWebImageCompletionBlock completion);
    // Throws ZQInitError "ZQWebImageOperation init error".
    [[noreturn]] static std::shared_ptr<ZQWebImageOperation> init();
    ZQWebImageOperation() = default;  // use initWithRequest
    ~ZQWebImageOperation() override;

    void start() override;
    void cancel() override;
    bool isExecuting() const override;
    bool isFinished() const override;
    bool isCancelled() const override;
    bool isAsynchronous() const override { return true; }
    bool isConcurrent() const override { return true; }
    bool automaticallyNotifiesObserversForKey(std::string_view key) const override;
    std::string description() const override;

    std::shared_ptr<NSURLRequest> request() const { return request_; }
    std::shared_ptr<NSURLResponse> response() const;
    std::shared_ptr<ZQImageCache> cache() const { return cache_; }
    const std::string& cacheKey() const { return cacheKey_; }
    ZQWebImageOptions options() const { return options_; }
    bool shouldUseCredentialStorage() const { return shouldUseCredentialStorage_.load(); }
    void setShouldUseCredentialStorage(bool b) { shouldUseCredentialStorage_ = b; }
    std::shared_ptr<NSURLCredential> credential() const;
    void setCredential(std::shared_ptr<NSURLCredential> credential);
    // The most body bytes the load takes (the manager's setting).
    void setMaxBodyBytes(int64_t bytes) { maxBodyBytes_ = bytes; }

    // The kit's network thread (made and started on first use).
    static std::shared_ptr<NSThread> networkThread();
    // The next decode queue, round-robin.
    static dispatch_queue_t imageQueue();
    // How many decode queues there are (active processors within 1..16).
    static size_t decodeQueueCount();
    // The failed-URL list (shared by every operation).
    static bool isFailedURL(const Value& url);

    // The connection's delegate calls (through a proxy that holds the operation weakly).
    bool connectionShouldUseCredentialStorage();
    void connectionWillSendRequestForAuthenticationChallenge(std::shared_ptr<NSURLAuthenticationChallenge> challenge);
    std::shared_ptr<NSCachedURLResponse> connectionWillCacheResponse(std::shared_ptr<NSCachedURLResponse> proposed);
    void connectionDidReceiveResponse(std::shared_ptr<NSURLResponse> response);
    void connectionDidReceiveData(const Value& data);
    void connectionDidFinishLoading();
    void connectionDidFailWithError(const Value& error);

private:
    std::shared_ptr<ZQWebImageOperation> self() {
        return std::static_pointer_cast<ZQWebImageOperation>(shared_from_this());
    }
    void setExecuting(bool b);
    void setFinished(bool b);
    void setCancelledFlag(bool b);
    void report(const std::shared_ptr<UIImage>& image, ZQWebImageSource source, ZQWebImageStage stage,
                const Value& error);
    void startOperation();
    void startRequest();
    void didReceiveImageFromDiskCache(const std::shared_ptr<UIImage>& image);
    // `bytes`: the downloaded bytes when they may go to the cache as they are.
    void didReceiveImageFromWeb(const std::shared_ptr<UIImage>& image, const Value& bytes);
    void cancelOperation();
    void finish();
    void endBackgroundTask();
    void decodeDownloaded();
    void progressiveDecode(size_t chunkLength);
    void failOverLimit();
    bool countsActivity() const;
    Value url() const { return request_ ? request_->URL() : Value(); }

    mutable NSRecursiveLock lock_;
    bool executing_ = false, finished_ = false, cancelled_ = false;
    std::atomic<bool> shouldUseCredentialStorage_{true};
    bool started_ = false;
    bool progressiveIgnored_ = false;
    bool progressiveDetected_ = false;
    std::shared_ptr<NSURLRequest> request_;
    std::shared_ptr<NSURLResponse> response_;
    std::shared_ptr<ZQImageCache> cache_;
    std::string cacheKey_;
    ZQWebImageOptions options_ = 0;
    std::shared_ptr<NSURLCredential> credential_;
    std::shared_ptr<NSURLConnection> connection_;
    Value data_;  // mutable data while loading
    int64_t expectedSize_ = -1;
    int64_t maxBodyBytes_ = ZQWebImageManager::kDefaultMaxBodyBytes;
    ZQSharedApplication::TaskIdentifier taskID_ = ZQSharedApplication::kInvalidTask;
    double lastProgressiveDecodeTimestamp_ = 0;
    std::shared_ptr<ZQImageDecoder> progressiveDecoder_;
    size_t progressiveScannedLength_ = 0;
    long progressiveDisplayCount_ = 0;
    ZQWebImageProgressBlock progress_;
    ZQWebImageTransformBlock transform_;
    ZQWebImageCompletionBlock completion_;
};
