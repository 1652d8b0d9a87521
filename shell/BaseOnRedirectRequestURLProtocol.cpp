#include "shell/BaseOnRedirectRequestURLProtocol.h"

#include <filesystem>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUUID.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "shell/TQAssetCachePaths.h"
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

bool isBlankPath(const std::string& path) { return path.find_first_not_of(" \t") == std::string::npos; }

bool makeFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

// Fetches the URL into a staging folder of its own, then renames it to the
// entry: the server's suggested name can never replace another cached file,
// and the next lookup finds the entry under its own name.
std::string fill(const std::string& urlText, const std::string& entry, const std::string& folder) {
    std::string staging = folder + "/.staging/" + NSUUID::UUID().UUIDString();
    std::string entryFolder = entry.substr(0, entry.rfind('/'));
    if (!makeFolder(staging) || !makeFolder(entryFolder)) {
        LogWrite("asset cache: the folder for " + entry + " could not be made");
        return "";
    }
    std::string downloaded = BaseOnRedirectRequestURLProtocol::postWithDirName(urlText, staging);
    std::error_code ec;
    if (!isBlankPath(downloaded)) {
        std::filesystem::rename(downloaded, entry, ec);
        if (ec) LogWrite("asset cache: " + entry + " could not be kept");
    }
    std::filesystem::remove_all(staging, ec);
    return isRegularFile(entry) && !isBlankPath(downloaded) ? entry : "";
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
    if (entry) {
        if (isRegularFile(*entry)) {
            copy->setURL(Value::fileURL(*entry));
            NSLog("url ---[%@]\n\n----filePath--[%@]\n\n", Value(withoutQuery(urlText)), Value(*entry));
        } else {
            std::string path = fill(urlText, *entry, folder);
            NSLog("当前线程22222 ==== %@", Value(threadText()));
            if (!path.empty()) {
                copy->setURL(Value::fileURL(path));
                NSLog("1111111111%@", Value(withoutQuery(copy->URL().absoluteString())));
            }
        }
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

// --- one load --------------------------------------------------------------------

class BaseOnRedirectRequestURLProtocol::SessionDelegate : public NSURLSessionDataDelegate {
public:
    explicit SessionDelegate(std::shared_ptr<BaseOnRedirectRequestURLProtocol> protocol)
        : protocol_(std::move(protocol)) {}

    void URLSessionDataTaskDidReceiveResponseCompletionHandler(NSURLSession&, NSURLSessionDataTask&,
                                                               std::shared_ptr<NSURLResponse> response,
                                                               std::function<void(int)> completion) override {
        if (auto client = liveClient())
            client->URLProtocolDidReceiveResponseCacheStoragePolicy(*protocol_, response, NSURLCacheStorageAllowed);
        completion(NSURLSessionResponseAllow);
    }
    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask&, const Value& data) override {
        if (auto client = liveClient()) client->URLProtocolDidLoadData(*protocol_, data);
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession& session, NSURLSessionTask&, const Value& error) override {
        if (auto client = liveClient()) {
            // A broken transfer is a failure: the page must not take half a file for the whole.
            if (error.isNil()) client->URLProtocolDidFinishLoading(*protocol_);
            else client->URLProtocolDidFailWithError(*protocol_, error);
        }
        session.finishTasksAndInvalidate();
    }

private:
    std::shared_ptr<NSURLProtocolClient> liveClient() {
        std::lock_guard lock(protocol_->mutex_);
        return protocol_->task_ ? protocol_->client() : nullptr;
    }
    std::shared_ptr<BaseOnRedirectRequestURLProtocol> protocol_;
};

BaseOnRedirectRequestURLProtocol::~BaseOnRedirectRequestURLProtocol() = default;

void BaseOnRedirectRequestURLProtocol::startLoading() {
    auto marked = request()->mutableCopy();
    setPropertyForKeyInRequest(Value(true), kMarkKey, *marked);
    auto self = std::static_pointer_cast<BaseOnRedirectRequestURLProtocol>(shared_from_this());
    auto session = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
        NSURLSessionConfiguration::defaultSessionConfiguration(), std::make_shared<SessionDelegate>(self), nullptr);
    auto task = session->dataTaskWithRequest(marked);
    {
        std::lock_guard lock(mutex_);
        session_ = session;
        task_ = task;
    }
    if (task) task->resume();
}

void BaseOnRedirectRequestURLProtocol::stopLoading() {
    std::shared_ptr<NSURLSessionDataTask> task;
    std::shared_ptr<NSURLSession> session;
    {
        std::lock_guard lock(mutex_);
        task = std::move(task_);
        session = std::move(session_);
    }
    if (task) task->cancel();
    if (session) session->finishTasksAndInvalidate();
}
