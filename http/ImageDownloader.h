// Image downloader: fetches images through an HTTP session manager whose
// response serializer decodes them, for views that show remote images.
//
// Concurrent requests for one URL share a single download (a merged task with
// one response handler per request); at most `maximumActiveDownloads` run at
// once and the rest wait in a queue, first in first out or last in first out.
// Requests whose cache policy allows it are answered from the image cache
// without a download, and downloaded images are added to it.
//
// Threads: every public operation may be called from any thread except the
// downloader's synchronization queue; it waits for that serial queue, which
// guards the merged tasks, the waiting queue and the active count. Downloads
// complete on the concurrent response queue. Every success, failure and cancel
// callback runs on the main queue, asynchronously (never inside the call that
// asked for the image).
// Life: the session manager's session holds the manager until it is
// invalidated; invalidate it (sessionManager()->invalidateSession...) when the
// downloader is done for good. Completions hold the downloader weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "http/AutoPurgingImageCache.h"
#include "http/HTTPSessionManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSUUID.h"
#include "platform/net/NSURLCache.h"
#include "platform/net/NSURLResponse.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/Object.h"

enum CRImageDownloadPrioritization : int64_t {
    CRImageDownloadPrioritizationFIFO = 0,
    CRImageDownloadPrioritizationLIFO = 1,
};

using CRImageDownloadSuccess =
    std::function<void(const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<NSHTTPURLResponse>& response,
                       const std::shared_ptr<UIImage>& image)>;
using CRImageDownloadFailure =
    std::function<void(const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<NSHTTPURLResponse>& response,
                       const Value& error)>;

// What a request gets back: the id to cancel it with and the (shared) task.
class CRImageDownloadReceipt : public NSObject {
    RT_CLASS(CRImageDownloadReceipt, NSObject)

    CRImageDownloadReceipt(NSUUID receiptID, std::shared_ptr<NSURLSessionDataTask> task)
        : receiptID_(receiptID), task_(std::move(task)) {}
    const NSUUID& receiptID() const { return receiptID_; }
    const std::shared_ptr<NSURLSessionDataTask>& task() const { return task_; }

private:
    NSUUID receiptID_;
    std::shared_ptr<NSURLSessionDataTask> task_;
};

// One waiting request of a merged task. Immutable.
class CRImageDownloaderResponseHandler : public NSObject {
    RT_CLASS(CRImageDownloaderResponseHandler, NSObject)

    CRImageDownloaderResponseHandler(NSUUID uuid, CRImageDownloadSuccess success, CRImageDownloadFailure failure)
        : uuid_(uuid), successBlock_(std::move(success)), failureBlock_(std::move(failure)) {}
    const NSUUID& uuid() const { return uuid_; }
    const CRImageDownloadSuccess& successBlock() const { return successBlock_; }
    const CRImageDownloadFailure& failureBlock() const { return failureBlock_; }
    std::string description() const override;

private:
    NSUUID uuid_;
    CRImageDownloadSuccess successBlock_;
    CRImageDownloadFailure failureBlock_;
};

// One download shared by every request for its URL. Used on the
// downloader's synchronization queue only.
class CRImageDownloaderMergedTask : public NSObject {
    RT_CLASS(CRImageDownloaderMergedTask, NSObject)

    CRImageDownloaderMergedTask(std::string URLIdentifier, NSUUID identifier,
                                std::shared_ptr<NSURLSessionDataTask> task)
        : URLIdentifier_(std::move(URLIdentifier)), identifier_(identifier), task_(std::move(task)) {}
    const std::string& URLIdentifier() const { return URLIdentifier_; }
    const NSUUID& identifier() const { return identifier_; }
    const std::shared_ptr<NSURLSessionDataTask>& task() const { return task_; }
    const std::vector<std::shared_ptr<CRImageDownloaderResponseHandler>>& responseHandlers() const {
        return responseHandlers_;
    }
    void addResponseHandler(std::shared_ptr<CRImageDownloaderResponseHandler> handler);
    void removeResponseHandler(const std::shared_ptr<CRImageDownloaderResponseHandler>& handler);

private:
    std::string URLIdentifier_;
    NSUUID identifier_;
    std::shared_ptr<NSURLSessionDataTask> task_;
    std::vector<std::shared_ptr<CRImageDownloaderResponseHandler>> responseHandlers_;
};

class CRImageDownloader : public NSObject {
    RT_CLASS(CRImageDownloader, NSObject)

    static constexpr uint64_t kURLCacheMemoryCapacity = 20ull * 1024 * 1024;
    static constexpr uint64_t kURLCacheDiskCapacity = 150ull * 1024 * 1024;
    static constexpr const char* kURLCacheFolder = "com.corvane.imagedownloader";

    // The shared downloader, made on first use (with the default configuration).
    static std::shared_ptr<CRImageDownloader> defaultInstance();
    // 20 MiB in memory, 150 MiB on disk under the app's Library/Caches.
    static std::shared_ptr<NSURLCache> defaultURLCache();
    // Cookies set, the protocol's cache policy, cellular allowed, 60 s per
    // request, the URL cache above.
    static std::shared_ptr<NSURLSessionConfiguration> defaultURLSessionConfiguration();

    // make<> then one init; the create forms do both.
    static std::shared_ptr<CRImageDownloader> create();
    static std::shared_ptr<CRImageDownloader> createWithSessionConfiguration(
        std::shared_ptr<NSURLSessionConfiguration> configuration);
    static std::shared_ptr<CRImageDownloader> create(std::shared_ptr<CRHTTPSessionManager> sessionManager,
                                                     int64_t downloadPrioritization, int64_t maximumActiveDownloads,
                                                     std::shared_ptr<CRImageRequestCache> imageCache);

    CRImageDownloader() = default;
    void init();
    // A manager with an image response serializer, FIFO, 4 downloads, a new cache.
    void initWithSessionConfiguration(std::shared_ptr<NSURLSessionConfiguration> configuration);
    // Prioritization: 0 FIFO, 1 LIFO; any other value is taken as FIFO.
    // `imageCache` may be null (no cache).
    void initWithSessionManagerDownloadPrioritizationMaximumActiveDownloadsImageCache(
        std::shared_ptr<CRHTTPSessionManager> sessionManager, int64_t downloadPrioritization,
        int64_t maximumActiveDownloads, std::shared_ptr<CRImageRequestCache> imageCache);

    const std::shared_ptr<CRImageRequestCache>& imageCache() const { return imageCache_; }
    const std::shared_ptr<CRHTTPSessionManager>& sessionManager() const { return sessionManager_; }
    int64_t downloadPrioritization() const { return downloadPrioritization_; }
    int64_t maximumActiveDownloads() const { return maximumActiveDownloads_; }
    const dispatch_queue_t& synchronizationQueue() const { return synchronizationQueue_; }
    const dispatch_queue_t& responseQueue() const { return responseQueue_; }
    // Read on the synchronization queue (waits for it).
    int64_t activeRequestCount();
    size_t queuedMergedTaskCount();

    // Same as below with a new receipt id.
    std::shared_ptr<CRImageDownloadReceipt> downloadImageForURLRequestSuccessFailure(
        const std::shared_ptr<NSURLRequest>& request, CRImageDownloadSuccess success, CRImageDownloadFailure failure);
    // Starts (or joins) the download of the request's URL. Answers nil when
    // nothing needs cancelling: a bad URL (failure -1000) or an image taken
    // from the cache (success with no response).
    std::shared_ptr<CRImageDownloadReceipt> downloadImageForURLRequestWithReceiptIDSuccessFailure(
        const std::shared_ptr<NSURLRequest>& request, const NSUUID& receiptID, CRImageDownloadSuccess success,
        CRImageDownloadFailure failure);
    // The receipt's failure block gets -999 at once; the download goes on for
    // the other receipts of its URL and is cancelled with the last one.
    void cancelTaskForImageDownloadReceipt(const std::shared_ptr<CRImageDownloadReceipt>& receipt);

private:
    using MergedTask = std::shared_ptr<CRImageDownloaderMergedTask>;
    std::shared_ptr<NSURLSessionDataTask> makeDataTask(const std::shared_ptr<NSURLRequest>& request,
                                                       const std::string& URLIdentifier, const NSUUID& identifier);
    void completeDownload(const std::shared_ptr<NSURLRequest>& request, const std::string& URLIdentifier,
                          const NSUUID& identifier, const std::shared_ptr<NSHTTPURLResponse>& response,
                          const Value& responseObject, const Value& error);
    // On the synchronization queue.
    bool isActiveRequestCountBelowMaximum() const { return activeRequestCount_ < maximumActiveDownloads_; }
    void startMergedTask(const MergedTask& mergedTask);
    void enqueueMergedTask(const MergedTask& mergedTask);
    void startNextTaskIfNecessary();
    void finishStartedTask(const NSUUID& identifier);

    std::shared_ptr<CRImageRequestCache> imageCache_;
    std::shared_ptr<CRHTTPSessionManager> sessionManager_;
    int64_t downloadPrioritization_ = CRImageDownloadPrioritizationFIFO;
    int64_t maximumActiveDownloads_ = 4;
    dispatch_queue_t synchronizationQueue_;
    dispatch_queue_t responseQueue_;
    // Guarded by synchronizationQueue_.
    int64_t activeRequestCount_ = 0;
    std::vector<MergedTask> queuedMergedTasks_;
    std::map<std::string, MergedTask> mergedTasks_;
    // Merged tasks that took a slot: only their completion gives one back.
    std::set<std::string> startedTasks_;
};
