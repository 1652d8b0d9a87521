#include "platform/webkit/WebResourceLoader.h"

#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/webkit/WKBrowsingContextController.h"

namespace {

// Answers every redirect with "do not follow", so the 3xx is the result.
class RedirectStopper : public NSURLSessionTaskDelegate {
public:
    void URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
        NSURLSession&, NSURLSessionTask&, std::shared_ptr<NSHTTPURLResponse>, std::shared_ptr<NSURLRequest>,
        std::function<void(std::shared_ptr<NSURLRequest>)> completion) override {
        completion(nullptr);
    }
};

std::shared_ptr<NSURLSession> pageSession() {
    static NeverDestroyed<std::shared_ptr<NSURLSession>> session([] {
        auto config = NSURLSessionConfiguration::defaultSessionConfiguration();
        config->setProtocolClasses({});
        return NSURLSession::sessionWithConfigurationDelegateDelegateQueue(config, std::make_shared<RedirectStopper>(),
                                                                           nullptr);
    }());
    return *session;
}

std::string schemeOf(const Value& url) { return NSURL::scheme(url).value_or(""); }

bool isHTTP(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// One load; shared by the route it takes.
class Load : public WebResourceLoad, public std::enable_shared_from_this<Load> {
public:
    Load(std::shared_ptr<NSURLRequest> request, bool app, WebResourceLoader::Completion completion)
        : request_(std::move(request)), app_(app), completion_(std::move(completion)) {}

    void start() {
        auto self = shared_from_this();
        dispatch_async(dispatch_get_global_queue(0, 0), [self] { self->route(); });
    }

    void cancel() override {
        std::shared_ptr<NSURLSessionDataTask> task;
        std::shared_ptr<NSURLProtocol> protocol;
        std::shared_ptr<Client> client;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            done_ = true;
            completion_ = nullptr;
            task = task_;
            protocol = protocol_;
            client = client_;
        }
        if (task) task->cancel();
        if (protocol) NSURLProtocol::stopLoadingProtocol(protocol);
        if (client) client->release();
    }

    void finish(WebResource resource) {
        WebResourceLoader::Completion completion;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            done_ = true;
            completion = std::move(completion_);
            task_ = nullptr;
            protocol_ = nullptr;
            client_ = nullptr;
        }
        if (!resource.body.isData()) resource.body = Value::data(Bytes{});
        if (completion) completion(std::move(resource));
    }

    std::shared_ptr<NSURLRequest> request() const { return request_; }

    // Collects a protocol's report. It holds its load until the protocol
    // ends it (or the load is cancelled): a caller need not keep the handle.
    struct Client : NSURLProtocolClient {
        std::shared_ptr<Load> load;
        std::mutex mutex;
        std::shared_ptr<NSURLResponse> response;
        Bytes body;
        void URLProtocolWasRedirectedToRequestRedirectResponse(NSURLProtocol&, std::shared_ptr<NSURLRequest>,
                                                               std::shared_ptr<NSURLResponse> redirect) override {
            // The 3xx goes back to the page, which decides the next hop.
            std::lock_guard<std::mutex> lock(mutex);
            response = std::move(redirect);
            finishLocked(Value());
        }
        void URLProtocolDidReceiveResponseCacheStoragePolicy(NSURLProtocol&, std::shared_ptr<NSURLResponse> r,
                                                             int) override {
            std::lock_guard<std::mutex> lock(mutex);
            response = std::move(r);
        }
        void URLProtocolDidLoadData(NSURLProtocol&, const Value& data) override {
            std::lock_guard<std::mutex> lock(mutex);
            const Bytes& b = data.bytes();
            body.insert(body.end(), b.begin(), b.end());
        }
        void URLProtocolDidFinishLoading(NSURLProtocol&) override {
            std::lock_guard<std::mutex> lock(mutex);
            finishLocked(Value());
        }
        void URLProtocolDidFailWithError(NSURLProtocol&, const Value& error) override {
            std::lock_guard<std::mutex> lock(mutex);
            finishLocked(error.isError() ? error : NSURLErrorMake(NSURLErrorUnknown, Value()));
        }
        // Lets go of the load (cancelled: the protocol may never report again).
        void release() {
            std::shared_ptr<Load> l;
            std::lock_guard<std::mutex> lock(mutex);
            l = std::move(load);
        }
        void finishLocked(const Value& error) {
            auto l = std::move(load);
            if (!l) return;
            WebResource resource{response, Value::data(body), error, true};
            // Hand over off the protocol's thread: the page may call back into routing.
            dispatch_async(dispatch_get_global_queue(0, 0), [l, resource] { l->finish(resource); });
        }
    };

private:
    void route() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
        }
        const std::string scheme = schemeOf(request_->URL());
        if (app_ || WKBrowsingContextController::isSchemeRegistered(scheme)) {
            auto client = std::make_shared<Client>();
            client->load = shared_from_this();
            auto protocol = NSURLProtocol::startLoadingRequest(request_, client);
            if (protocol) {
                bool cancelled = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    cancelled = done_;
                    if (!cancelled) {
                        protocol_ = protocol;
                        client_ = client;
                    }
                }
                if (cancelled) {
                    NSURLProtocol::stopLoadingProtocol(protocol);
                    client->release();
                }
                return;
            }
            client->release();
        }
        if (!isHTTP(scheme)) {
            finish({nullptr, Value(), NSURLErrorMake(NSURLErrorUnsupportedURL, request_->URL()), false});
            return;
        }
        auto self = shared_from_this();
        auto task = pageSession()->dataTaskWithRequestCompletionHandler(
            request_, [self](const Value& data, std::shared_ptr<NSURLResponse> response, const Value& error) {
                self->finish({std::move(response), data, error, false});
            });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            task_ = task;
        }
        task->resume();
    }

    std::mutex mutex_;
    std::shared_ptr<NSURLRequest> request_;
    bool app_;
    WebResourceLoader::Completion completion_;
    bool done_ = false;
    std::shared_ptr<NSURLSessionDataTask> task_;
    std::shared_ptr<NSURLProtocol> protocol_;
    std::shared_ptr<Client> client_;
};

}  // namespace

std::shared_ptr<WebResourceLoad> WebResourceLoader::load(std::shared_ptr<NSURLRequest> request, bool appURLLoading,
                                                         Completion completion) {
    auto load = std::make_shared<Load>(std::move(request), appURLLoading, std::move(completion));
    load->start();
    return load;
}

bool WebResourceLoader::canLoadURL(const Value& url, bool appURLLoading) {
    const std::string scheme = schemeOf(url);
    (void)appURLLoading;
    return isHTTP(scheme) || WKBrowsingContextController::isSchemeRegistered(scheme);
}
