// DTURLCache: the RPC client's reply cache. RPC requests are POSTs to one
// gateway URL, so replies are kept under a synthetic GET request whose URL
// ends in "#" and the MD5 of the request body: two requests with the same
// body share one entry whatever their headers. A reply is kept only when its
// "ETag" header is exactly the quoted MD5 of its body; the client then sends
// that ETag as "If-None-Match" and a 304 is answered from here.
//
// The key URL's base is the setting "MGRpcETagKeyURL" of the app's
// Info.plist (default below); the shared cache holds 5 MiB in memory and
// 50 MiB on disk in "RPC.db" under Library/Caches.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/net/NSURLCache.h"

class DTURLCache : public NSURLCache {
    RT_CLASS_DECLARED(DTURLCache, NSURLCache)
public:
    static constexpr uint64_t kMemoryCapacity = 5242880;
    static constexpr uint64_t kDiskCapacity = 52428800;
    static constexpr const char* kDefaultKeyURL = "https://mobilegw.ambrepay.example/rpcetag.html";

    // Made on first use for the app of that moment.
    static std::shared_ptr<DTURLCache> sharedCache();
    // A new app or device (tests): the next sharedCache() is made afresh.
    static void discardSharedCache();
    static std::string diskPath() { return "RPC.db"; }

    // The key request: a GET of "<key URL>#<md5 of the body>" ("(null)"
    // for a request without a body).
    static std::shared_ptr<NSURLRequest> synthesisRequest(const NSURLRequest& request);
    // "\"<md5 of the bytes>\"".
    static std::string CalculateETag(const Value& data);
    static bool hasETagInResponse(const NSCachedURLResponse& cached);

    std::shared_ptr<NSCachedURLResponse> cachedResponseForRequest(const NSURLRequest& request) override;
    // Stored only when the reply carries its own ETag (see above).
    void storeCachedResponseForRequest(std::shared_ptr<NSCachedURLResponse> cached,
                                       const NSURLRequest& request) override;
    void removeCachedResponseForRequest(const NSURLRequest& request) override;
    // The ETag of the cached reply for the request, nil when none is kept.
    Value ETagForRequest(const NSURLRequest& request);

    DTURLCache() = default;
};
