#include "shell/BaseOnRedirectRequestURLProtocol.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "shell/TQAssetCachePaths.h"
#include "shell/TQAssetCacheStore.h"
#include "shell/TQDatasManager.h"
#include "shell/TQNetworkRequst.h"

RT_REGISTER(BaseOnRedirectRequestURLProtocol);
RT_CLASS_DEFINED(BaseOnRedirectRequestURLProtocol)

namespace {

std::mutex& settingsMutex() {
    static NeverDestroyed<std::mutex> m;
    return *m;
}

std::string& skipDomainSlot() {
    static NeverDestroyed<std::string> domain;
    return *domain;
}

std::string threadText() { return NSThread::isMainThread() ? "main" : "loading"; }

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// What the log shows of a URL: its query and fragment may carry tokens, so
// they stay out.
std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// The cache entry a load fills before it is served: a GET of a cacheable
// http URL whose file is not there yet.
std::optional<std::string> fillTarget(const NSURLRequest& request) {
    if (request.HTTPMethod() != "GET") return std::nullopt;
    std::string urlText = request.URL().absoluteString();
    if (NSString::lowercaseString(urlText.substr(0, urlText.find(':'))) != "http") return std::nullopt;
    auto entry = TQAssetCachePaths::entryPath(BaseOnRedirectRequestURLProtocol::cacheFolder(), urlText,
                                              BaseOnRedirectRequestURLProtocol::skipDomain());
    if (!entry || isRegularFile(*entry)) return std::nullopt;
    return entry;
}

}  // namespace

std::string BaseOnRedirectRequestURLProtocol::cacheFolder() {
    auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    std::string gameId = NSStringWithFormat("%@", TQDatasManager::manager()->gameId());
    // The game id names one folder, never a path.
    return (caches.empty() ? NSTemporaryDirectory() : caches.front()) + "/" +
           TQAssetCachePaths::plainFileName(gameId, "(null)");
}

void BaseOnRedirectRequestURLProtocol::setSkipDomain(std::string domain) {
    std::lock_guard lock(settingsMutex());
    skipDomainSlot() = std::move(domain);
}

std::string BaseOnRedirectRequestURLProtocol::skipDomain() {
    std::lock_guard lock(settingsMutex());
    return skipDomainSlot();
}

bool BaseOnRedirectRequestURLProtocol::canInitWithRequest(const NSURLRequest& request) {
    std::string text = request.URL().absoluteString();
    NSLog("request.URL.absoluteString = %@,%@", Value(withoutQuery(text)), Value());
    std::string scheme = NSString::lowercaseString(text.substr(0, text.find(':')));
    return scheme == "http" && propertyForKeyInRequest(kMarkKey, request).isNil();
}

std::shared_ptr<NSURLRequest> BaseOnRedirectRequestURLProtocol::canonicalRequestForRequest(
    std::shared_ptr<NSURLRequest> request) {
    NSLog("当前线程111 ==== %@", Value(threadText()));
    auto copy = request->mutableCopy();
    NSLog("%@", Value(copy->HTTPMethod()));
    // Only a GET may be answered from a file; anything else goes out as it came.
    std::string urlText = request->URL().absoluteString();
    std::string folder = cacheFolder();
    auto entry =
        copy->HTTPMethod() == "GET" ? TQAssetCachePaths::entryPath(folder, urlText, skipDomain()) : std::nullopt;
    // A missing file is filled by the load (startLoading), which waits for
    // the download without holding a thread.
    if (entry && isRegularFile(*entry)) {
        TQAssetCacheStore::forFolder(folder)->noteUse(*entry);
        copy->setURL(Value::fileURL(*entry));
        NSLog("url ---[%@]\n\n----filePath--[%@]\n\n", Value(withoutQuery(urlText)), Value(*entry));
    }
    NSLog("当前线程3333 ==== %@", Value(threadText()));
    NSLog("3333333%@", Value(withoutQuery(copy->URL().absoluteString())));
    return copy;
}

std::string BaseOnRedirectRequestURLProtocol::postWithDirName(const std::string& url, const std::string& folder) {
    // The download reports on the main queue: waiting for it there would never end.
    if (NSThread::isMainThread()) {
        LogWrite("asset cache: a download cannot wait on the main thread; " + withoutQuery(url) +
                 " goes to the network");
        return "";
    }
    auto semaphore = dispatch_semaphore_create(0);
    auto result = std::make_shared<std::string>();
    TQNetworkRequst::requestManager()->downloadFileDirectoryProgressSuccessFailure(
        url, folder, [](const std::string&) {},
        [semaphore, result](const std::string& path) {
            *result = path;
            dispatch_semaphore_signal(semaphore);
        },
        [semaphore, result](const std::string&) {
            result->clear();
            dispatch_semaphore_signal(semaphore);
        });
    dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
    return *result;
}

// --- loads -----------------------------------------------------------------------

struct BaseOnRedirectRequestURLProtocol::Fill {
    std::string entry;
    std::shared_ptr<TQAssetCacheStore> store;
    std::string staging;
    std::FILE* file = nullptr;
    int64_t written = 0;
    bool failed = false;

    ~Fill() {
        if (file) std::fclose(file);
    }
};

// The delegate of the one session: hands each task's callbacks to the load
// (and fill) it was made for.
class BaseOnRedirectRequestURLProtocol::Router : public NSURLSessionDataDelegate {
public:
    struct Route {
        std::shared_ptr<BaseOnRedirectRequestURLProtocol> protocol;
        std::shared_ptr<Fill> fill;
    };

    // A task on the shared session, routed to `route`; nullptr for a request
    // that makes none.
    static std::shared_ptr<NSURLSessionDataTask> makeTask(std::shared_ptr<NSURLRequest> request, Route route) {
        struct Shared {
            std::mutex mutex;
            std::shared_ptr<NSURLSession> session;
            std::shared_ptr<Router> router;
        };
        static NeverDestroyed<Shared> shared;
        std::lock_guard lock(shared->mutex);
        // A session keeps the URL cache it was made with: follow the shared one.
        if (!shared->session || shared->session->configuration()->URLCache() != NSURLCache::sharedURLCache()) {
            if (shared->session) shared->session->finishTasksAndInvalidate();
            shared->router = std::make_shared<Router>();
            shared->session = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
                NSURLSessionConfiguration::defaultSessionConfiguration(), shared->router, nullptr);
        }
        auto task = shared->session->dataTaskWithRequest(std::move(request));
        if (task) {
            std::lock_guard routesLock(shared->router->mutex_);
            shared->router->routes_[task->taskIdentifier()] = std::move(route);
        }
        return task;
    }

    void URLSessionDataTaskDidReceiveResponseCompletionHandler(NSURLSession&, NSURLSessionDataTask& task,
                                                               std::shared_ptr<NSURLResponse> response,
                                                               std::function<void(int)> completion) override {
        auto route = find(task);
        if (!route) return completion(NSURLSessionResponseCancel);
        route->protocol->didReceiveResponse(task, route->fill, std::move(response), std::move(completion));
    }
    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask& task, const Value& data) override {
        if (auto route = find(task)) route->protocol->didReceiveData(task, route->fill, data);
    }
    void URLSessionDataTaskWillCacheResponseCompletionHandler(
        NSURLSession&, NSURLSessionDataTask& task, std::shared_ptr<NSCachedURLResponse> proposed,
        std::function<void(std::shared_ptr<NSCachedURLResponse>)> completion) override {
        // A filled file is kept by the asset cache; the URL cache need not hold it too.
        auto route = find(task);
        completion(route && route->fill ? nullptr : std::move(proposed));
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask& task, const Value& error) override {
        std::optional<Route> route;
        {
            std::lock_guard lock(mutex_);
            auto it = routes_.find(task.taskIdentifier());
            if (it == routes_.end()) return;
            route = std::move(it->second);
            routes_.erase(it);
        }
        route->protocol->didComplete(task, route->fill, error);
    }

private:
    std::optional<Route> find(const NSURLSessionTask& task) {
        std::lock_guard lock(mutex_);
        auto it = routes_.find(task.taskIdentifier());
        return it == routes_.end() ? std::nullopt : std::optional<Route>(it->second);
    }

    std::mutex mutex_;
    std::unordered_map<uint64_t, Route> routes_;
};

BaseOnRedirectRequestURLProtocol::~BaseOnRedirectRequestURLProtocol() = default;

void BaseOnRedirectRequestURLProtocol::startLoading() {
    if (auto entry = fillTarget(*request())) return startFill(*entry);
    if (!startTask(request()->mutableCopy(), nullptr)) failLoad(NSURLErrorMake(NSURLErrorUnknown, request()->URL()));
}

void BaseOnRedirectRequestURLProtocol::stopLoading() {
    std::shared_ptr<NSURLSessionDataTask> task;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        task = std::move(task_);
    }
    if (task) task->cancel();
}

bool BaseOnRedirectRequestURLProtocol::startTask(std::shared_ptr<NSMutableURLRequest> request,
                                                 std::shared_ptr<Fill> fill) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
    }
    setPropertyForKeyInRequest(Value(true), kMarkKey, *request);
    auto self = std::static_pointer_cast<BaseOnRedirectRequestURLProtocol>(shared_from_this());
    auto task = Router::makeTask(std::move(request), {self, std::move(fill)});
    if (!task) return false;
    {
        std::lock_guard lock(mutex_);
        task_ = task;
    }
    task->resume();
    return true;
}

void BaseOnRedirectRequestURLProtocol::startFill(const std::string& entry) {
    auto fill = std::make_shared<Fill>();
    fill->entry = entry;
    fill->store = TQAssetCacheStore::forFolder(cacheFolder());
    fill->staging = fill->store->newStagingPath();
    Value url = Value::url(TQAssetCachePaths::downloadURLText(request()->URL().absoluteString()));
    if (fill->staging.empty() || url.isNil()) {
        LogWrite("asset cache: the folder for " + entry + " could not be made");
        return continueAfterFill(entry);
    }
    // The page's own headers stay with the page's load; the fill asks for the file alone.
    auto download = NSMutableURLRequest::requestWithURL(url);
    download->setTimeoutInterval(TQNetworkRequst::kDownloadTimeout);
    download->setTotalTimeoutInterval(TQNetworkRequst::kDownloadTimeout);
    if (!startTask(download, fill)) continueAfterFill(entry);
}

void BaseOnRedirectRequestURLProtocol::continueAfterFill(const std::string& entry) {
    NSLog("当前线程22222 ==== %@", Value(threadText()));
    auto next = request()->mutableCopy();
    if (isRegularFile(entry)) {
        next->setURL(Value::fileURL(entry));
        NSLog("1111111111%@", Value(withoutQuery(next->URL().absoluteString())));
    }
    // A stopped load starts nothing and reports nothing.
    if (!startTask(next, nullptr)) failLoad(NSURLErrorMake(NSURLErrorUnknown, request()->URL()));
}

void BaseOnRedirectRequestURLProtocol::failLoad(const Value& error) {
    std::shared_ptr<NSURLProtocolClient> live;
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) live = client();
    }
    if (live) live->URLProtocolDidFailWithError(*this, error);
}

std::shared_ptr<NSURLProtocolClient> BaseOnRedirectRequestURLProtocol::clientFor(const NSURLSessionTask& task) {
    std::lock_guard lock(mutex_);
    return task_.get() == &task ? client() : nullptr;
}

void BaseOnRedirectRequestURLProtocol::didReceiveResponse(NSURLSessionDataTask& task, const std::shared_ptr<Fill>& fill,
                                                          std::shared_ptr<NSURLResponse> response,
                                                          std::function<void(int)> completion) {
    if (fill) {
        // Only a whole 2xx reply within the cap is kept; anything else goes
        // to the network as the page asked for it.
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        bool keep = http && http->statusCode() >= 200 && http->statusCode() <= 299 &&
                    http->expectedContentLength() <= TQNetworkRequst::kMaximumDownloadBytes;
        if (keep) fill->file = std::fopen(fill->staging.c_str(), "wb");
        fill->failed = !fill->file;
        return completion(fill->failed ? NSURLSessionResponseCancel : NSURLSessionResponseAllow);
    }
    // The transfer waits (holding no thread) until the page's loader has room
    // for the body; a stopped load cancels it instead.
    if (auto client = clientFor(task))
        return client->URLProtocolDidReceiveResponseCacheStoragePolicyProceed(
            *this, response, NSURLCacheStorageAllowed, [completion] { completion(NSURLSessionResponseAllow); });
    completion(NSURLSessionResponseAllow);
}

void BaseOnRedirectRequestURLProtocol::didReceiveData(NSURLSessionDataTask& task, const std::shared_ptr<Fill>& fill,
                                                      const Value& data) {
    if (!fill) {
        if (auto client = clientFor(task)) client->URLProtocolDidLoadData(*this, data);
        return;
    }
    if (fill->failed || !fill->file) return;
    const Bytes& bytes = data.bytes();
    fill->written += static_cast<int64_t>(bytes.size());
    if (fill->written > TQNetworkRequst::kMaximumDownloadBytes ||
        std::fwrite(bytes.data(), 1, bytes.size(), fill->file) != bytes.size()) {
        fill->failed = true;
        task.cancel();
    }
}

void BaseOnRedirectRequestURLProtocol::didComplete(NSURLSessionTask& task, const std::shared_ptr<Fill>& fill,
                                                   const Value& error) {
    if (fill) {
        bool whole = fill->file && !fill->failed && error.isNil();
        if (fill->file && std::fclose(fill->file) != 0) whole = false;
        fill->file = nullptr;
        std::error_code ec;
        if (whole) fill->store->admit(fill->staging, fill->entry);
        else std::filesystem::remove(fill->staging, ec);
        auto self = std::static_pointer_cast<BaseOnRedirectRequestURLProtocol>(shared_from_this());
        NSURLProtocol::performOnLoadingThread([self, entry = fill->entry] { self->continueAfterFill(entry); });
        return;
    }
    if (auto client = clientFor(task)) {
        // A broken transfer is a failure: the page must not take half a file for the whole.
        if (error.isNil()) client->URLProtocolDidFinishLoading(*this);
        else client->URLProtocolDidFailWithError(*this, error);
    }
}
