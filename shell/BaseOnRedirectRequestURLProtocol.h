// BaseOnRedirectRequestURLProtocol: the asset cache. While the interception
// switch routes the page's requests through the app, it keeps the game's
// static files (images, sounds, fonts: anything with a file name that is not
// code, a page or data) in the game's folder of the caches directory and
// serves them from there.
//
// Where a file lives and which URLs are cached is TQAssetCachePaths' rule
// (host + normalised path, never outside the folder; no query, no code or
// page files, no skip domain). The lookup points the request at a cached
// file when its kept answer is this reader's; the load answers it as the
// fill was answered: status 200, the kept headers (content type,
// cross-origin ones, Vary) and the file's length, so that another origin may
// read it by script (a file kept before headers were kept is answered as a
// plain file). A load of an eligible file that is not cached yet first fills
// it (2xx only, at most TQNetworkRequst::kMaximumDownloadBytes, within
// TQNetworkRequst::kDownloadTimeout, asked with the page's Origin, written to
// a staging file renamed into place) and then serves the file; every load
// may fill at once, the transport's per-host limit and the folder's total
// bounding them. A load that is not cached, whose fill failed or would pass
// the folder's total, goes to the network unchanged, its method, headers and
// body kept. The folder's total holds fills in flight too
// (TQAssetCacheStore.h). A file removed between the lookup and its read is
// loaded from the network. A failed transfer is reported to the page as a
// failure, never as a finished load.
//
// A cached answer is one the server would give its reader. The fill keeps
// what the answer may depend on of what it asked with (its Origin, the
// headers its Vary names); a reader whose origin the kept
// Access-Control-Allow-Origin does not allow (unless the fill asked with that
// very origin), or that sends a header the answer varies on otherwise than
// the fill did, is answered by a fill of its own, which asks with the
// reader's origin and its values of those headers (a second fill within the
// load when the first answer varies on what the fill did not ask with). A
// header a fill may not take from the page (credentials, ranges,
// conditions) sends such a reader to the network instead; the coding the
// transport undoes is no difference. An answer that varies on everything
// ("Vary: *") is not kept. A file kept before what the fill asked with was
// kept is served to the origins its headers allow, one kept without headers
// to readers without an origin.
//
// Every load, fill and file read of the protocol goes through one session
// (its delegate routes each task's callbacks to its load), so the transport's
// per-host connection limit holds across them and a waiting download holds
// no thread. The session is made again when the shared URL cache changes.
//
// Threads: canInitWithRequest, startLoading and stopLoading run on the
// URL-protocol thread; the canonical request (a lookup only, never a
// download) on a thread of its load's own. The session reports on a queue of
// its own; a load's next step after its fill starts on the URL-protocol
// thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLSession.h"
#include "shell/TQAssetCacheStore.h"

class BaseOnRedirectRequestURLProtocol : public NSURLProtocol {
    RT_CLASS_DECLARED(BaseOnRedirectRequestURLProtocol, NSURLProtocol)
public:
    // The request property marking a request this protocol already loads.
    static constexpr const char* kMarkKey = "BaseOnRedirectRequestURLProtocol";
    // The request property with the URL a lookup answered from a file.
    static constexpr const char* kServedURLKey = "BaseOnRedirectRequestURLProtocol.servedURL";

    // Plain http (any case) that carries no mark.
    static bool canInitWithRequest(const NSURLRequest& request);
    // The cache lookup: a copy whose URL is the cached file's when there is
    // one (which becomes the most recently used). Never downloads: the load
    // fills a missing file.
    static std::shared_ptr<NSURLRequest> canonicalRequestForRequest(std::shared_ptr<NSURLRequest> request);

    // <caches>/<game id>: the game's cache folder.
    static std::string cacheFolder();
    // The skip domain ("" for none); tests and deployments set it.
    static void setSkipDomain(std::string domain);
    static std::string skipDomain();
    // Downloads `url` into `folder` through the shell API client and waits;
    // the file's path, "" on failure. Never on the main thread. (Loads fill
    // the cache on the protocol's own session instead, without waiting.)
    static std::string postWithDirName(const std::string& url, const std::string& folder);

    void startLoading() override;
    void stopLoading() override;

    ~BaseOnRedirectRequestURLProtocol() override;

private:
    class Router;
    struct Fill;
    // Loading thread: a task for `request` on the shared session, routed to
    // this load (with `fill` when it fills the cache), kept as task_ and
    // started; false when the load was stopped or no task could be made.
    bool startTask(std::shared_ptr<NSMutableURLRequest> request, std::shared_ptr<Fill> fill);
    void startFill(const std::string& entry);
    // Loading thread: serves the entry when it is there, else the network;
    // `kept`: the fill just kept it.
    void continueAfterFill(const std::string& entry, bool kept);
    // Loading thread: answers with the file `entry`, as the fill of `urlText`
    // was answered, when that is this reader's answer; else the network.
    void serveFile(const std::string& entry, const std::string& urlText);
    // Status 200 with the entry's kept headers and length; nullptr when it has none kept.
    static std::shared_ptr<NSURLResponse> cachedAnswer(const std::string& entry, const std::string& urlText,
                                                       std::optional<TQAssetCacheStore::KeptAnswer> kept);
    void failLoad(const Value& error);
    // The client, while `task` is this load's current one.
    std::shared_ptr<NSURLProtocolClient> clientFor(const NSURLSessionTask& task);

    // Session callbacks (the session's queue).
    void didReceiveResponse(NSURLSessionDataTask& task, const std::shared_ptr<Fill>& fill,
                            std::shared_ptr<NSURLResponse> response, std::function<void(int)> completion);
    void didReceiveData(NSURLSessionDataTask& task, const std::shared_ptr<Fill>& fill, const Value& data);
    void didComplete(NSURLSessionTask& task, const std::shared_ptr<Fill>& fill, const Value& error);

    // The fills this load started (loading thread).
    int fills_ = 0;
    std::mutex mutex_;
    std::shared_ptr<NSURLSessionDataTask> task_;
    bool stopped_ = false;
    // While a file is served: the answer given for it, and the URL it stands for.
    std::shared_ptr<NSURLResponse> answer_;
    std::string servedURL_;
    bool responded_ = false;
};
