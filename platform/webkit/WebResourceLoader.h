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
// Bounds: the body is gathered whole (the engines hand it to the page in
// one piece), at most kMaximumBodyBytes: a load whose announced length or
// whose bytes so far pass it stops there and fails with -1103
// (NSURLErrorDataLengthExceedsMaximum), whatever route it took. All loads
// together hold at most kMemoryBudgetBytes of bodies, counting what each
// holds (the bytes gathered, then the body until the engine has let go of it,
// WebResource::hold), so a page that starts many large or endless loads at
// once cannot take the app's memory. A body whose length is announced (past a
// small body's) is promised that much of the budget before any of it is
// gathered, and a source that can pause (the network, or a URL protocol that
// reports its response with a `proceed`) waits for the promise meanwhile,
// holding nothing: large files a page asks for at once load in turn, oldest
// first, and never stall each other half-way. Other bytes are taken as they
// come. A small body (at most kSmallBodyBytes) may pass the budget by
// kSmallBodiesAllowanceBytes, so it loads while large ones hold the budget.
// A piece that fits nowhere frees the budget by failing (-1103) the largest
// body gathered without a promise, its own when none is larger: an endless
// or unannounced body fails before it crowds out the rest. A request's
// totalTimeoutInterval is a whole deadline on the platform clock for every
// route (a URL protocol that never ends included): past it the load stops and
// fails with -1001. Its timeoutInterval stays the session's quiet-time limit.
//
// Threads: load() may be called from any thread and never blocks; the
// routing question runs on a global queue, never on the main thread (a
// protocol may block its thread on the main queue). `completion` runs once on
// an arbitrary thread, unless the load was cancelled first.
#pragma once

#include <atomic>
#include <cstdint>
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
    // What the body holds of the loads' shared budget: given back once every
    // copy of this resource is gone (an engine drops it once it has handed
    // the bytes on).
    std::shared_ptr<const void> hold;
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
    // A page resource past this fails: well above a game's largest file,
    // and what one load may hold of the app's memory.
    static constexpr int64_t kMaximumBodyBytes = 64 << 20;
    // What all loads' bodies may hold together: one body at the cap beside
    // the page's usual traffic.
    static constexpr int64_t kMemoryBudgetBytes = 2 * kMaximumBodyBytes;
    // A body this small (a page's script, data or image) never waits for
    // large ones: such bodies may pass the budget by the allowance together.
    static constexpr int64_t kSmallBodyBytes = 1 << 20;
    static constexpr int64_t kSmallBodiesAllowanceBytes = 16 * kSmallBodyBytes;
    // The whole deadline the engines give the requests a page makes itself
    // (sub-resources, frames, workers, its own navigations) when they carry
    // none: long enough for a large file over a slow mobile link.
    static constexpr double kPageRequestDeadline = 120;

    static std::shared_ptr<WebResourceLoad> load(std::shared_ptr<NSURLRequest> request, bool appURLLoading,
                                                 Completion completion);
    // Whether a navigation to `url` can be loaded at all: http, https or a
    // registered scheme. Other schemes are the app's to handle (dropped).
    static bool canLoadURL(const Value& url, bool appURLLoading);
    // What the loads and the bodies not yet let go of hold of the budget now,
    // with what is promised to the admitted announced bodies.
    static int64_t heldBytes();
};
