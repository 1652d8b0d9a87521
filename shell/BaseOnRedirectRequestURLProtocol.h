// BaseOnRedirectRequestURLProtocol: the asset cache. While the interception
// switch routes the page's requests through the app, it keeps the game's
// static files (images, sounds, fonts: anything with a file name that is not
// code, a page or data) in the game's folder of the caches directory and
// serves them from there.
//
// Where a file lives and which URLs are cached is TQAssetCachePaths' rule
// (host + normalised path, never outside the folder; no query, no code or
// page files, no skip domain). An eligible request without a cached file is
// downloaded first (2xx only, into a temporary file renamed into place); a
// request that is not cached, or whose download failed, goes to the network
// unchanged, its method, headers and body kept. A failed transfer is reported
// to the page as a failure, never as a finished load.
//
// Threads: canInitWithRequest, startLoading and stopLoading run on the
// URL-protocol thread; the canonical request runs on a thread of its load's
// own, which the download blocks (never the main one, never another load)
// until it ends, at most TQNetworkRequst::kDownloadTimeout. Its session
// reports on a queue of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLSession.h"

class BaseOnRedirectRequestURLProtocol : public NSURLProtocol {
    RT_CLASS_DECLARED(BaseOnRedirectRequestURLProtocol, NSURLProtocol)
public:
    // The request property marking a request this protocol already loads.
    static constexpr const char* kMarkKey = "BaseOnRedirectRequestURLProtocol";

    // Plain http (any case) that carries no mark.
    static bool canInitWithRequest(const NSURLRequest& request);
    // The cache lookup and fill: a copy whose URL is the cached file's when
    // there is (or now is) one. Blocks on a download (its thread only).
    static std::shared_ptr<NSURLRequest> canonicalRequestForRequest(std::shared_ptr<NSURLRequest> request);

    // <caches>/<game id>: the game's cache folder.
    static std::string cacheFolder();
    // The skip domain ("" for none); tests and deployments set it.
    static void setSkipDomain(std::string domain);
    static std::string skipDomain();
    // Downloads `url` into `folder` and waits; the file's path, "" on failure.
    // Never on the main thread.
    static std::string postWithDirName(const std::string& url, const std::string& folder);

    void startLoading() override;
    void stopLoading() override;

    ~BaseOnRedirectRequestURLProtocol() override;

private:
    class SessionDelegate;
    std::mutex mutex_;
    std::shared_ptr<NSURLSession> session_;
    std::shared_ptr<NSURLSessionDataTask> task_;
};
