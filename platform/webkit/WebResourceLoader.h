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
// together hold at most kMostHeldBytes of bodies, counting what each holds
// (the bytes gathered, then the body until the engine has let go of it,
// WebResource::hold) and what is promised to it, in two parts:
//  - the main part (kMemoryBudgetBytes) holds the bodies promised their whole
//    length: one announced past a small body's is promised it at its
//    response when the main part has room and no body waits for it;
//  - the reserve (kReserveBytes), which no such promise takes, holds the
//    rest: bytes taken as they come (a body of unknown length or a small
//    one), and a body promised its announced length there when the main
//    part has no room for it. So a load of a few MB loads while large ones
//    hold the main part.
// A source that can wait (the network; a URL protocol that reports its
// response or its pieces with a `proceed`) waits when its body finds no
// room, holding nothing more: at its response for its promise, half-way for
// its next piece (the one piece in hand, a read of its transfer, is kept
// beside the budget). It waits in one queue for the main part's room for its
// whole body (the rest of its announced length, else up to the cap; what it
// gathered in the reserve moves there with it), oldest first, or for the
// reserve's room for what it needs now, whichever comes first. A body
// promised its whole length never waits, so the main part frees as such
// bodies end; what waiting bodies hold of the reserve is at most the
// reserve; so the oldest waiter is let in once the bodies before it end, and
// no loads stall each other for ever. Only a source that cannot wait fails
// for the budget: a piece of it that finds no room in the reserve, nor below
// the main part's size of what all loads hold (the whole budget's while its
// body is small), fails (-1103) the largest body gathered from such sources,
// its own when none is larger. The memory of a large body goes back to the
// system once the body is let go.
//
// Deadline: a request's totalTimeoutInterval is a whole deadline on the
// platform clock for every route (a URL protocol that never ends included):
// past it the load stops and fails with -1001, saying so in the log. It
// counts the load's own time: not the time it waits for room, nor, before
// its response, the time other loads wait for room (it may be held behind
// them: the connections to its host that their transfers hold). The route
// never sees the deadline. A load that fails while it waits for room says so
// in the log. Its timeoutInterval stays the session's quiet-time limit.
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
    // What the bodies promised their whole length may hold together: two
    // at the cap.
    static constexpr int64_t kMemoryBudgetBytes = 2 * kMaximumBodyBytes;
    // A body announced no longer than this is taken as it comes, never
    // promised its length.
    static constexpr int64_t kSmallBodyBytes = 1 << 20;
    // What no whole-length promise of the main part takes: the page's scripts,
    // data and images of a few MB load in it while large bodies load.
    static constexpr int64_t kReserveBytes = 16 * kSmallBodyBytes;
    // The most all loads hold together.
    static constexpr int64_t kMostHeldBytes = kMemoryBudgetBytes + kReserveBytes;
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
    // with what is promised to them (both parts).
    static int64_t heldBytes();
    // How many loads wait for room now.
    static size_t waitingLoads();
};
