// WebResourceLoader: loads one page request through the platform's URL loading
// for the web engines, without following redirects (a redirect comes back as
// its 3xx response, so each hop can be decided by the page).
//
// Route: a request whose scheme is registered with WKBrowsingContextController
// (or any request, with `appURLLoading`) is offered to the app's URL protocols
// first (NSURLProtocol::startLoadingRequest: method, headers and body kept);
// when none takes it, http and https go to a session of the loader's own
// (default configuration: shared cookies and cache, no protocols). Other
// schemes fail with -1002.
//
// Threads: load() may be called from any thread and never blocks; the
// routing question runs on a global queue, never on the main thread (a
// protocol may block its thread on the main queue). `completion` runs once on
// an arbitrary thread, unless the load was cancelled first.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/Value.h"

struct WebResource {
    std::shared_ptr<NSURLResponse> response;
    Value body;           // data (empty data when none)
    Value error;          // nil on success; NSURLErrorDomain otherwise
    bool routed = false;  // went through a URL protocol
};

class WebResourceLoad {
public:
    virtual ~WebResourceLoad() = default;
    // Stops the load; the completion is not called afterwards. Any thread.
    virtual void cancel() = 0;
};

class WebResourceLoader {
public:
    using Completion = std::function<void(WebResource)>;
    static std::shared_ptr<WebResourceLoad> load(std::shared_ptr<NSURLRequest> request, bool appURLLoading,
                                                 Completion completion);
    // Whether a navigation to `url` can be loaded at all: http, https or a
    // registered scheme. Other schemes are the app's to handle (dropped).
    static bool canLoadURL(const Value& url, bool appURLLoading);
};
