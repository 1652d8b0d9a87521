#include "shell/BaseOnRedirectRequestURLProtocol.h"

#include <algorithm>
#include <cctype>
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
#include "platform/runtime/NSURL.h"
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

std::string trimmed(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin, end - begin + 1));
}

// Header names compare ignoring case.
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::string> headerIn(const HTTPHeaderList& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return trimmed(v);
    return std::nullopt;
}

// The request headers an answer says it varies on.
std::vector<std::string> varyNames(const HTTPHeaderList& headers) {
    std::vector<std::string> names;
    for (const auto& [k, v] : headers) {
        if (!sameName(k, "Vary")) continue;
        for (const auto& name : NSString::componentsSeparatedByString(v, ","))
            if (auto t = trimmed(name); !t.empty()) names.push_back(t);
    }
    return names;
}

// Request headers a fill may take from its reader: none that carries
// credentials, asks for a part or a condition, or frames the message.
bool fillMayAskWith(std::string_view name) {
    for (std::string_view never : {"Cookie", "Authorization", "Proxy-Authorization", "Range", "Host", "Connection",
                                   "Keep-Alive", "Transfer-Encoding", "TE", "Trailer", "Upgrade", "Expect",
                                   "Accept-Encoding", "Content-Length", "Content-Type", "Content-Encoding"})
        if (sameName(name, never)) return false;
    return !sameName(name.substr(0, 3), "If-");
}

// Whether a cached answer is the one the server would give `reader`: an
// answer that varies on a header the reader sends otherwise than the fill
// did is another reader's (a fill that asks as the reader does can answer
// it, unless the fill may not take that header from it), and one whose
// Access-Control-Allow-Origin does not allow the reader's origin was given to
// another origin, unless the fill asked with the reader's own. A file kept
// without headers allows no origin; one kept before what its fill asked
// with was kept is judged by what it allows alone. The coding the transport
// undoes (Accept-Encoding) is no difference: the file is the decoded body.
enum class Fit { Serve, FillAgain, Network };
Fit fitOf(const std::optional<TQAssetCacheStore::KeptAnswer>& kept, const NSURLRequest& reader) {
    auto readerHeader = [&](std::string_view name) -> std::optional<std::string> {
        Value v = reader.valueForHTTPHeaderField(name);
        return v.isString() ? std::optional<std::string>(trimmed(v.str())) : std::nullopt;
    };
    const auto origin = readerHeader("Origin");
    if (!kept) return origin ? Fit::FillAgain : Fit::Serve;
    Fit fit = Fit::Serve;
    if (kept->askedWith) {
        for (const auto& name : varyNames(kept->headers)) {
            if (name == "*") return Fit::Network;
            if (sameName(name, "Accept-Encoding") || readerHeader(name) == headerIn(*kept->askedWith, name)) continue;
            if (!fillMayAskWith(name)) return Fit::Network;
            fit = Fit::FillAgain;
        }
    }
    if (fit != Fit::Serve || !origin) return fit;
    std::vector<std::string> allowed;
    for (const auto& [k, v] : kept->headers)
        if (sameName(k, "Access-Control-Allow-Origin")) allowed.push_back(trimmed(v));
    if (allowed.size() == 1 && (allowed[0] == "*" || allowed[0] == *origin)) return Fit::Serve;
    // The server's own answer to this origin, even a refusal, is its answer.
    const bool askedByThisOrigin = kept->askedWith && headerIn(*kept->askedWith, "Origin") == origin;
    return askedByThisOrigin ? Fit::Serve : Fit::FillAgain;
}

Fit fitOfEntry(const std::string& entry, const NSURLRequest& reader) {
    return fitOf(TQAssetCacheStore::forFolder(BaseOnRedirectRequestURLProtocol::cacheFolder())->keptAnswer(entry),
                 reader);
}

// The cache entry a load fills before it is served: a GET of a cacheable
// http URL whose file is not there yet, or whose kept answer is another
// reader's that a fill for this one may replace.
std::optional<std::string> fillTarget(const NSURLRequest& request) {
    if (request.HTTPMethod() != "GET") return std::nullopt;
    std::string urlText = request.URL().absoluteString();
    if (NSString::lowercaseString(urlText.substr(0, urlText.find(':'))) != "http") return std::nullopt;
    auto entry = TQAssetCachePaths::entryPath(BaseOnRedirectRequestURLProtocol::cacheFolder(), urlText,
                                              BaseOnRedirectRequestURLProtocol::skipDomain());
    if (!entry || (isRegularFile(*entry) && fitOfEntry(*entry, request) != Fit::FillAgain)) return std::nullopt;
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
    // the download without holding a thread; so is one whose kept answer is
    // another reader's.
    if (entry && isRegularFile(*entry) && fitOfEntry(*entry, *request) == Fit::Serve) {
        TQAssetCacheStore::forFolder(folder)->noteUse(*entry);
        copy->setURL(Value::fileURL(*entry));
        setPropertyForKeyInRequest(Value(urlText), kServedURLKey, *copy);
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
    std::unique_ptr<TQAssetCacheStore::PendingFill> pending;
    HTTPHeaderList asked;      // the reader's headers the fill asks with
    HTTPHeaderList headers;    // the answer's, kept with the file
    HTTPHeaderList askedWith;  // those of `asked` the answer may depend on, kept too
    bool failed = false;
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
    // The lookup found the file: it is answered as its fill was.
    Value servedFor = propertyForKeyInRequest(kServedURLKey, *request());
    if (servedFor.isString() && NSURL::isFileURL(request()->URL()))
        return serveFile(NSURL::path(request()->URL()), std::string(servedFor.str()));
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
    Value url = Value::url(TQAssetCachePaths::downloadURLText(request()->URL().absoluteString()));
    if (url.isNil()) return continueAfterFill(entry, false);
    // The page's own headers stay with the page's load; the fill asks for the
    // file alone, with the page's origin, which a server may answer in its
    // cross-origin headers, and with the page's values of the headers the
    // entry's last answer varied on, for the answer this reader would get.
    auto download = NSMutableURLRequest::requestWithURL(url);
    download->setTimeoutInterval(TQNetworkRequst::kDownloadTimeout);
    download->setTotalTimeoutInterval(TQNetworkRequst::kDownloadTimeout);
    std::vector<std::string> names{"Origin"};
    if (isRegularFile(entry))
        if (auto kept = fill->store->keptAnswer(entry)) {
            auto varied = varyNames(kept->headers);
            names.insert(names.end(), varied.begin(), varied.end());
        }
    for (const auto& name : names) {
        Value value = request()->valueForHTTPHeaderField(name);
        if (!value.isString() || !fillMayAskWith(name) || headerIn(fill->asked, name)) continue;
        download->setValueForHTTPHeaderField(value, name);
        fill->asked.emplace_back(name, std::string(value.str()));
    }
    ++fills_;
    if (!startTask(download, fill)) continueAfterFill(entry, false);
}

std::shared_ptr<NSURLResponse> BaseOnRedirectRequestURLProtocol::cachedAnswer(
    const std::string& entry, const std::string& urlText, std::optional<TQAssetCacheStore::KeptAnswer> kept) {
    std::error_code ec;
    auto size = std::filesystem::file_size(entry, ec);
    // A file kept before its headers were: answered as a file, as it was.
    if (!kept || ec) return nullptr;
    kept->headers.emplace_back("Content-Length", std::to_string(size));
    return NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(Value::url(urlText), 200, "HTTP/1.1",
                                                                               kept->headers);
}

void BaseOnRedirectRequestURLProtocol::serveFile(const std::string& entry, const std::string& urlText) {
    auto kept = TQAssetCacheStore::forFolder(cacheFolder())->keptAnswer(entry);
    auto next = request()->mutableCopy();
    if (fitOf(kept, *request()) != Fit::Serve) {
        // Kept for another reader meanwhile, or one a fill could not replace:
        // the network answers this one.
        next->setURL(Value::url(urlText));
    } else {
        next->setURL(Value::fileURL(entry));
        std::lock_guard lock(mutex_);
        answer_ = cachedAnswer(entry, urlText, std::move(kept));
        servedURL_ = urlText;
    }
    if (!startTask(next, nullptr)) failLoad(NSURLErrorMake(NSURLErrorUnknown, request()->URL()));
}

void BaseOnRedirectRequestURLProtocol::continueAfterFill(const std::string& entry, bool kept) {
    NSLog("当前线程22222 ==== %@", Value(threadText()));
    if (isRegularFile(entry)) {
        NSLog("1111111111%@", Value(withoutQuery(Value::fileURL(entry).absoluteString())));
        // An answer that varies on what the first fill did not ask with: one
        // more fill asks as this reader does.
        if (kept && fills_ == 1 && fitOfEntry(entry, *request()) == Fit::FillAgain) return startFill(entry);
        return serveFile(entry, request()->URL().absoluteString());
    }
    // A stopped load starts nothing and reports nothing.
    if (!startTask(request()->mutableCopy(), nullptr)) failLoad(NSURLErrorMake(NSURLErrorUnknown, request()->URL()));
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
        // Only a whole 2xx reply within the cap and the total is kept;
        // anything else goes to the network as the page asked for it.
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        const int64_t length = http ? http->expectedContentLength() : -1;
        // One that varies on everything is no later reader's.
        auto varied = http ? varyNames(http->headerList()) : std::vector<std::string>{};
        bool keep = http && http->statusCode() >= 200 && http->statusCode() <= 299 &&
                    length <= TQNetworkRequst::kMaximumDownloadBytes &&
                    std::find(varied.begin(), varied.end(), "*") == varied.end();
        // The staging file is made only now: a fill waiting for a connection holds none.
        if (keep) fill->pending = fill->store->beginFill();
        keep = keep && fill->pending && fill->pending->reserve(length);
        if (!keep) fill->pending.reset();
        if (keep) {
            fill->headers = http->headerList();
            // What the answer may depend on of what the fill asked with.
            varied.push_back("Origin");
            for (const auto& header : fill->asked)
                if (std::any_of(varied.begin(), varied.end(), [&](const auto& v) { return sameName(v, header.first); }))
                    fill->askedWith.push_back(header);
        }
        fill->failed = !keep;
        return completion(fill->failed ? NSURLSessionResponseCancel : NSURLSessionResponseAllow);
    }
    std::shared_ptr<NSURLResponse> answer;
    std::shared_ptr<NSURLProtocolClient> live;
    {
        std::lock_guard lock(mutex_);
        if (task_.get() == &task) {
            live = client();
            answer = std::move(answer_);
            answer_ = nullptr;
            responded_ = true;
        }
    }
    // A file's answer: the cache holds it already. The transfer waits
    // (holding no thread) until the page's loader has room for the body; a
    // stopped load cancels it instead.
    if (live)
        return live->URLProtocolDidReceiveResponseCacheStoragePolicyProceed(
            *this, answer ? answer : response, answer ? NSURLCacheStorageNotAllowed : NSURLCacheStorageAllowed,
            [completion] { completion(NSURLSessionResponseAllow); });
    completion(NSURLSessionResponseAllow);
}

void BaseOnRedirectRequestURLProtocol::didReceiveData(NSURLSessionDataTask& task, const std::shared_ptr<Fill>& fill,
                                                      const Value& data) {
    if (!fill) {
        // The page's loader may hold a piece back for room: the transfer waits meanwhile.
        if (auto client = clientFor(task))
            NSURLSessionTaskHoldUntilProceed(
                std::static_pointer_cast<NSURLSessionTask>(task.shared_from_this()),
                [&](std::function<void()> proceed) { client->URLProtocolDidLoadDataProceed(*this, data, proceed); });
        return;
    }
    if (fill->failed || !fill->pending) return;
    const Bytes& bytes = data.bytes();
    if (fill->pending->written() + static_cast<int64_t>(bytes.size()) > TQNetworkRequst::kMaximumDownloadBytes ||
        !fill->pending->write(bytes.data(), bytes.size())) {
        fill->failed = true;
        task.cancel();
    }
}

void BaseOnRedirectRequestURLProtocol::didComplete(NSURLSessionTask& task, const std::shared_ptr<Fill>& fill,
                                                   const Value& error) {
    auto self = std::static_pointer_cast<BaseOnRedirectRequestURLProtocol>(shared_from_this());
    if (fill) {
        bool kept = !fill->failed && fill->pending && error.isNil() &&
                    fill->store->admit(std::move(fill->pending), fill->entry, fill->headers, fill->askedWith);
        fill->pending.reset();
        NSURLProtocol::performOnLoadingThread(
            [self, entry = fill->entry, kept] { self->continueAfterFill(entry, kept); });
        return;
    }
    std::string servedURL;
    std::shared_ptr<NSURLProtocolClient> live;
    {
        std::lock_guard lock(mutex_);
        if (task_.get() != &task) return;
        live = client();
        // A file removed between the lookup and its read (the total made room
        // for others): the network answers instead.
        if (!responded_ && error.code() == NSURLErrorFileDoesNotExist) servedURL = std::move(servedURL_);
        servedURL_.clear();
    }
    if (!servedURL.empty()) {
        NSURLProtocol::performOnLoadingThread([self, servedURL] {
            auto next = self->request()->mutableCopy();
            next->setURL(Value::url(servedURL));
            if (!self->startTask(next, nullptr)) self->failLoad(NSURLErrorMake(NSURLErrorUnknown, next->URL()));
        });
        return;
    }
    // A broken transfer is a failure: the page must not take half a file for the whole.
    if (!live) return;
    if (error.isNil()) live->URLProtocolDidFinishLoading(*this);
    else live->URLProtocolDidFailWithError(*this, error);
}
