/*
 * Keeps the process-wide list of protocol classes and takes a load from the choice of its class to
 * the start or stop of its instance. startLoadingRequest asks the classes on the loading thread
 * and waits for the answer, then hands the canonical request to a pool thread, which posts the
 * start back to the loading thread. Stops are posted to that same thread, so started_ and
 * stopRequested_ need no lock. The class list and the idle threads have a mutex each, as callers
 * come from different threads.
 */
#include "platform/net/NSURLProtocol.h"

#include <mutex>

#include "platform/dispatch/NSThread.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(NSURLProtocol, RT_OP("startLoading", &NSURLProtocol::startLoading),
            RT_OP("stopLoading", &NSURLProtocol::stopLoading));
RT_CLASS_DEFINED(NSURLProtocol)

namespace {

// Process-wide, and never destroyed: loads on other threads may still ask
// for the registered classes while the process exits.
struct Registry {
    // Guards `classes`. Lookups copy the list under it and ask the classes after releasing it, so
    // a class operation may itself register or unregister without a deadlock.
    std::mutex mutex;
    std::vector<NSURLProtocolClass> classes;  // registration order
};
Registry& registry() {
    static NeverDestroyed<Registry> r;
    return *r;
}

// Callers share one thread, started on the first call; isLoadingThread depends on that when it
// compares pointers.
std::shared_ptr<NSThread> loadingThread() {
    // Lives as long as the process; its run loop never ends.
    static NeverDestroyed<std::shared_ptr<NSThread>> thread(NSThread::startRunLoopThread("URL protocol loading"));
    return *thread;
}

// Threads for the canonical-request step of loads: a class may block in it
// (fetching what it will serve), so each load's step runs on a thread of its
// own, taken from those that are idle or started for it; one slow step never
// holds another load, nor the loading thread. Never destroyed: steps may run
// while the process exits.
struct CanonicalPool {
    std::mutex mutex;
    std::vector<std::shared_ptr<NSThread>> idle;
};
CanonicalPool& canonicalPool() {
    static NeverDestroyed<CanonicalPool> pool;
    return *pool;
}

// Takes the thread that went idle last, or starts one when none is idle, and returns without
// waiting for the step. The pool grows to the number of steps that overlapped and does not shrink:
// three overlapping steps leave three idle threads, and a later load reuses one of them.
void runCanonicalStep(std::function<void()> step) {
    auto& pool = canonicalPool();
    std::shared_ptr<NSThread> thread;
    {
        std::lock_guard lock(pool.mutex);
        if (!pool.idle.empty()) {
            thread = std::move(pool.idle.back());
            pool.idle.pop_back();
        }
    }
    // Started outside the lock, so other loads can take or give back threads meanwhile.
    if (!thread) thread = NSThread::startRunLoopThread("URL protocol canonical request");
    performOnThread(
        thread,
        [step = std::move(step), thread] {
            // The thread goes back to the idle list after its step has returned. Listed earlier,
            // it could be given a second step that would wait behind a blocked one.
            step();
            std::lock_guard lock(canonicalPool().mutex);
            canonicalPool().idle.push_back(thread);
        },
        false);
}

// `classes` in the order they are asked.
const NSURLProtocolClass* firstAccepting(const NSURLRequest& request, const std::vector<NSURLProtocolClass>& classes) {
    // The result points into `classes`, so it is valid while the caller keeps that vector
    // unchanged.
    for (auto& c : classes)
        if (c.canInitWithRequest && c.canInitWithRequest(request)) return &c;
    return nullptr;
}

}  // namespace

void NSURLProtocolClient::URLProtocolWasRedirectedToRequestRedirectResponse(NSURLProtocol&,
                                                                            std::shared_ptr<NSURLRequest>,
                                                                            std::shared_ptr<NSURLResponse>) {}

void NSURLProtocolClient::URLProtocolDidReceiveResponseCacheStoragePolicyProceed(
    NSURLProtocol& protocol, std::shared_ptr<NSURLResponse> response, int storagePolicy,
    std::function<void()> proceed) {
    // The response is reported before proceeding, since `proceed` may deliver the body at once.
    URLProtocolDidReceiveResponseCacheStoragePolicy(protocol, std::move(response), storagePolicy);
    if (proceed) proceed();
}

void NSURLProtocolClient::URLProtocolDidLoadDataProceed(NSURLProtocol& protocol, const Value& data,
                                                        std::function<void()> proceed) {
    URLProtocolDidLoadData(protocol, data);
    if (proceed) proceed();
}

// Compares the URLs alone: a GET and a POST of the same URL count as equivalent.
bool NSURLProtocol::requestIsCacheEquivalentToRequest(const NSURLRequest& a, const NSURLRequest& b) {
    return a.URL().isEqual(b.URL());
}

// A name registered again replaces its entry and moves to the end, so it is asked first: after A,
// B, A the list holds B, A and registeredClasses returns A, B.
bool NSURLProtocol::registerProtocolClass(NSURLProtocolClass c) {
    if (c.name.empty() || !c.canInitWithRequest || !c.create) return false;
    // Filled in because startLoadingRequest calls this operation without checking that it is set.
    if (!c.canonicalRequestForRequest) c.canonicalRequestForRequest = [](auto r) { return r; };
    if (!c.requestIsCacheEquivalentToRequest) c.requestIsCacheEquivalentToRequest = requestIsCacheEquivalentToRequest;
    std::lock_guard lock(registry().mutex);
    std::erase_if(registry().classes, [&](auto& e) { return e.name == c.name; });
    registry().classes.push_back(std::move(c));
    return true;
}

void NSURLProtocol::unregisterProtocolClass(const std::string& name) {
    std::lock_guard lock(registry().mutex);
    std::erase_if(registry().classes, [&](auto& e) { return e.name == name; });
}

std::vector<NSURLProtocolClass> NSURLProtocol::registeredClasses() {
    std::lock_guard lock(registry().mutex);
    return {registry().classes.rbegin(), registry().classes.rend()};
}

Value NSURLProtocol::propertyForKeyInRequest(const std::string& key, const NSURLRequest& request) {
    return request.propertyForKey(key);
}

void NSURLProtocol::setPropertyForKeyInRequest(const Value& value, const std::string& key,
                                               NSMutableURLRequest& request) {
    request.setPropertyForKey(value, key);
}

void NSURLProtocol::removePropertyForKeyInRequest(const std::string& key, NSMutableURLRequest& request) {
    request.removePropertyForKey(key);
}

void NSURLProtocol::initWithRequestCachedResponseClient(std::shared_ptr<NSURLRequest> request,
                                                        std::shared_ptr<NSCachedURLResponse> cachedResponse,
                                                        std::shared_ptr<NSURLProtocolClient> client) {
    request_ = std::move(request);
    cached_ = std::move(cachedResponse);
    client_ = std::move(client);
}

void NSURLProtocol::performOnLoadingThread(std::function<void()> block) {
    performOnThread(loadingThread(), std::move(block), false);
}

bool NSURLProtocol::isLoadingThread() { return NSThread::currentThread() == loadingThread(); }

bool NSURLProtocol::anyClassAccepts(const NSURLRequest& request, const std::vector<NSURLProtocolClass>& classes) {
    auto list = classes.empty() ? registeredClasses() : classes;
    // Nothing to ask, so the caller is spared the wait for the loading thread.
    if (list.empty()) return false;
    bool accepted = false;
    // The class operations run on the loading thread, as the platform does.
    performOnThread(
        loadingThread(), [&] { accepted = firstAccepting(request, list) != nullptr; }, true);
    return accepted;
}

std::shared_ptr<NSURLProtocol> NSURLProtocol::startLoadingRequest(std::shared_ptr<NSURLRequest> request,
                                                                  std::shared_ptr<NSURLProtocolClient> client,
                                                                  const std::vector<NSURLProtocolClass>& classes) {
    if (!request || !client) return nullptr;
    // A copy owned by this call: `chosen` points into it.
    auto ordered = classes.empty() ? registeredClasses() : classes;
    const NSURLProtocolClass* chosen = nullptr;
    std::shared_ptr<NSURLProtocol> protocol;
    performOnThread(
        loadingThread(),
        [&] {
            chosen = firstAccepting(*request, ordered);
            if (chosen) protocol = chosen->create();
        },
        true);
    // Covers both a request that no class accepts and a class whose create returns nothing.
    if (!protocol) return nullptr;
    // Copied out, because `ordered` is gone once this function returns, while the pool thread may
    // not have run yet.
    auto canonical = chosen->canonicalRequestForRequest;
    runCanonicalStep([protocol, canonical, request, client] {
        auto loaded = canonical(request);
        performOnLoadingThread([protocol, loaded, request, client] {
            if (protocol->stopRequested_) return;  // stopped while its request was made
            // A canonical step that returns null falls back to the request as given.
            protocol->initWithRequestCachedResponseClient(loaded ? loaded : request, nullptr, client);
            // Set before startLoading, so a stop posted from inside it finds the load started and
            // reaches stopLoading.
            protocol->started_ = true;
            protocol->startLoading();
        });
    });
    return protocol;
}

// Before the start, the flag makes the posted start return early. After it, stopLoading runs for
// each call, even when the load has already finished, so subclasses must bear a late or repeated
// stop.
void NSURLProtocol::stopLoadingProtocol(const std::shared_ptr<NSURLProtocol>& protocol) {
    if (!protocol) return;
    performOnLoadingThread([protocol] {
        if (protocol->started_) protocol->stopLoading();
        else protocol->stopRequested_ = true;
    });
}
