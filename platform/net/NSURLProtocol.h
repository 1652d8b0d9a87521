// NSURLProtocol: classes that take over the loading of some requests.
//
// A protocol class answers, as class operations (static members named like
// the platform's), whether it takes a request (canInitWithRequest), which
// request it loads instead (canonicalRequestForRequest, default: the same),
// and whether two requests share a cache entry (requestIsCacheEquivalent-
// ToRequest, default: same URL). Registered classes are asked in reverse
// order of registration (the latest first); the first that accepts gets a new
// instance, which loads by startLoading and reports to its client.
//
//     class AssetProtocol : public NSURLProtocol {
//         RT_CLASS(AssetProtocol, NSURLProtocol)
//         static bool canInitWithRequest(const NSURLRequest& request);
//         void startLoading() override;
//         void stopLoading() override;
//     };
//     NSURLProtocol::registerClass<AssetProtocol>();
//
// Who consults the registered classes: the older connection class, the
// shared session, and the users of startLoadingRequest (the web view's
// routing). Sessions made with a configuration consult only the
// configuration's protocolClasses.
//
// Threads: canInitWithRequest, startLoading and stopLoading run on the one
// URL-protocol thread (a run-loop thread of its own, never the main thread).
// canonicalRequestForRequest may block (an asset cache fetching what it will
// serve): each load's runs on a thread of its own, so a slow one holds
// neither other loads nor the URL-protocol thread; the load starts once it
// has answered (and not at all when it was stopped meanwhile). Clients are
// called from whatever thread the protocol reports on; the loaders behind them
// hand the calls over to their own queues.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/NSURLCache.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/Object.h"

class NSURLProtocol;

// What a protocol reports to. Every member may be called from any thread.
// The redirect report is optional for a client: its base body does nothing
// (a protocol always calls it when it redirects); so are the response and
// piece reports that wait for the client; the others are required.
class NSURLProtocolClient {
public:
    virtual ~NSURLProtocolClient() = default;
    virtual void URLProtocolWasRedirectedToRequestRedirectResponse(NSURLProtocol& protocol,
                                                                   std::shared_ptr<NSURLRequest> request,
                                                                   std::shared_ptr<NSURLResponse> redirectResponse);
    virtual void URLProtocolDidReceiveResponseCacheStoragePolicy(NSURLProtocol& protocol,
                                                                 std::shared_ptr<NSURLResponse> response,
                                                                 int storagePolicy) = 0;
    // The response, with the body held back until `proceed` runs (on any
    // thread; never, when the load is stopped first): a client that bounds
    // what its loads hold lets the body wait for its share, so a protocol that
    // can pause its source reports this way. The base body reports the
    // response and proceeds at once.
    virtual void URLProtocolDidReceiveResponseCacheStoragePolicyProceed(NSURLProtocol& protocol,
                                                                        std::shared_ptr<NSURLResponse> response,
                                                                        int storagePolicy,
                                                                        std::function<void()> proceed);
    virtual void URLProtocolDidLoadData(NSURLProtocol& protocol, const Value& data) = 0;
    // A piece of the body, with the rest held back until `proceed` runs (on
    // any thread, maybe before this returns; never, when the load is stopped
    // first): a client that bounds what its loads hold lets a body wait
    // half-way for room, so a protocol that can pause its source reports
    // this way. The base body reports the piece and proceeds at once.
    virtual void URLProtocolDidLoadDataProceed(NSURLProtocol& protocol, const Value& data,
                                               std::function<void()> proceed);
    virtual void URLProtocolDidFinishLoading(NSURLProtocol& protocol) = 0;
    virtual void URLProtocolDidFailWithError(NSURLProtocol& protocol, const Value& error) = 0;
};

// The class operations of one registered protocol class.
struct NSURLProtocolClass {
    std::string name;
    std::function<bool(const NSURLRequest&)> canInitWithRequest;
    std::function<std::shared_ptr<NSURLRequest>(std::shared_ptr<NSURLRequest>)> canonicalRequestForRequest;
    std::function<bool(const NSURLRequest&, const NSURLRequest&)> requestIsCacheEquivalentToRequest;
    std::function<std::shared_ptr<NSURLProtocol>()> create;
};

class NSURLProtocol : public NSObject {
    RT_CLASS_DECLARED(NSURLProtocol, NSObject)

    // --- class operations (defaults; subclasses hide them with their own) ---
    static bool canInitWithRequest(const NSURLRequest&) { return false; }
    static std::shared_ptr<NSURLRequest> canonicalRequestForRequest(std::shared_ptr<NSURLRequest> request) {
        return request;
    }
    static bool requestIsCacheEquivalentToRequest(const NSURLRequest& a, const NSURLRequest& b);

    // --- registration (any thread) ---
    template <class T>
    static bool registerClass() {
        NSURLProtocolClass c;
        c.name = NSStringFromClass(T::staticClass());
        c.canInitWithRequest = [](const NSURLRequest& r) { return T::canInitWithRequest(r); };
        c.canonicalRequestForRequest = [](std::shared_ptr<NSURLRequest> r) {
            return T::canonicalRequestForRequest(std::move(r));
        };
        c.requestIsCacheEquivalentToRequest = [](const NSURLRequest& a, const NSURLRequest& b) {
            return T::requestIsCacheEquivalentToRequest(a, b);
        };
        c.create = [] { return std::static_pointer_cast<NSURLProtocol>(make<T>()); };
        return registerProtocolClass(std::move(c));
    }
    template <class T>
    static void unregisterClass() {
        unregisterProtocolClass(NSStringFromClass(T::staticClass()));
    }
    static bool registerProtocolClass(NSURLProtocolClass protocolClass);  // false when incomplete
    static void unregisterProtocolClass(const std::string& name);
    static std::vector<NSURLProtocolClass> registeredClasses();  // latest first

    // --- request properties ---
    static Value propertyForKeyInRequest(const std::string& key, const NSURLRequest& request);
    static void setPropertyForKeyInRequest(const Value& value, const std::string& key, NSMutableURLRequest& request);
    static void removePropertyForKeyInRequest(const std::string& key, NSMutableURLRequest& request);

    // --- an instance: one load ---
    // initWithRequest:cachedResponse:client:
    void initWithRequestCachedResponseClient(std::shared_ptr<NSURLRequest> request,
                                             std::shared_ptr<NSCachedURLResponse> cachedResponse,
                                             std::shared_ptr<NSURLProtocolClient> client);
    std::shared_ptr<NSURLRequest> request() const { return request_; }
    std::shared_ptr<NSCachedURLResponse> cachedResponse() const { return cached_; }
    std::shared_ptr<NSURLProtocolClient> client() const { return client_; }
    // Called on the URL-protocol thread.
    virtual void startLoading() {}
    virtual void stopLoading() {}

    // Loads `request` through the first protocol class of `classes` (in the
    // order given) that accepts it; the registered ones, latest first, when
    // `classes` is empty. nullptr when none accepts. Otherwise the protocol is
    // made, its canonical request is made on a thread of the load's own, and
    // startLoading runs on the URL-protocol thread; `client` hears the
    // results. stopLoadingProtocol ends such a load (on the URL-protocol
    // thread; before its start, the load never starts).
    static std::shared_ptr<NSURLProtocol> startLoadingRequest(std::shared_ptr<NSURLRequest> request,
                                                              std::shared_ptr<NSURLProtocolClient> client,
                                                              const std::vector<NSURLProtocolClass>& classes = {});
    static void stopLoadingProtocol(const std::shared_ptr<NSURLProtocol>& protocol);
    // Whether any of `classes` (registered ones when empty) accepts the request.
    // Runs on the URL-protocol thread and waits for the answer.
    static bool anyClassAccepts(const NSURLRequest& request, const std::vector<NSURLProtocolClass>& classes = {});
    // Runs `block` on the URL-protocol thread (asynchronously).
    static void performOnLoadingThread(std::function<void()> block);
    static bool isLoadingThread();

    NSURLProtocol() = default;

private:
    std::shared_ptr<NSURLRequest> request_;
    std::shared_ptr<NSCachedURLResponse> cached_;
    std::shared_ptr<NSURLProtocolClient> client_;
    bool started_ = false, stopRequested_ = false;  // URL-protocol thread only
};
