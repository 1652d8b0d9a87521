/*
 * Downloads images over HTTP, sharing one network task between callers that ask for the same URL
 * and capping how many tasks run at once. A request joins a download already in progress, is
 * answered from the image cache, or gets a new task that either starts or waits in a queue. When a
 * task completes, its handlers are told on the main queue, the image is offered to the cache, and
 * the freed slot goes to the next waiting task. The serial synchronization queue guards the merged
 * tasks, the waiting queue and the active count, so the helpers that touch them must already be
 * running on it. One of the init functions must have run before any download, because they create
 * both queues.
 */
#include "http/ImageDownloader.h"

#include <algorithm>

#include "http/HTTPResponseSerializer.h"
#include "platform/foundation/Format.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

// Gives the key under which requests are merged. A null request yields an empty key, which the
// download path rejects as a bad URL and the cancel path fails to find.
std::string URLIdentifierOf(const std::shared_ptr<NSURLRequest>& request) {
    return request ? request->URL().absoluteString() : std::string();
}

// Decides only whether a stored image may answer the request. Under any other policy the image is
// downloaded, yet the result is still offered to the cache afterwards.
bool mayUseCachedImage(const NSURLRequest& request) {
    switch (request.cachePolicy()) {
        case NSURLRequestUseProtocolCachePolicy:
        case NSURLRequestReturnCacheDataElseLoad:
        case NSURLRequestReturnCacheDataDontLoad: return true;
        default: return false;
    }
}

}  // namespace

// --- the small objects ----------------------------------------------------------

std::string CRImageDownloaderResponseHandler::description() const {
    return NSStringWithFormat("<CRImageDownloaderResponseHandler>UUID: %@", Value::string(uuid_.UUIDString()));
}

void CRImageDownloaderMergedTask::addResponseHandler(std::shared_ptr<CRImageDownloaderResponseHandler> handler) {
    responseHandlers_.push_back(std::move(handler));
}

// Matches by pointer, not by UUID, so the caller must pass the same handler object that was added.
// A handler that isn't in the list leaves it unchanged.
void CRImageDownloaderMergedTask::removeResponseHandler(
    const std::shared_ptr<CRImageDownloaderResponseHandler>& handler) {
    std::erase(responseHandlers_, handler);
}

// --- making a downloader ----------------------------------------------------------

std::shared_ptr<CRImageDownloader> CRImageDownloader::defaultInstance() {
    static dispatch_once_t once;
    static NeverDestroyed<std::shared_ptr<CRImageDownloader>> shared;
    // Threads racing on first use wait here until create() has finished, so the dereference below
    // never sees an empty pointer.
    dispatch_once(&once, [] { *shared = create(); });
    return *shared;
}

std::shared_ptr<NSURLCache> CRImageDownloader::defaultURLCache() {
    // A relative path lands under the app's Library/Caches.
    return NSURLCache::cacheWithMemoryCapacityDiskCapacityDiskPath(kURLCacheMemoryCapacity, kURLCacheDiskCapacity,
                                                                   kURLCacheFolder);
}

std::shared_ptr<NSURLSessionConfiguration> CRImageDownloader::defaultURLSessionConfiguration() {
    auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
    configuration->setHTTPShouldSetCookies(true);
    configuration->setHTTPShouldUsePipelining(false);
    configuration->setRequestCachePolicy(NSURLRequestUseProtocolCachePolicy);
    configuration->setAllowsCellularAccess(true);
    // This is in seconds and, for a URL session, measures the wait for more data: the timer
    // restarts whenever data arrives, so a slow but steady download can take longer.
    configuration->setTimeoutIntervalForRequest(60);
    configuration->setURLCache(defaultURLCache());
    return configuration;
}

// Construction and init are separate steps because the object must already be owned by a
// shared_ptr when makeDataTask calls shared_from_this().
std::shared_ptr<CRImageDownloader> CRImageDownloader::create() {
    auto downloader = make<CRImageDownloader>();
    downloader->init();
    return downloader;
}

std::shared_ptr<CRImageDownloader> CRImageDownloader::createWithSessionConfiguration(
    std::shared_ptr<NSURLSessionConfiguration> configuration) {
    auto downloader = make<CRImageDownloader>();
    downloader->initWithSessionConfiguration(std::move(configuration));
    return downloader;
}

std::shared_ptr<CRImageDownloader> CRImageDownloader::create(std::shared_ptr<CRHTTPSessionManager> sessionManager,
                                                             int64_t downloadPrioritization,
                                                             int64_t maximumActiveDownloads,
                                                             std::shared_ptr<CRImageRequestCache> imageCache) {
    auto downloader = make<CRImageDownloader>();
    downloader->initWithSessionManagerDownloadPrioritizationMaximumActiveDownloadsImageCache(
        std::move(sessionManager), downloadPrioritization, maximumActiveDownloads, std::move(imageCache));
    return downloader;
}

void CRImageDownloader::init() { initWithSessionConfiguration(defaultURLSessionConfiguration()); }

void CRImageDownloader::initWithSessionConfiguration(std::shared_ptr<NSURLSessionConfiguration> configuration) {
    auto manager = CRHTTPSessionManager::create(Value(), std::move(configuration));
    // completeDownload reads the response object as a UIImage, so the manager needs a serializer
    // that produces one. A manager handed in through the longer create() keeps whatever serializer
    // it came with.
    manager->setResponseSerializer(CRImageResponseSerializer::serializer());
    // Up to four downloads run together and the rest start in the order they were requested.
    initWithSessionManagerDownloadPrioritizationMaximumActiveDownloadsImageCache(
        std::move(manager), CRImageDownloadPrioritizationFIFO, 4, CRAutoPurgingImageCache::create());
}

void CRImageDownloader::initWithSessionManagerDownloadPrioritizationMaximumActiveDownloadsImageCache(
    std::shared_ptr<CRHTTPSessionManager> sessionManager, int64_t downloadPrioritization,
    int64_t maximumActiveDownloads, std::shared_ptr<CRImageRequestCache> imageCache) {
    sessionManager_ = std::move(sessionManager);
    downloadPrioritization_ = downloadPrioritization;
    // With no slot at all nothing would ever start and every callback would be lost.
    maximumActiveDownloads_ = std::max<int64_t>(1, maximumActiveDownloads);
    imageCache_ = std::move(imageCache);
    queuedMergedTasks_.clear();
    mergedTasks_.clear();
    activeRequestCount_ = 0;
    std::string sync = "com.corvane.imagedownloader.synchronizationqueue-" + NSUUID::UUID().UUIDString();
    // Being serial, this queue acts as the lock for the downloader's bookkeeping. Code already
    // running on it must not call a method that does dispatch_sync on it, since that would
    // deadlock.
    synchronizationQueue_ = dispatch_queue_create(sync.c_str(), DISPATCH_QUEUE_SERIAL);
    std::string response = "com.corvane.imagedownloader.responsequeue-" + NSUUID::UUID().UUIDString();
    // Completions may overlap here, so one slow cache insertion doesn't hold up the others. They
    // go through the synchronization queue whenever they touch shared state.
    responseQueue_ = dispatch_queue_create(response.c_str(), DISPATCH_QUEUE_CONCURRENT);
}

int64_t CRImageDownloader::activeRequestCount() {
    int64_t count = 0;
    dispatch_sync(synchronizationQueue_, [&] { count = activeRequestCount_; });
    return count;
}

size_t CRImageDownloader::queuedMergedTaskCount() {
    size_t count = 0;
    dispatch_sync(synchronizationQueue_, [&] { count = queuedMergedTasks_.size(); });
    return count;
}

// --- downloading -------------------------------------------------------------------

std::shared_ptr<CRImageDownloadReceipt> CRImageDownloader::downloadImageForURLRequestSuccessFailure(
    const std::shared_ptr<NSURLRequest>& request, CRImageDownloadSuccess success, CRImageDownloadFailure failure) {
    return downloadImageForURLRequestWithReceiptIDSuccessFailure(request, NSUUID::UUID(), std::move(success),
                                                                 std::move(failure));
}

// The receipt ID marks this caller's handler within a merged task, so cancelling removes that one
// handler only. IDs should therefore differ between callers sharing a URL: cancelling takes the
// first match.
std::shared_ptr<CRImageDownloadReceipt> CRImageDownloader::downloadImageForURLRequestWithReceiptIDSuccessFailure(
    const std::shared_ptr<NSURLRequest>& request, const NSUUID& receiptID, CRImageDownloadSuccess success,
    CRImageDownloadFailure failure) {
    // Stays null when no download is involved: an unusable URL, a cache hit or a refused task. The
    // caller then gets a null receipt, though its callback is still delivered.
    std::shared_ptr<NSURLSessionDataTask> task;
    dispatch_sync(synchronizationQueue_, [&] {
        std::string URLIdentifier = URLIdentifierOf(request);
        if (URLIdentifier.empty()) {
            // Callbacks are posted to the main queue rather than called here, so they run outside
            // the synchronization queue and may themselves start or cancel downloads.
            if (failure)
                dispatch_async(dispatch_get_main_queue(), [failure, request] {
                    failure(request, nullptr, Value::error(NSURLErrorDomain, NSURLErrorBadURL));
                });
            return;
        }

        auto handler = make<CRImageDownloaderResponseHandler>(receiptID, success, failure);
        // Joining comes before the cache policy is looked at, and the key is the URL alone. A
        // second request for the URL shares the first one's task even if its policy or headers
        // differ.
        auto existing = mergedTasks_.find(URLIdentifier);
        if (existing != mergedTasks_.end()) {
            existing->second->addResponseHandler(handler);
            task = existing->second->task();
            return;
        }

        if (imageCache_ && mayUseCachedImage(*request)) {
            if (auto image = imageCache_->imageforRequestWithAdditionalIdentifier(request, Value())) {
                if (success)
                    dispatch_async(dispatch_get_main_queue(),
                                   [success, request, image] { success(request, nullptr, image); });
                return;
            }
        }

        // Identifies this download rather than the URL. If a URL is cancelled and requested again,
        // the two tasks share a key but not an identifier, which lets the older completion be told
        // apart.
        NSUUID identifier = NSUUID::UUID();
        task = makeDataTask(request, URLIdentifier, identifier);
        if (!task) {
            // The session refused to make a task (it was invalidated).
            if (failure)
                dispatch_async(dispatch_get_main_queue(), [failure, request] {
                    failure(request, nullptr, NSURLErrorMake(NSURLErrorUnknown, request->URL()));
                });
            return;
        }
        auto mergedTask = make<CRImageDownloaderMergedTask>(URLIdentifier, identifier, task);
        mergedTask->addResponseHandler(handler);
        mergedTasks_[URLIdentifier] = mergedTask;

        // With a maximum of 4 and 3 active, the task starts and the count becomes 4; the next new
        // URL is queued. The completion can't overtake this, as it has to wait for the
        // synchronization queue.
        if (isActiveRequestCountBelowMaximum()) startMergedTask(mergedTask);
        else enqueueMergedTask(mergedTask);
    });
    if (!task) return nullptr;
    return make<CRImageDownloadReceipt>(receiptID, task);
}

std::shared_ptr<NSURLSessionDataTask> CRImageDownloader::makeDataTask(const std::shared_ptr<NSURLRequest>& request,
                                                                      const std::string& URLIdentifier,
                                                                      const NSUUID& identifier) {
    // The completion handler holds the downloader weakly, so a pending download doesn't keep it
    // alive. If it is gone by then, the completion is dropped and no callbacks run.
    std::weak_ptr<CRImageDownloader> weakSelf = std::static_pointer_cast<CRImageDownloader>(shared_from_this());
    dispatch_queue_t responseQueue = responseQueue_;
    return sessionManager_->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
        request, nullptr, nullptr,
        [weakSelf, responseQueue, request, URLIdentifier, identifier](std::shared_ptr<NSURLResponse> response,
                                                                      const Value& responseObject, const Value& error) {
            dispatch_async(responseQueue, [=] {
                auto self = weakSelf.lock();
                if (!self) return;
                // A response that isn't an HTTP one becomes null in the cast, and the handlers
                // receive it as null.
                self->completeDownload(request, URLIdentifier, identifier,
                                       std::dynamic_pointer_cast<NSHTTPURLResponse>(response), responseObject, error);
            });
        });
}

void CRImageDownloader::completeDownload(const std::shared_ptr<NSURLRequest>& request, const std::string& URLIdentifier,
                                         const NSUUID& identifier, const std::shared_ptr<NSHTTPURLResponse>& response,
                                         const Value& responseObject, const Value& error) {
    // Look-up and removal in one step: a newer merged task for the URL, made
    // between two steps, must never be removed by this older download.
    std::vector<std::shared_ptr<CRImageDownloaderResponseHandler>> handlers;
    // Stays false if the download was cancelled by its last caller or replaced by a newer one for
    // the URL. Handlers and cache are then skipped, but the slot is still released at the end.
    bool current = false;
    dispatch_sync(synchronizationQueue_, [&] {
        auto found = mergedTasks_.find(URLIdentifier);
        if (found == mergedTasks_.end() || !(found->second->identifier() == identifier)) return;
        handlers = found->second->responseHandlers();
        mergedTasks_.erase(found);
        current = true;
    });

    if (current) {
        auto main = dispatch_get_main_queue();
        if (!error.isNil()) {
            for (auto& handler : handlers)
                if (handler->failureBlock())
                    dispatch_async(main, [handler, request, response, error] {
                        handler->failureBlock()(request, response, error);
                    });
        } else {
            auto image = responseObject.as<UIImage>();
            // The image is stored before the success blocks are posted, so a callback that asks
            // for the same URL again can already find it in the cache.
            if (image && imageCache_ &&
                imageCache_->shouldCacheImageForRequestWithAdditionalIdentifier(image, request, Value()))
                imageCache_->addImageForRequestWithAdditionalIdentifier(image, request, Value());
            for (auto& handler : handlers)
                if (handler->successBlock())
                    dispatch_async(main, [handler, request, response, image] {
                        handler->successBlock()(request, response, image);
                    });
        }
    }

    // Runs for stale and cancelled downloads too, because they may still hold a slot. Releasing
    // must come before starting: at 4 of 4, the count drops to 3 and the next task brings it back
    // to 4.
    dispatch_sync(synchronizationQueue_, [&] {
        finishStartedTask(identifier);
        startNextTaskIfNecessary();
    });
}

// The identifier is recorded so that finishStartedTask can later tell that this task took a slot.
// Count and set must change together.
void CRImageDownloader::startMergedTask(const MergedTask& mergedTask) {
    mergedTask->task()->resume();
    ++activeRequestCount_;
    startedTasks_.insert(mergedTask->identifier().UUIDString());
}

// Tasks are taken from the front of the queue. If A, B and C arrive in turn, LIFO holds them as C,
// B, A, while the other setting keeps A, B, C.
void CRImageDownloader::enqueueMergedTask(const MergedTask& mergedTask) {
    if (downloadPrioritization_ == CRImageDownloadPrioritizationLIFO)
        queuedMergedTasks_.insert(queuedMergedTasks_.begin(), mergedTask);
    else queuedMergedTasks_.push_back(mergedTask);
}

void CRImageDownloader::finishStartedTask(const NSUUID& identifier) {
    // A task cancelled while it waited in the queue never took a slot.
    if (startedTasks_.erase(identifier.UUIDString()) && activeRequestCount_ > 0) --activeRequestCount_;
}

// Starts one task at most, which is enough because each completion frees no more than one slot.
void CRImageDownloader::startNextTaskIfNecessary() {
    if (!isActiveRequestCountBelowMaximum()) return;
    while (!queuedMergedTasks_.empty()) {
        MergedTask next = queuedMergedTasks_.front();
        queuedMergedTasks_.erase(queuedMergedTasks_.begin());
        // A task waiting its turn has never been resumed and is still suspended. One cancelled
        // while waiting stays in the queue but has left that state, so it is discarded here and
        // the loop tries the next.
        if (next->task()->state() == NSURLSessionTaskStateSuspended) {
            startMergedTask(next);
            return;
        }
    }
}

// --- cancelling ----------------------------------------------------------------------

void CRImageDownloader::cancelTaskForImageDownloadReceipt(const std::shared_ptr<CRImageDownloadReceipt>& receipt) {
    if (!receipt || !receipt->task()) return;
    dispatch_sync(synchronizationQueue_, [&] {
        // The original request is used because a redirect can change a task's current URL, and the
        // lookup needs the key the merged task was filed under.
        auto request = receipt->task()->originalRequest();
        std::string URLIdentifier = URLIdentifierOf(request);
        auto found = mergedTasks_.find(URLIdentifier);
        if (found == mergedTasks_.end()) return;
        MergedTask mergedTask = found->second;
        const auto& handlers = mergedTask->responseHandlers();
        auto handler = std::find_if(handlers.begin(), handlers.end(),
                                    [&](const auto& h) { return h->uuid() == receipt->receiptID(); });
        if (handler == handlers.end()) return;

        // Copied out first, because removal makes the iterator unusable and the failure block is
        // still needed.
        auto cancelled = *handler;
        mergedTask->removeResponseHandler(cancelled);
        if (auto failure = cancelled->failureBlock()) {
            Value userInfo =
                Value::dictionary({{Value::string(NSLocalizedFailureReasonErrorKey),
                                    Value::string("ImageDownloader cancelled URL request: " + URLIdentifier)}});
            Value error = Value::error(NSURLErrorDomain, NSURLErrorCancelled, userInfo);
            dispatch_async(dispatch_get_main_queue(), [failure, request, error] { failure(request, nullptr, error); });
        }
        // The network task is cancelled only when nobody else is waiting. With two callers, the
        // first cancel drops one handler and the download carries on for the other.
        if (mergedTask->responseHandlers().empty()) {
            mergedTask->task()->cancel();
            // With the entry gone, the completion that follows the cancel finds no match, so the
            // caller isn't told of the failure twice. A slot held by the task is given back there,
            // not here.
            mergedTasks_.erase(found);
        }
    });
}
