#include "platform/net/NSURLSession.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/net/HTTPHeaderValues.h"
#include "platform/net/NSURLError.h"
#include "platform/net/URLEngine.h"
#include "platform/runtime/NSURL.h"

RT_REGISTER(NSURLProtectionSpace, RT_OP("host", &NSURLProtectionSpace::host),
            RT_OP("authenticationMethod", &NSURLProtectionSpace::authenticationMethod));
RT_REGISTER(NSURLCredential, RT_OP("user", &NSURLCredential::user));
RT_REGISTER(NSURLAuthenticationChallenge,
            RT_OP("previousFailureCount", &NSURLAuthenticationChallenge::previousFailureCount));
RT_REGISTER(SecTrustObject);
RT_REGISTER(NSURLSessionTaskMetrics, RT_OP("redirectCount", &NSURLSessionTaskMetrics::redirectCount));
RT_REGISTER(NSURLSessionConfiguration, RT_OP("identifier", &NSURLSessionConfiguration::identifier),
            RT_OP("timeoutIntervalForRequest", &NSURLSessionConfiguration::timeoutIntervalForRequest),
            RT_OP("setTimeoutIntervalForRequest:", &NSURLSessionConfiguration::setTimeoutIntervalForRequest));
RT_REGISTER(NSURLSessionTask, RT_PROP(countOfBytesReceived), RT_PROP(countOfBytesSent),
            RT_PROP(countOfBytesExpectedToSend), RT_PROP(countOfBytesExpectedToReceive),
            RT_OP("taskIdentifier", &NSURLSessionTask::taskIdentifier), RT_OP("state", &NSURLSessionTask::state),
            RT_OP("taskDescription", &NSURLSessionTask::taskDescription),
            RT_OP("setTaskDescription:", &NSURLSessionTask::setTaskDescription),
            RT_OP("error", &NSURLSessionTask::error), RT_OP("resume", &NSURLSessionTask::resume),
            RT_OP("suspend", &NSURLSessionTask::suspend), RT_OP("cancel", &NSURLSessionTask::cancel));
RT_REGISTER(NSURLSessionDataTask);
RT_REGISTER(NSURLSessionUploadTask);
RT_REGISTER(NSURLSessionDownloadTask);
RT_REGISTER(NSURLSession, RT_OP("finishTasksAndInvalidate", &NSURLSession::finishTasksAndInvalidate),
            RT_OP("invalidateAndCancel", &NSURLSession::invalidateAndCancel));

namespace {

constexpr const char* kSelSessionChallenge = "URLSession:didReceiveChallenge:completionHandler:";
constexpr const char* kSelTaskChallenge = "URLSession:task:didReceiveChallenge:completionHandler:";
constexpr const char* kSelRedirect = "URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:";
constexpr const char* kSelResponse = "URLSession:dataTask:didReceiveResponse:completionHandler:";
constexpr const char* kSelWillCache = "URLSession:dataTask:willCacheResponse:completionHandler:";
constexpr const char* kSelNewBodyStream = "URLSession:task:needNewBodyStream:";

// Resume data: a binary property list with these keys.
constexpr const char* kResumeURL = "URL";
constexpr const char* kResumeBytes = "bytesReceived";
constexpr const char* kResumeETag = "ETag";
constexpr const char* kResumeLastModified = "Last-Modified";
constexpr const char* kResumeFile = "partialFile";
constexpr const char* kDownloadPrefix = "URLDownload-";

constexpr int kMaxRedirects = 16;

// Whether the delegate takes part in an optional callback: a runtime object
// says so through respondsToSelector; any other delegate by its override
// (whose base applies the default).
bool answers(const std::shared_ptr<NSURLSessionDelegate>& d, const char* selector) {
    if (!d) return false;
    if (auto* o = dynamic_cast<NSObject*>(d.get())) return o->respondsToSelector(selector);
    return true;
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string lowercase(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// --- HTTP caching rules ---

// Where a stored response keeps the platform-clock time it was received, so
// its age is measured on one clock (the server's Date only ever enters as a
// difference with its own other dates).
constexpr const char* kReceivedAtKey = "URLCacheReceivedAt";
// Heuristic freshness (Last-Modified only): a tenth of the age it had when
// sent, never more than a day.
constexpr double kHeuristicFraction = 0.1;
constexpr double kHeuristicCap = 24 * 3600;

using HTTPHeaderValues::httpDate;
using HTTPHeaderValues::parseCacheControl;

std::string headerIn(const HTTPHeaderList& headers, std::string_view name) {
    for (auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.c_str(), name.data(), name.size()) == 0) return v;
    return "";
}

bool hasHeader(const HTTPHeaderList& headers, std::string_view name) {
    for (auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.c_str(), name.data(), name.size()) == 0) return true;
    return false;
}

bool cacheableStatus(int status) {
    switch (status) {
        case 200:
        case 203:
        case 204:
        case 300:
        case 301:
        case 308:
        case 410: return true;
        default: return false;
    }
}

// How long the response stays fresh after it was received, in seconds.
double freshnessLifetime(const NSHTTPURLResponse& resp) {
    const auto& h = resp.headerList();
    auto cc = parseCacheControl(headerIn(h, "Cache-Control"));
    if (cc.noCache) return 0;
    if (cc.maxAge >= 0) return cc.maxAge;
    double date = httpDate(headerIn(h, "Date"));
    if (hasHeader(h, "Expires")) {
        double expires = httpDate(headerIn(h, "Expires"));
        // An unreadable Expires ("0", "-1") means already expired.
        if (std::isnan(expires) || std::isnan(date)) return 0;
        return std::max(0.0, expires - date);
    }
    double modified = httpDate(headerIn(h, "Last-Modified"));
    if (!std::isnan(modified) && !std::isnan(date) && date > modified)
        return std::min((date - modified) * kHeuristicFraction, kHeuristicCap);
    return 0;
}

bool isFresh(const NSCachedURLResponse& cached, const NSHTTPURLResponse& resp) {
    Value at = cached.userInfo().isDictionary() ? cached.userInfo()[kReceivedAtKey] : Value();
    // Without our receipt time (a cache of the caller's own filled it) the age is unknown.
    if (!at.isNumber()) return false;
    double initialAge = 0;
    std::string ageText = headerIn(resp.headerList(), "Age");
    if (!ageText.empty()) initialAge = std::max(0.0, std::atof(ageText.c_str()));
    double age = initialAge + std::max(0.0, PlatformClock::now() - at.doubleValue());
    return age < freshnessLifetime(resp);
}

// A request that names its own validators handles a 304 itself; one that
// asks for no storage is neither answered from nor kept in the cache.
bool requestBypassesCache(const NSURLRequest& req) {
    const auto& h = req.headerList();
    for (const char* name : {"If-None-Match", "If-Modified-Since", "If-Range", "If-Match", "If-Unmodified-Since"})
        if (hasHeader(h, name)) return true;
    return parseCacheControl(headerIn(h, "Cache-Control")).noStore;
}

bool requestWantsRevalidation(const NSURLRequest& req) {
    const auto& h = req.headerList();
    auto cc = parseCacheControl(headerIn(h, "Cache-Control"));
    return cc.noCache || cc.maxAge == 0 || lowercase(headerIn(h, "Pragma")).find("no-cache") != std::string::npos;
}

// The stored response brought up to date by a 304's fields (the body's own
// framing fields stay those of the stored body).
std::shared_ptr<NSHTTPURLResponse> mergedResponse(const NSHTTPURLResponse& stored, const NSHTTPURLResponse& fresh) {
    HTTPHeaderList merged = stored.headerList();
    for (auto& [k, v] : fresh.headerList()) {
        std::string name = lowercase(k);
        if (name == "content-length" || name == "transfer-encoding" || name == "content-encoding" ||
            name == "content-type" || name == "content-range")
            continue;
        std::erase_if(merged, [&](const auto& h) { return lowercase(h.first) == name; });
    }
    for (auto& [k, v] : fresh.headerList()) {
        std::string name = lowercase(k);
        if (name == "content-length" || name == "transfer-encoding" || name == "content-encoding" ||
            name == "content-type" || name == "content-range")
            continue;
        merged.emplace_back(k, v);
    }
    return NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(stored.URL(), stored.statusCode(),
                                                                               stored.HTTPVersion(), merged);
}

std::string tempDownloadPath() {
    auto pattern = (std::filesystem::temp_directory_path() / (std::string(kDownloadPrefix) + "XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return "";
    ::close(fd);
    return pattern;
}

}  // namespace

// --- protocol defaults ------------------------------------------------------

void NSURLSessionDelegate::URLSessionDidBecomeInvalidWithError(NSURLSession&, const Value&) {}
void NSURLSessionDelegate::URLSessionDidReceiveChallengeCompletionHandler(NSURLSession&,
                                                                          std::shared_ptr<NSURLAuthenticationChallenge>,
                                                                          ChallengeCompletion completion) {
    if (completion) completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
}
void NSURLSessionDelegate::URLSessionDidFinishEventsForBackgroundURLSession(NSURLSession&) {}

void NSURLSessionTaskDelegate::URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
    NSURLSession&, NSURLSessionTask&, std::shared_ptr<NSHTTPURLResponse>, std::shared_ptr<NSURLRequest> request,
    std::function<void(std::shared_ptr<NSURLRequest>)> completion) {
    if (completion) completion(std::move(request));
}
void NSURLSessionTaskDelegate::URLSessionTaskDidReceiveChallengeCompletionHandler(
    NSURLSession&, NSURLSessionTask&, std::shared_ptr<NSURLAuthenticationChallenge>, ChallengeCompletion completion) {
    if (completion) completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
}
void NSURLSessionTaskDelegate::URLSessionTaskNeedNewBodyStream(
    NSURLSession&, NSURLSessionTask& task, std::function<void(std::shared_ptr<NSInputStream>)> completion) {
    auto original = task.originalRequest();
    auto stream = original ? original->HTTPBodyStream() : nullptr;
    if (completion) completion(stream ? stream->copy() : nullptr);
}
void NSURLSessionTaskDelegate::URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(NSURLSession&,
                                                                                                   NSURLSessionTask&,
                                                                                                   int64_t, int64_t,
                                                                                                   int64_t) {}
void NSURLSessionTaskDelegate::URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask&, const Value&) {}
void NSURLSessionTaskDelegate::URLSessionTaskDidFinishCollectingMetrics(NSURLSession&, NSURLSessionTask&,
                                                                        std::shared_ptr<NSURLSessionTaskMetrics>) {}
void NSURLSessionDataDelegate::URLSessionDataTaskDidReceiveResponseCompletionHandler(
    NSURLSession&, NSURLSessionDataTask&, std::shared_ptr<NSURLResponse>, std::function<void(int)> completion) {
    if (completion) completion(NSURLSessionResponseAllow);
}
void NSURLSessionDataDelegate::URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask&, const Value&) {}
void NSURLSessionDataDelegate::URLSessionDataTaskDidBecomeDownloadTask(NSURLSession&, NSURLSessionDataTask&,
                                                                       std::shared_ptr<NSURLSessionDownloadTask>) {}
void NSURLSessionDataDelegate::URLSessionDataTaskWillCacheResponseCompletionHandler(
    NSURLSession&, NSURLSessionDataTask&, std::shared_ptr<NSCachedURLResponse> proposed,
    std::function<void(std::shared_ptr<NSCachedURLResponse>)> completion) {
    if (completion) completion(std::move(proposed));
}
void NSURLSessionDownloadDelegate::URLSessionDownloadTaskDidFinishDownloadingToURL(NSURLSession&,
                                                                                   NSURLSessionDownloadTask&,
                                                                                   const Value&) {}
void NSURLSessionDownloadDelegate::URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(
    NSURLSession&, NSURLSessionDownloadTask&, int64_t, int64_t, int64_t) {}
void NSURLSessionDownloadDelegate::URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(NSURLSession&,
                                                                                             NSURLSessionDownloadTask&,
                                                                                             int64_t, int64_t) {}

// --- small classes ----------------------------------------------------------

Value SecTrustObject::valueWithTrust(SecTrustRef trust) {
    if (!trust) return Value();
    auto o = make<SecTrustObject>();
    o->trust_ = std::move(trust);
    return Value::object(o);
}

SecTrustRef SecTrustObject::trustFromValue(const Value& value) {
    if (!value.isObject()) return nullptr;
    auto o = std::dynamic_pointer_cast<SecTrustObject>(value.obj());
    return o ? o->trust_ : nullptr;
}

Value NSURLErrorServerCertificateUntrustedMake(const Value& url, const SecTrustRef& trust) {
    std::string host = url.isURL() ? NSURL::host(url).value_or("") : "";
    std::string text =
        "The certificate for this server is invalid. You might be connecting to a server that is "
        "pretending to be \xE2\x80\x9C" +
        host + "\xE2\x80\x9D which could put your confidential information at risk.";
    Value error = NSURLErrorMake(NSURLErrorServerCertificateUntrusted, url, text);
    if (!trust) return error;
    Value info = error.userInfo().mutableCopy();
    info.set(NSURLErrorFailingURLPeerTrustErrorKey, SecTrustObject::valueWithTrust(trust));
    return Value::error(NSURLErrorDomain, NSURLErrorServerCertificateUntrusted, info.copy());
}

std::shared_ptr<NSURLCredential> NSURLCredential::credentialForTrust(SecTrustRef trust) {
    if (!trust) return nullptr;
    auto c = make<NSURLCredential>();
    c->trust_ = std::move(trust);
    return c;
}

std::shared_ptr<NSURLCredential> NSURLCredential::credentialWithUserPassword(std::string user, std::string password) {
    auto c = make<NSURLCredential>();
    c->user_ = std::move(user);
    c->password_ = std::move(password);
    return c;
}

NSURLAuthenticationChallengeSender::NSURLAuthenticationChallengeSender(ChallengeCompletion completion)
    : completion_(std::move(completion)) {}

void NSURLAuthenticationChallengeSender::answer(int disposition, std::shared_ptr<NSURLCredential> credential) {
    ChallengeCompletion c;
    {
        std::lock_guard lock(mutex_);
        c = std::move(completion_);
        completion_ = nullptr;
    }
    if (c) c(disposition, std::move(credential));
}

void NSURLAuthenticationChallengeSender::useCredentialForAuthenticationChallenge(
    std::shared_ptr<NSURLCredential> credential, const NSURLAuthenticationChallenge&) {
    answer(NSURLSessionAuthChallengeUseCredential, std::move(credential));
}
void NSURLAuthenticationChallengeSender::continueWithoutCredentialForAuthenticationChallenge(
    const NSURLAuthenticationChallenge&) {
    answer(NSURLSessionAuthChallengeUseCredential, nullptr);
}
void NSURLAuthenticationChallengeSender::cancelAuthenticationChallenge(const NSURLAuthenticationChallenge&) {
    answer(NSURLSessionAuthChallengeCancelAuthenticationChallenge, nullptr);
}
void NSURLAuthenticationChallengeSender::performDefaultHandlingForAuthenticationChallenge(
    const NSURLAuthenticationChallenge&) {
    answer(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
}
void NSURLAuthenticationChallengeSender::rejectProtectionSpaceAndContinueWithChallenge(
    const NSURLAuthenticationChallenge&) {
    answer(NSURLSessionAuthChallengeRejectProtectionSpace, nullptr);
}

std::shared_ptr<NSURLSessionConfiguration> NSURLSessionConfiguration::defaultSessionConfiguration() {
    auto c = make<NSURLSessionConfiguration>();
    c->cache_ = NSURLCache::sharedURLCache();
    c->cookies_ = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    return c;
}

std::shared_ptr<NSURLSessionConfiguration> NSURLSessionConfiguration::ephemeralSessionConfiguration() {
    auto c = make<NSURLSessionConfiguration>();
    c->cache_ = NSURLCache::cacheWithMemoryCapacityDiskCapacityDiskPath(4u << 20, 0, "");
    c->cookies_ = make<NSHTTPCookieStorage>();
    return c;
}

std::shared_ptr<NSURLSessionConfiguration> NSURLSessionConfiguration::copy() const {
    auto c = make<NSURLSessionConfiguration>();
    c->identifier_ = identifier_;
    c->timeoutForRequest_ = timeoutForRequest_;
    c->timeoutForResource_ = timeoutForResource_;
    c->additionalHeaders_ = additionalHeaders_;
    c->cache_ = cache_;
    c->cachePolicy_ = cachePolicy_;
    c->cellular_ = cellular_;
    c->maxPerHost_ = maxPerHost_;
    c->setCookies_ = setCookies_;
    c->pipelining_ = pipelining_;
    c->protocolClasses_ = protocolClasses_;
    c->cookies_ = cookies_;
    return c;
}

// --- the loading state of one task --------------------------------------------

enum class TaskKind { Data, Upload, Download };

// A body gathered on the engine thread for a completion handler.
struct GatheredBody {
    Bytes bytes;
    std::atomic<int64_t> uncounted{0};  // received but not yet added to the task's counter

    // Room for the announced length up front, so a large body is not copied
    // again and again as it grows; an absurd announcement is not trusted.
    void reserveFor(const HTTPHeaderList& headers) {
        constexpr int64_t kMaxReserve = 64 << 20;
        for (auto& [k, v] : headers)
            if (strcasecmp(k.c_str(), "Content-Length") == 0) {
                long long n = std::atoll(v.c_str());
                if (n > 0 && n <= kMaxReserve) bytes.reserve(static_cast<size_t>(n));
            }
    }
};

// Everything below runs on the session's delegate queue, one block at a time.
struct SessionTaskState {
    using TaskRef = std::shared_ptr<NSURLSessionTask>;
    using SessionRef = std::shared_ptr<NSURLSession>;

    std::weak_ptr<NSURLSession> session;
    TaskKind kind = TaskKind::Data;
    NSURLSession::DataCompletion dataCompletion;
    NSURLSession::DownloadCompletion downloadCompletion;
    Value uploadData;
    std::shared_ptr<NSInputStream> uploadStream;
    bool streamed = false;
    int failAtStart = 0;  // an error known when the task was made

    bool started = false;
    bool finished = false;
    bool suspended = false;
    bool launchingInline = false;  // started on the resuming thread (see resumeBase)
    uint64_t engineId = 0;
    bool trustDefault = false;
    Bytes approvedLeaf;
    int redirects = 0;
    double startWall = 0;
    double resourceDeadline = PlatformClock::kForever;

    // The current attempt.
    std::shared_ptr<NSHTTPURLResponse> attemptResponse;
    bool redirecting = false;
    bool authenticating = false;  // a 401 Basic challenge, put to the delegate at its end
    std::vector<Value> heldBody;  // body of a redirect or 401 response, kept in case it is delivered
    // HTTP Basic: credentials sent and refused so far, and the Authorization
    // value a delegate gave, sent only to the origin that asked for it.
    int64_t basicFailures = 0;
    std::string basicOrigin;
    std::string basicAuthorization;
    bool awaitingDisposition = false;
    std::vector<Value> pending;  // data that arrived before the disposition
    bool completionPending = false;
    Bytes accumulated;  // for completion handlers and the cache
    Value body;         // `accumulated` once sealed, shared by the cache and the handler
    bool keepData = false;
    bool fromCache = false;  // served from the URL cache: not stored again
    // A stale stored response being revalidated by this attempt, and whether
    // the server answered 304 (the body then comes from the stored one).
    std::shared_ptr<NSCachedURLResponse> revalidating;
    SecTrustRef challengeTrust;  // the trust last put to the delegate
    bool notModified = false;
    std::string downloadPath;
    std::FILE* downloadFile = nullptr;
    bool keepDownloadFile = false;  // cancelled for resume data: the partial file stays
    // Set when made from resume data: where to continue, and on what.
    int64_t resumeOffset = 0;
    std::string resumePath;
    std::string resumeValidator;
    std::shared_ptr<NSURLProtocol> protocol;  // the protocol loading this task, if any
    // Reports that arrived while the task was suspended, replayed on resume.
    std::vector<std::function<void()>> parked;
    // The download task that took this data task's load over; reports made
    // for the data task go to it.
    std::weak_ptr<NSURLSessionTask> became;

    ~SessionTaskState() {
        if (downloadFile) std::fclose(downloadFile);
    }

    // The task a report for `task` belongs to now.
    static TaskRef owner(const TaskRef& task) {
        auto b = task->run_->became.lock();
        return b ? b : task;
    }

    static void report(const TaskRef& task, std::function<void()> step) {
        auto& r = *task->run_;
        if (r.finished) return;
        if (r.suspended) {
            r.parked.push_back(std::move(step));
            return;
        }
        step();
    }

    // --- entry points ---

    static void resumeOnQueue(const TaskRef& task, const SessionRef& s) {
        auto& r = *task->run_;
        if (r.finished) return;
        if (!r.started) {
            r.started = true;
            r.startWall = PlatformClock::now();
            r.resourceDeadline = PlatformClock::deadlineAfter(s->configuration()->timeoutIntervalForResource());
            begin(task, s);
            return;
        }
        if (!r.suspended) return;
        r.suspended = false;
        if (r.engineId) URLEngine::shared().resume(r.engineId);
        auto parked = std::move(r.parked);
        r.parked.clear();
        for (size_t i = 0; i < parked.size(); ++i) {
            if (r.finished) return;
            if (r.suspended) {
                // Suspended again by a callback: keep the rest for later.
                r.parked.insert(r.parked.begin(), parked.begin() + static_cast<long>(i), parked.end());
                return;
            }
            parked[i]();
        }
    }

    static void suspendOnQueue(const TaskRef& task) {
        auto& r = *task->run_;
        if (r.finished || r.suspended) return;
        r.suspended = true;
        if (r.engineId) URLEngine::shared().suspend(r.engineId);
    }

    static void cancelOnQueue(const TaskRef& task, const SessionRef& s) {
        auto& r = *task->run_;
        if (r.finished) return;
        if (r.engineId) URLEngine::shared().cancel(r.engineId);
        r.engineId = 0;
        if (r.protocol) NSURLProtocol::stopLoadingProtocol(r.protocol);
        r.protocol.reset();
        fail(task, s, NSURLErrorCancelled);
    }

    // --- starting ---

    // Whether the first start goes straight to the engine without consulting
    // the delegate, a URL protocol, a cache or the file system (see begin).
    static bool startsPlainly(const TaskRef& task, const SessionRef& s) {
        auto& r = *task->run_;
        if (r.started || r.finished || r.failAtStart || r.streamed) return false;
        if (r.kind == TaskKind::Upload && !r.uploadData.isData()) return false;
        auto req = task->currentRequest();
        if (!req || !req->URL().isURL()) return false;
        std::string scheme = lowercase(NSURL::scheme(req->URL()).value_or(""));
        if (scheme != "http" && scheme != "https") return false;
        if (!s->configuration()->protocolClasses().empty()) return false;
        if (s->usesRegisteredProtocols() && !NSURLProtocol::registeredClasses().empty()) return false;
        int policy = effectivePolicy(*s, *req);
        if (policy == NSURLRequestReturnCacheDataElseLoad || policy == NSURLRequestReturnCacheDataDontLoad)
            return false;
        // A fresh stored response answers through the delegate: that goes the
        // normal way (a revalidation is a plain transfer).
        return !(policy == NSURLRequestUseProtocolCachePolicy && freshStoredResponse(task, s, *req));
    }

    // The stored response that answers `req` without a request under the
    // default policy, if any.
    static std::shared_ptr<NSCachedURLResponse> freshStoredResponse(const TaskRef& task, const SessionRef& s,
                                                                    const NSURLRequest& req) {
        auto cache = s->configuration()->URLCache();
        if (task->run_->kind != TaskKind::Data || !cache || req.HTTPMethod() != "GET" || requestBypassesCache(req) ||
            requestWantsRevalidation(req))
            return nullptr;
        auto cached = cache->cachedResponseForRequest(req);
        auto http = cached ? std::dynamic_pointer_cast<NSHTTPURLResponse>(cached->response()) : nullptr;
        return http && isFresh(*cached, *http) ? cached : nullptr;
    }

    static void begin(const TaskRef& task, const SessionRef& s) {
        auto& r = *task->run_;
        if (r.failAtStart) return fail(task, s, r.failAtStart);
        r.revalidating.reset();
        r.notModified = false;
        auto req = task->currentRequest();
        Value url = req ? req->URL() : Value();
        if (!url.isURL()) return fail(task, s, NSURLErrorBadURL);
        std::string scheme = lowercase(NSURL::scheme(url).value_or(""));
        if (startProtocol(task, s, req)) return;
        if (scheme == "file") return loadFile(task, s, url);
        if (scheme != "http" && scheme != "https") return fail(task, s, NSURLErrorUnsupportedURL);
        if (serveFromCache(task, s, *req)) return;
        if (r.streamed && !r.uploadStream) {
            auto d = s->delegateForCallbacks();
            auto* td = dynamic_cast<NSURLSessionTaskDelegate*>(d.get());
            if (td && answers(d, kSelNewBodyStream)) {
                std::weak_ptr<NSURLSession> weak = s;
                td->URLSessionTaskNeedNewBodyStream(*s, *task, [task, weak](std::shared_ptr<NSInputStream> stream) {
                    if (auto s2 = weak.lock())
                        s2->deliver([task, s2, stream] {
                            task->run_->uploadStream = stream;
                            launch(task, s2);
                        });
                });
                return;
            }
        }
        launch(task, s);
    }

    // --- URL protocols and files ---

    class ProtocolClient : public NSURLProtocolClient {
    public:
        ProtocolClient(TaskRef task, std::weak_ptr<NSURLSession> session)
            : task_(std::move(task)), session_(std::move(session)) {}
        void URLProtocolWasRedirectedToRequestRedirectResponse(NSURLProtocol&, std::shared_ptr<NSURLRequest> request,
                                                               std::shared_ptr<NSURLResponse>) override {
            post([request](const TaskRef& t, const SessionRef& s) {
                {
                    std::lock_guard lock(t->mutex_);
                    t->current_ = request;
                }
                t->run_->protocol.reset();
                ++t->run_->redirects;
                begin(t, s);
            });
        }
        void URLProtocolDidReceiveResponseCacheStoragePolicy(NSURLProtocol&, std::shared_ptr<NSURLResponse> response,
                                                             int) override {
            post([response](const TaskRef& t, const SessionRef& s) {
                headArrived(t, s, std::dynamic_pointer_cast<NSHTTPURLResponse>(response), response);
            });
        }
        void URLProtocolDidLoadData(NSURLProtocol&, const Value& data) override {
            Value copy = data.isData() ? data.copy() : Value::data({});
            post([copy](const TaskRef& t, const SessionRef& s) { dataArrived(t, s, copy); });
        }
        void URLProtocolDidFinishLoading(NSURLProtocol&) override {
            post([](const TaskRef& t, const SessionRef& s) { transferDone(t, s, EngineResult{}); });
        }
        void URLProtocolDidFailWithError(NSURLProtocol&, const Value& error) override {
            post([error](const TaskRef& t, const SessionRef& s) {
                finish(t, s, error.isError() ? error : NSURLErrorMake(NSURLErrorUnknown, t->currentRequest()->URL()));
            });
        }

    private:
        void post(std::function<void(const TaskRef&, const SessionRef&)> step) {
            auto s = session_.lock();
            if (!s) return;
            auto task = task_;
            s->deliver([task, s, step] { report(task, [task, s, step] { step(owner(task), s); }); });
        }
        TaskRef task_;
        std::weak_ptr<NSURLSession> session_;
    };

    static bool startProtocol(const TaskRef& task, const SessionRef& s, const std::shared_ptr<NSURLRequest>& req) {
        auto& r = *task->run_;
        const auto& configured = s->configuration()->protocolClasses();
        if (configured.empty() && !s->usesRegisteredProtocols()) return false;
        auto classes = configured.empty() ? NSURLProtocol::registeredClasses() : configured;
        if (classes.empty()) return false;
        r.keepData = r.dataCompletion != nullptr;
        r.protocol = NSURLProtocol::startLoadingRequest(req, std::make_shared<ProtocolClient>(task, s), classes);
        return r.protocol != nullptr;
    }

    static std::string mimeTypeForPath(const std::string& path) {
        static const std::pair<const char*, const char*> types[] = {
            {".html", "text/html"}, {".htm", "text/html"},         {".js", "application/javascript"},
            {".css", "text/css"},   {".json", "application/json"}, {".png", "image/png"},
            {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
            {".txt", "text/plain"}, {".xml", "text/xml"},          {".plist", "application/x-plist"},
        };
        std::string ext = lowercase(std::filesystem::path(path).extension().string());
        for (auto& [e, t] : types)
            if (ext == e) return t;
        return "application/octet-stream";
    }

    // A file: URL is read here, in one piece.
    static void loadFile(const TaskRef& task, const SessionRef& s, const Value& url) {
        std::string path = NSURL::path(url);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::error_code ec;
        if (!f || std::filesystem::is_directory(path, ec)) {
            if (f) std::fclose(f);
            return fail(task, s, NSURLErrorFileDoesNotExist);
        }
        Bytes content;
        uint8_t buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            content.insert(content.end(), buffer, buffer + n);
        std::fclose(f);
        auto response =
            NSURLResponse::responseWithURL(url, mimeTypeForPath(path), static_cast<int64_t>(content.size()), "");
        task->run_->keepData = task->run_->dataCompletion != nullptr;
        headArrived(task, s, nullptr, response);
        if (task->run_->finished) return;
        if (!content.empty()) dataArrived(task, s, Value::data(std::move(content)));
        if (task->run_->finished) return;
        transferDone(task, s, EngineResult{});
    }

    static int effectivePolicy(const NSURLSession& s, const NSURLRequest& req) {
        int p = req.cachePolicy();
        return p == NSURLRequestUseProtocolCachePolicy ? s.configuration()->requestCachePolicy() : p;
    }

    static bool serveFromCache(const TaskRef& task, const SessionRef& s, const NSURLRequest& req) {
        auto& r = *task->run_;
        auto cache = s->configuration()->URLCache();
        int policy = effectivePolicy(*s, req);
        if (!cache || r.kind != TaskKind::Data ||
            (policy != NSURLRequestReturnCacheDataElseLoad && policy != NSURLRequestReturnCacheDataDontLoad &&
             policy != NSURLRequestUseProtocolCachePolicy))
            return false;
        if (policy == NSURLRequestUseProtocolCachePolicy) return serveFreshFromCache(task, s, req);
        auto cached = cache->cachedResponseForRequest(req);
        if (!cached) {
            if (policy != NSURLRequestReturnCacheDataDontLoad) return false;
            fail(task, s, NSURLErrorResourceUnavailable);
            return true;
        }
        serveStored(task, s, *cached);
        return true;
    }

    static void serveStored(const TaskRef& task, const SessionRef& s, const NSCachedURLResponse& cached) {
        auto& r = *task->run_;
        r.keepData = r.dataCompletion != nullptr;
        r.fromCache = true;
        headArrived(task, s, std::dynamic_pointer_cast<NSHTTPURLResponse>(cached.response()), cached.response());
        if (!r.finished) dataArrived(task, s, cached.data());
        if (!r.finished) transferDone(task, s, EngineResult{});
    }

    // The default policy: a fresh stored GET response answers without a
    // request; a stale one with a validator is revalidated by the load
    // (launch adds the conditional fields). True when answered here.
    static bool serveFreshFromCache(const TaskRef& task, const SessionRef& s, const NSURLRequest& req) {
        auto& r = *task->run_;
        auto cache = s->configuration()->URLCache();
        if (req.HTTPMethod() != "GET" || requestBypassesCache(req)) return false;
        auto cached = cache->cachedResponseForRequest(req);
        auto http = cached ? std::dynamic_pointer_cast<NSHTTPURLResponse>(cached->response()) : nullptr;
        if (!http) return false;
        if (!requestWantsRevalidation(req) && isFresh(*cached, *http)) {
            serveStored(task, s, *cached);
            return true;
        }
        if (hasHeader(http->headerList(), "ETag") || hasHeader(http->headerList(), "Last-Modified"))
            r.revalidating = cached;
        return false;
    }

    static void launch(const TaskRef& task, const SessionRef& s) {
        auto& r = *task->run_;
        if (r.finished) return;
        auto req = task->currentRequest();
        auto config = s->configuration();
        EngineRequest e;
        e.url = req->URL().absoluteString();
        e.method = req->HTTPMethod();
        for (auto& [k, v] : config->HTTPAdditionalHeaders().entries())
            if (k.isString() && !req->valueForHTTPHeaderField(k.str()))
                e.headers.emplace_back(k.str(), v.isString() ? v.str() : v.description());
        for (auto& h : req->headerList()) e.headers.push_back(h);
        if (!r.basicAuthorization.empty() && originOf(req->URL()) == r.basicOrigin &&
            !req->valueForHTTPHeaderField("Authorization"))
            e.headers.emplace_back("Authorization", r.basicAuthorization);
        if (r.revalidating) {
            auto stored = std::static_pointer_cast<NSHTTPURLResponse>(r.revalidating->response());
            std::string etag = headerIn(stored->headerList(), "ETag");
            std::string modified = headerIn(stored->headerList(), "Last-Modified");
            if (!etag.empty()) e.headers.emplace_back("If-None-Match", etag);
            if (!modified.empty()) e.headers.emplace_back("If-Modified-Since", modified);
        }
        if (r.kind == TaskKind::Download && r.resumeOffset > 0) {
            e.headers.emplace_back("Range", "bytes=" + std::to_string(r.resumeOffset) + "-");
            e.headers.emplace_back("If-Range", r.resumeValidator);
        }
        auto jar = cookieJar(*s, *req);
        if (jar && !req->valueForHTTPHeaderField("Cookie")) {
            Value fields = NSHTTPCookie::requestHeaderFieldsWithCookies(jar->cookiesForURL(req->URL()));
            if (fields.count()) e.headers.emplace_back("Cookie", fields["Cookie"].str());
        }
        // A request that kept the default time-out takes the session's.
        e.timeout = req->timeoutInterval() != 60 ? req->timeoutInterval() : config->timeoutIntervalForRequest();
        if (e.timeout <= 0) e.timeout = 60;
        if (r.resourceDeadline != PlatformClock::kForever) e.resourceDeadline = r.resourceDeadline;
        e.poolKey = s->poolKey();
        if (r.kind == TaskKind::Upload) {
            if (r.uploadData.isData()) e.body = r.uploadData;
            else e.stream = r.uploadStream;
            if (e.stream && !r.streamed && e.stream->knownLength() < 0)
                return fail(task, s, NSURLErrorFileDoesNotExist);
        } else if (req->HTTPBody().isData()) {
            e.body = req->HTTPBody();
        } else if (req->HTTPBodyStream()) {
            e.stream = req->HTTPBodyStream();
        }
        int64_t expectedUp = e.body.isData() ? static_cast<int64_t>(e.body.bytes().size())
                             : e.stream      ? e.stream->knownLength()
                                             : 0;
        if (!r.launchingInline) {
            task->setCountOfBytesExpectedToSend(expectedUp);
        } else if (task->countOfBytesExpectedToSend() != expectedUp) {
            // Observers hear of it on the delegate queue, as of every change.
            s->deliver([task, expectedUp] { task->setCountOfBytesExpectedToSend(expectedUp); });
        }
        auto d = s->delegateForCallbacks();
        bool https = lowercase(NSURL::scheme(req->URL()).value_or("")) == "https";
        e.approvedLeaf = r.approvedLeaf;
        e.askTrust = https && r.approvedLeaf.empty() && !r.trustDefault &&
                     (answers(d, kSelSessionChallenge) ||
                      (dynamic_cast<NSURLSessionTaskDelegate*>(d.get()) && answers(d, kSelTaskChallenge)));
        r.keepData =
            r.dataCompletion != nullptr || (r.kind != TaskKind::Download && config->URLCache() && e.method == "GET" &&
                                            effectivePolicy(*s, *req) != NSURLRequestReloadIgnoringLocalCacheData);
        r.redirecting = false;
        r.authenticating = false;
        r.heldBody.clear();
        r.attemptResponse.reset();

        Value url = req->URL();
        EngineEvents ev;
        // A completion handler sees the body only at the end: it is gathered
        // here on the engine thread, and only byte counts travel meanwhile.
        bool gather = r.dataCompletion != nullptr;
        auto gathered = std::make_shared<GatheredBody>();
        ev.response = [task, s, url, gather, gathered](int status, const std::string& version,
                                                       const HTTPHeaderList& headers) {
            if (gather) gathered->reserveFor(headers);
            auto resp =
                NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(url, status, version, headers);
            s->deliver([task, s, resp] { report(task, [task, s, resp] { onHead(owner(task), s, resp); }); });
        };
        ev.data = [task, s, gather, gathered](const uint8_t* bytes, size_t size) {
            if (gather) {
                gathered->bytes.insert(gathered->bytes.end(), bytes, bytes + size);
                // One count report in flight at a time: a body that arrives in
                // many pieces costs the delegate queue one wake-up, not one each.
                if (gathered->uncounted.fetch_add(static_cast<int64_t>(size)) == 0)
                    s->deliver([task, s, gathered] {
                        report(task, [task, gathered] { countReceived(task, gathered->uncounted.exchange(0)); });
                    });
                return;
            }
            Value chunk = Value::data(bytes, size);
            s->deliver([task, s, chunk] { report(task, [task, s, chunk] { onData(owner(task), s, chunk); }); });
        };
        ev.sent = [task, s](int64_t now, int64_t total, int64_t expected) {
            s->deliver([task, s, now, total, expected] {
                report(task, [task, s, now, total, expected] { onSent(owner(task), s, now, total, expected); });
            });
        };
        ev.complete = [task, s, gather, gathered](const EngineResult& result) {
            s->deliver([task, s, result, gather, gathered] {
                report(task, [task, s, result, gather, gathered] {
                    // The engine wrote its last byte before reporting the end.
                    if (gather) {
                        countReceived(task, gathered->uncounted.exchange(0));
                        // After a 304 the body is the stored one, already in place.
                        if (!task->run_->notModified) task->run_->accumulated = std::move(gathered->bytes);
                    }
                    onComplete(owner(task), s, result);
                });
            });
        };
        r.engineId = URLEngine::shared().start(std::move(e), std::move(ev));
        if (r.suspended) URLEngine::shared().suspend(r.engineId);
    }

    // --- engine reports ---

    static std::shared_ptr<NSHTTPCookieStorage> cookieJar(const NSURLSession& s, const NSURLRequest& req) {
        auto config = s.configuration();
        if (!config->HTTPShouldSetCookies() || !req.HTTPShouldHandleCookies()) return nullptr;
        return config->HTTPCookieStorage();
    }

    static void onHead(const TaskRef& task, const SessionRef& s, std::shared_ptr<NSHTTPURLResponse> resp) {
        auto& r = *task->run_;
        if (r.finished || !resp) return;
        auto req = task->currentRequest();
        if (auto jar = cookieJar(*s, *req))
            jar->setCookiesForURLMainDocumentURL(
                NSHTTPCookie::cookiesWithResponseHeaderFieldsForURL(resp->allHeaderFields(), resp->URL()), resp->URL(),
                req->mainDocumentURL());
        if (r.revalidating && resp->statusCode() == 304) return serveNotModified(task, s, *resp);
        if (isRedirectStatus(resp->statusCode()) && resp->valueForHTTPHeaderField("Location")) {
            r.redirecting = true;
            r.attemptResponse = resp;
            return;
        }
        if (resp->statusCode() == 401 && basicRealm(*resp) && asksTaskChallenges(*s)) {
            r.authenticating = true;
            r.attemptResponse = resp;
            return;
        }
        headArrived(task, s, resp, resp);
    }

    // The stored response still holds: it is delivered as if loaded, with the
    // 304's fields merged in, and stored again (through will-cache) as renewed.
    static void serveNotModified(const TaskRef& task, const SessionRef& s, const NSHTTPURLResponse& reply) {
        auto& r = *task->run_;
        auto cached = r.revalidating;
        auto updated = mergedResponse(static_cast<const NSHTTPURLResponse&>(*cached->response()), reply);
        if (!updated) return fail(task, s, NSURLErrorBadServerResponse);
        r.notModified = true;
        headArrived(task, s, updated, updated);
        if (!r.finished) dataArrived(task, s, cached->data());
    }

    static void headArrived(const TaskRef& task, const SessionRef& s, std::shared_ptr<NSHTTPURLResponse> http,
                            std::shared_ptr<NSURLResponse> resp) {
        auto& r = *task->run_;
        r.attemptResponse = http;
        {
            std::lock_guard lock(task->mutex_);
            task->response_ = resp;
        }
        task->setCountOfBytesExpectedToReceive(resp ? resp->expectedContentLength() : -1);
        if (r.kind == TaskKind::Download) return openDownloadFile(task, s, http.get());
        auto d = s->delegateForCallbacks();
        auto* dd = dynamic_cast<NSURLSessionDataDelegate*>(d.get());
        if (r.dataCompletion || !dd || !answers(d, kSelResponse)) return;
        r.awaitingDisposition = true;
        std::weak_ptr<NSURLSession> weak = s;
        dd->URLSessionDataTaskDidReceiveResponseCompletionHandler(
            *s, static_cast<NSURLSessionDataTask&>(*task), resp, [task, weak](int disposition) {
                if (auto s2 = weak.lock())
                    s2->deliver([task, s2, disposition] { applyDisposition(task, s2, disposition); });
            });
    }

    // The first byte and the full length of a 206's Content-Range
    // ("bytes 100-199/200"); -1 for what is unreadable or unknown ("/*").
    static std::pair<int64_t, int64_t> contentRange(const NSHTTPURLResponse& resp) {
        std::string range = headerIn(resp.headerList(), "Content-Range");
        if (range.rfind("bytes ", 0) != 0) return {-1, -1};
        char* end = nullptr;
        long long start = std::strtoll(range.c_str() + 6, &end, 10);
        if (!end || *end != '-' || start < 0) return {-1, -1};
        size_t slash = range.find('/');
        long long total = slash == std::string::npos ? -1 : std::strtoll(range.c_str() + slash + 1, &end, 10);
        return {start, end && *end == 0 && total > start ? total : -1};
    }

    // Continues the partial file when the server sent the rest, else starts a new one.
    static void openDownloadFile(const TaskRef& task, const SessionRef& s, const NSHTTPURLResponse* http) {
        auto& r = *task->run_;
        bool resuming = !r.resumePath.empty();
        bool continued = false;
        int64_t fullLength = -1;
        if (resuming && http && http->statusCode() == 206) {
            auto [start, length] = contentRange(*http);
            if (start != r.resumeOffset) return fail(task, s, NSURLErrorBadServerResponse);
            fullLength = length;
            std::error_code ec;
            std::filesystem::resize_file(r.resumePath, static_cast<uintmax_t>(r.resumeOffset), ec);
            r.downloadFile = ec ? nullptr : std::fopen(r.resumePath.c_str(), "ab");
            if (r.downloadFile) {
                r.downloadPath = r.resumePath;
                continued = true;
            }
        }
        if (!continued) {
            if (resuming) {
                std::error_code ec;
                std::filesystem::remove(r.resumePath, ec);
            }
            r.downloadPath = tempDownloadPath();
            r.downloadFile = r.downloadPath.empty() ? nullptr : std::fopen(r.downloadPath.c_str(), "wb");
        }
        r.resumePath.clear();
        if (!resuming) return;
        int64_t offset = continued ? r.resumeOffset : 0;
        int64_t rest = task->countOfBytesExpectedToReceive();
        int64_t total = rest >= 0                     ? offset + rest
                        : continued && fullLength > 0 ? fullLength
                                                      : NSURLSessionTransferSizeUnknown;
        task->setCountOfBytesReceived(offset);
        task->setCountOfBytesExpectedToReceive(total);
        auto d = s->delegateForCallbacks();
        if (auto* dl = dynamic_cast<NSURLSessionDownloadDelegate*>(d.get()); dl && !r.downloadCompletion)
            dl->URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(
                *s, static_cast<NSURLSessionDownloadTask&>(*task), offset, total);
    }

    // The rest of the load, and what already arrived, goes to a new download task.
    static TaskRef becomeDownload(const TaskRef& dataTask, const SessionRef& s) {
        auto& r = *dataTask->run_;
        auto download = s->downloadTaskTakingOver(*dataTask);
        r.kind = TaskKind::Download;
        r.became = download;
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(download->response());
        download->setCountOfBytesExpectedToReceive(dataTask->countOfBytesExpectedToReceive());
        auto d = s->delegateForCallbacks();
        if (auto* dd = dynamic_cast<NSURLSessionDataDelegate*>(d.get()))
            dd->URLSessionDataTaskDidBecomeDownloadTask(*s, static_cast<NSURLSessionDataTask&>(*dataTask), download);
        if (!r.finished) openDownloadFile(download, s, http.get());
        return download;
    }

    // Cancels keeping the partial file, and describes how to go on from it.
    static Value cancelForResume(const TaskRef& task, const SessionRef& s) {
        auto& r = *task->run_;
        Value data;
        auto http = r.attemptResponse;
        if (!r.finished && r.downloadFile && http && (http->statusCode() == 200 || http->statusCode() == 206)) {
            std::string etag = headerIn(http->headerList(), "ETag");
            std::string modified = headerIn(http->headerList(), "Last-Modified");
            if (!etag.empty() || !modified.empty()) {
                std::fflush(r.downloadFile);
                Value plist = Value::dictionary({
                    {Value::string(kResumeURL), Value::string(task->currentRequest()->URL().absoluteString())},
                    {Value::string(kResumeBytes), Value::integer(task->countOfBytesReceived())},
                    {Value::string(kResumeETag), Value::string(etag)},
                    {Value::string(kResumeLastModified), Value::string(modified)},
                    {Value::string(kResumeFile), Value::string(r.downloadPath)},
                });
                data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
                    plist, NSPropertyListBinaryFormat_v1_0);
                r.keepDownloadFile = data.isData();
            }
        }
        cancelOnQueue(task, s);
        return data;
    }

    static void applyDisposition(const TaskRef& dataTask, const SessionRef& s, int disposition) {
        auto& r = *dataTask->run_;
        if (r.finished || !r.awaitingDisposition) return;
        r.awaitingDisposition = false;
        if (disposition == NSURLSessionResponseCancel) return cancelOnQueue(dataTask, s);
        // Only a plain data task can become a download; an upload goes on as allowed.
        TaskRef task = dataTask;
        if (disposition == NSURLSessionResponseBecomeDownload && r.kind == TaskKind::Data) {
            task = becomeDownload(dataTask, s);
            if (r.finished) return;
        }
        auto pending = std::move(r.pending);
        r.pending.clear();
        for (auto& chunk : pending) {
            if (r.finished) return;
            deliverData(task, s, chunk);
        }
        if (r.completionPending) {
            r.completionPending = false;
            succeed(task, s);
        }
    }

    static void onData(const TaskRef& task, const SessionRef& s, const Value& chunk) {
        auto& r = *task->run_;
        if (r.finished || r.notModified) return;
        if (r.redirecting || r.authenticating) {
            r.heldBody.push_back(chunk);
            return;
        }
        dataArrived(task, s, chunk);
    }

    static void dataArrived(const TaskRef& task, const SessionRef& s, const Value& chunk) {
        auto& r = *task->run_;
        if (r.awaitingDisposition) {
            r.pending.push_back(chunk);
            return;
        }
        deliverData(task, s, chunk);
    }

    static void deliverData(const TaskRef& task, const SessionRef& s, const Value& chunk) {
        auto& r = *task->run_;
        const Bytes& bytes = chunk.bytes();
        int64_t total = task->countOfBytesReceived() + static_cast<int64_t>(bytes.size());
        task->setCountOfBytesReceived(total);
        auto d = s->delegateForCallbacks();
        if (r.kind == TaskKind::Download) {
            if (r.downloadFile && std::fwrite(bytes.data(), 1, bytes.size(), r.downloadFile) != bytes.size()) {
                if (r.engineId) URLEngine::shared().cancel(r.engineId);
                r.engineId = 0;
                return fail(task, s, NSURLErrorCannotWriteToFile);
            }
            if (auto* dl = dynamic_cast<NSURLSessionDownloadDelegate*>(d.get()); dl && !r.downloadCompletion)
                dl->URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(
                    *s, static_cast<NSURLSessionDownloadTask&>(*task), static_cast<int64_t>(bytes.size()), total,
                    task->countOfBytesExpectedToReceive());
            return;
        }
        if (r.keepData) r.accumulated.insert(r.accumulated.end(), bytes.begin(), bytes.end());
        if (r.dataCompletion) return;
        if (auto* dd = dynamic_cast<NSURLSessionDataDelegate*>(d.get()))
            dd->URLSessionDataTaskDidReceiveData(*s, static_cast<NSURLSessionDataTask&>(*task), chunk);
    }

    static void countReceived(const TaskRef& task, int64_t n) {
        if (task->run_->finished || n == 0) return;
        task->setCountOfBytesReceived(task->countOfBytesReceived() + n);
    }

    static void onSent(const TaskRef& task, const SessionRef& s, int64_t now, int64_t total, int64_t expected) {
        auto& r = *task->run_;
        if (r.finished) return;
        task->setCountOfBytesSent(total);
        auto d = s->delegateForCallbacks();
        if (auto* td = dynamic_cast<NSURLSessionTaskDelegate*>(d.get()))
            td->URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(
                *s, *task, now, total, expected >= 0 ? expected : NSURLSessionTransferSizeUnknown);
    }

    static void onComplete(const TaskRef& task, const SessionRef& s, const EngineResult& result) {
        auto& r = *task->run_;
        if (r.finished) return;
        r.engineId = 0;
        if (result.trustPending) return challenge(task, s, result);
        if (result.errorCode == NSURLErrorServerCertificateUntrusted) return failTrust(task, s, result.trust);
        if (result.errorCode) return fail(task, s, result.errorCode);
        if (r.authenticating) return basicChallenge(task, s, result);
        if (r.redirecting && !result.redirectURL.empty()) return redirect(task, s, result);
        if (r.redirecting) return refuseRedirect(task, s, result);
        transferDone(task, s, result);
    }

    static void transferDone(const TaskRef& task, const SessionRef& s, const EngineResult&) {
        auto& r = *task->run_;
        if (r.awaitingDisposition) {
            r.completionPending = true;
            return;
        }
        succeed(task, s);
    }

    // --- redirects ---

    static void redirect(const TaskRef& task, const SessionRef& s, const EngineResult& result) {
        auto& r = *task->run_;
        if (++r.redirects > kMaxRedirects) return fail(task, s, NSURLErrorHTTPTooManyRedirects);
        Value target = Value::url(result.redirectURL);
        // A server may send the client only to other web addresses, never to
        // its local files.
        std::string scheme = target.isURL() ? lowercase(NSURL::scheme(target).value_or("")) : "";
        if (scheme != "http" && scheme != "https") return refuseRedirect(task, s, result);
        auto next = task->currentRequest()->mutableCopy();
        // Credentials are for the server that asked for them, never for the
        // one it sends the client on to.
        if (originOf(target) != originOf(next->URL())) next->setValueForHTTPHeaderField(Value(), "Authorization");
        next->setURL(target);
        int status = r.attemptResponse->statusCode();
        bool toGet = status == 303 ? next->HTTPMethod() != "HEAD"
                                   : (status == 301 || status == 302) && next->HTTPMethod() == "POST";
        if (toGet) {
            next->setHTTPMethod("GET");
            next->setHTTPBody(Value());
            next->setHTTPBodyStream(nullptr);
            next->setValueForHTTPHeaderField(Value(), "Content-Type");
            next->setValueForHTTPHeaderField(Value(), "Content-Length");
            if (r.kind == TaskKind::Upload) {
                r.uploadData = Value();
                r.uploadStream.reset();
            }
        } else if (r.uploadStream) {
            r.uploadStream = r.uploadStream->copy();
        }
        auto d = s->delegateForCallbacks();
        auto* td = dynamic_cast<NSURLSessionTaskDelegate*>(d.get());
        std::shared_ptr<NSURLRequest> proposed = next;
        if (!td || !answers(d, kSelRedirect)) return applyRedirect(task, s, proposed, result);
        std::weak_ptr<NSURLSession> weak = s;
        td->URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
            *s, *task, r.attemptResponse, proposed, [task, weak, result](std::shared_ptr<NSURLRequest> chosen) {
                if (auto s2 = weak.lock())
                    s2->deliver([task, s2, chosen, result] { applyRedirect(task, s2, chosen, result); });
            });
    }

    static void applyRedirect(const TaskRef& task, const SessionRef& s, std::shared_ptr<NSURLRequest> chosen,
                              const EngineResult& result) {
        auto& r = *task->run_;
        if (r.finished) return;
        if (!chosen) return refuseRedirect(task, s, result);
        {
            std::lock_guard lock(task->mutex_);
            task->current_ = chosen->copy();
        }
        // A trust decision was for the old server; the new one is asked anew.
        r.approvedLeaf.clear();
        r.trustDefault = false;
        // The chosen request may lead anywhere (another scheme, a protocol, a file).
        begin(task, s);
    }

    // The 3xx (or the 401) becomes the final response, with the body it came with.
    static void refuseRedirect(const TaskRef& task, const SessionRef& s, const EngineResult& result) {
        auto& r = *task->run_;
        r.redirecting = false;
        r.authenticating = false;
        auto held = std::move(r.heldBody);
        r.heldBody.clear();
        auto resp = r.attemptResponse;
        headArrived(task, s, resp, resp);
        for (auto& chunk : held) dataArrived(task, s, chunk);
        transferDone(task, s, result);
    }

    // --- HTTP Basic ---

    // The realm of a 401's Basic challenge; nullopt when it names no Basic scheme.
    static std::optional<std::string> basicRealm(const NSHTTPURLResponse& resp) {
        Value field = resp.valueForHTTPHeaderField("WWW-Authenticate");
        std::string text = field.isString() ? lowercase(field.str()) : "";
        size_t at = text.find("basic");
        if (at == std::string::npos || (at > 0 && text[at - 1] != ' ' && text[at - 1] != ',')) return std::nullopt;
        if (at + 5 < text.size() && text[at + 5] != ' ' && text[at + 5] != ',') return std::nullopt;
        std::string original = field.str();
        size_t realm = text.find("realm=", at);
        if (realm == std::string::npos) return std::string();
        size_t begin = realm + 6;
        if (begin < original.size() && original[begin] == '"') {
            size_t end = original.find('"', begin + 1);
            return original.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
        }
        size_t end = original.find_first_of(", ", begin);
        return original.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }

    // Basic challenges go to a task-level delegate only; without one the 401 is the response.
    static bool asksTaskChallenges(const NSURLSession& s) {
        auto d = s.delegateForCallbacks();
        return dynamic_cast<NSURLSessionTaskDelegate*>(d.get()) && answers(d, kSelTaskChallenge);
    }

    static std::string originOf(const Value& url) {
        std::string scheme = lowercase(NSURL::scheme(url).value_or(""));
        int port = NSURL::port(url).value_or(scheme == "https" ? 443 : 80);
        return scheme + "://" + lowercase(NSURL::host(url).value_or("")) + ":" + std::to_string(port);
    }

    static void basicChallenge(const TaskRef& task, const SessionRef& s, const EngineResult& result) {
        auto& r = *task->run_;
        auto req = task->currentRequest();
        Value url = req->URL();
        std::string scheme = lowercase(NSURL::scheme(url).value_or(""));
        auto space = make<NSURLProtectionSpace>(
            NSURL::host(url).value_or(""), NSURL::port(url).value_or(scheme == "https" ? 443 : 80), scheme,
            NSURLAuthenticationMethodHTTPBasic, nullptr, basicRealm(*r.attemptResponse).value_or(""));
        auto ch = make<NSURLAuthenticationChallenge>(space, nullptr, r.basicFailures);
        std::weak_ptr<NSURLSession> weak = s;
        ChallengeCompletion done = [task, weak, result](int disposition, std::shared_ptr<NSURLCredential> credential) {
            if (auto s2 = weak.lock())
                s2->deliver([task, s2, disposition, credential, result] {
                    applyBasic(task, s2, disposition, credential, result);
                });
        };
        auto d = s->delegateForCallbacks();
        auto* td = dynamic_cast<NSURLSessionTaskDelegate*>(d.get());
        if (!td) return refuseRedirect(task, s, result);
        td->URLSessionTaskDidReceiveChallengeCompletionHandler(*s, *task, ch, done);
    }

    static void applyBasic(const TaskRef& task, const SessionRef& s, int disposition,
                           std::shared_ptr<NSURLCredential> credential, const EngineResult& result) {
        auto& r = *task->run_;
        if (r.finished || !r.authenticating) return;
        if (disposition == NSURLSessionAuthChallengeCancelAuthenticationChallenge)
            return fail(task, s, NSURLErrorUserCancelledAuthentication);
        if (disposition != NSURLSessionAuthChallengeUseCredential || !credential || credential->trust())
            return refuseRedirect(task, s, result);
        ++r.basicFailures;
        r.basicOrigin = originOf(task->currentRequest()->URL());
        r.basicAuthorization = "Basic " + Base64::encode(credential->user() + ":" + credential->password());
        launch(task, s);
    }

    // --- server trust ---

    static void challenge(const TaskRef& task, const SessionRef& s, const EngineResult& result) {
        auto req = task->currentRequest();
        Value url = req->URL();
        auto space = make<NSURLProtectionSpace>(NSURL::host(url).value_or(""), NSURL::port(url).value_or(443), "https",
                                                NSURLAuthenticationMethodServerTrust, result.trust);
        auto ch = make<NSURLAuthenticationChallenge>(space);
        task->run_->challengeTrust = result.trust;
        std::weak_ptr<NSURLSession> weak = s;
        ChallengeCompletion done = [task, weak](int disposition, std::shared_ptr<NSURLCredential> credential) {
            if (auto s2 = weak.lock())
                s2->deliver([task, s2, disposition, credential] { applyTrust(task, s2, disposition, credential); });
        };
        auto d = s->delegateForCallbacks();
        auto* td = dynamic_cast<NSURLSessionTaskDelegate*>(d.get());
        if (d && answers(d, kSelSessionChallenge)) d->URLSessionDidReceiveChallengeCompletionHandler(*s, ch, done);
        else if (td && answers(d, kSelTaskChallenge))
            td->URLSessionTaskDidReceiveChallengeCompletionHandler(*s, *task, ch, done);
        else applyTrust(task, s, NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
    }

    static void applyTrust(const TaskRef& task, const SessionRef& s, int disposition,
                           std::shared_ptr<NSURLCredential> credential) {
        auto& r = *task->run_;
        if (r.finished) return;
        switch (disposition) {
            case NSURLSessionAuthChallengeUseCredential:
                if (credential && credential->trust() && SecTrustGetCertificateCount(credential->trust()) > 0) {
                    r.approvedLeaf =
                        SecCertificateCopyData(SecTrustGetCertificateAtIndex(credential->trust(), 0)).bytes();
                } else {
                    r.trustDefault = true;
                }
                return launch(task, s);
            case NSURLSessionAuthChallengePerformDefaultHandling: r.trustDefault = true; return launch(task, s);
            case NSURLSessionAuthChallengeCancelAuthenticationChallenge: return fail(task, s, NSURLErrorCancelled);
            default: return failTrust(task, s, r.challengeTrust);
        }
    }

    static void failTrust(const TaskRef& task, const SessionRef& s, const SecTrustRef& trust) {
        auto req = task->currentRequest();
        finish(task, s, NSURLErrorServerCertificateUntrustedMake(req ? req->URL() : Value(), trust));
    }

    // --- the end ---

    // The body as one immutable value, made once (a large body is not copied
    // for the cache and again for the completion handler).
    static Value sealedBody(SessionTaskState& r) {
        if (!r.body.isData()) r.body = Value::data(std::move(r.accumulated));
        return r.body;
    }

    static void succeed(const TaskRef& task, const SessionRef& s) {
        auto& r = *task->run_;
        if (r.kind == TaskKind::Download) return finishDownload(task, s);
        auto cache = s->configuration()->URLCache();
        auto req = task->currentRequest();
        auto http = r.attemptResponse;
        if (r.fromCache || !r.keepData || !cache || !http || !cacheableStatus(http->statusCode()) ||
            req->HTTPMethod() != "GET" || parseCacheControl(headerIn(req->headerList(), "Cache-Control")).noStore ||
            parseCacheControl(headerIn(http->headerList(), "Cache-Control")).noStore ||
            headerIn(http->headerList(), "Vary") == "*")
            return finish(task, s, Value());
        auto proposed = NSCachedURLResponse::cachedResponseWithResponseData(
            task->response(), sealedBody(r), NSURLCacheStorageAllowed,
            Value::dictionary({{Value::string(kReceivedAtKey), Value::real(PlatformClock::now())}}));
        auto d = s->delegateForCallbacks();
        auto* dd = dynamic_cast<NSURLSessionDataDelegate*>(d.get());
        auto store = [task, cache, req](std::shared_ptr<NSCachedURLResponse> chosen) {
            if (chosen) cache->storeCachedResponseForRequest(chosen, *req);
        };
        if (r.dataCompletion || !dd || !answers(d, kSelWillCache)) {
            store(proposed);
            return finish(task, s, Value());
        }
        std::weak_ptr<NSURLSession> weak = s;
        dd->URLSessionDataTaskWillCacheResponseCompletionHandler(
            *s, static_cast<NSURLSessionDataTask&>(*task), proposed,
            [task, weak, store](std::shared_ptr<NSCachedURLResponse> chosen) {
                if (auto s2 = weak.lock())
                    s2->deliver([task, s2, store, chosen] {
                        if (task->run_->finished) return;
                        store(chosen);
                        finish(task, s2, Value());
                    });
            });
    }

    static void finishDownload(const TaskRef& task, const SessionRef& s) {
        auto& r = *task->run_;
        if (r.downloadFile) std::fclose(r.downloadFile);
        r.downloadFile = nullptr;
        if (r.downloadPath.empty()) return fail(task, s, NSURLErrorCannotCreateFile);
        Value location = NSURL::fileURLWithPath(r.downloadPath);
        if (r.downloadCompletion) {
            finish(task, s, Value(), location);
        } else {
            auto d = s->delegateForCallbacks();
            if (auto* dl = dynamic_cast<NSURLSessionDownloadDelegate*>(d.get()))
                dl->URLSessionDownloadTaskDidFinishDownloadingToURL(*s, static_cast<NSURLSessionDownloadTask&>(*task),
                                                                    location);
            finish(task, s, Value());
        }
    }

    static void fail(const TaskRef& task, const SessionRef& s, int code) {
        auto req = task->currentRequest();
        finish(task, s, NSURLErrorMake(code, req ? req->URL() : Value()));
    }

    static void finish(const TaskRef& task, const SessionRef& s, const Value& error, const Value& location = {}) {
        auto& r = *task->run_;
        if (r.finished) return;
        r.finished = true;
        if (r.engineId) URLEngine::shared().cancel(r.engineId);
        r.engineId = 0;
        // A protocol always hears the end of its load.
        if (r.protocol) NSURLProtocol::stopLoadingProtocol(r.protocol);
        r.protocol.reset();
        {
            std::lock_guard lock(task->mutex_);
            task->error_ = error;
        }
        task->willChangeValueForKey("state");
        task->state_ = NSURLSessionTaskStateCompleted;
        task->didChangeValueForKey("state");

        auto d = s->delegateForCallbacks();
        auto* td = dynamic_cast<NSURLSessionTaskDelegate*>(d.get());
        if (td) {
            auto metrics = make<NSURLSessionTaskMetrics>(r.startWall ? r.startWall : PlatformClock::now(),
                                                         PlatformClock::now(), r.redirects);
            td->URLSessionTaskDidFinishCollectingMetrics(*s, *task, metrics);
        }
        if (r.dataCompletion) {
            Value data = error.isNil() ? sealedBody(r) : Value();
            r.dataCompletion(data, task->response(), error);
        } else if (r.downloadCompletion) {
            r.downloadCompletion(location, task->response(), error);
        } else if (td) {
            td->URLSessionTaskDidCompleteWithError(*s, *task, error);
        }
        if (r.downloadFile) std::fclose(r.downloadFile);
        r.downloadFile = nullptr;
        if (!r.downloadPath.empty() && !r.keepDownloadFile) {
            std::error_code ec;
            std::filesystem::remove(r.downloadPath, ec);
        }
        r.dataCompletion = nullptr;
        r.downloadCompletion = nullptr;
        r.pending.clear();
        r.heldBody.clear();
        r.accumulated.clear();
        r.body = Value();
        s->taskFinished(*task);
    }
};

// --- tasks ------------------------------------------------------------------

NSURLSessionTask::NSURLSessionTask() : run_(std::make_shared<SessionTaskState>()) {}

NSURLSessionTask::~NSURLSessionTask() = default;

Value NSURLSessionTask::taskDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void NSURLSessionTask::setTaskDescription(const Value& text) {
    willChangeValueForKey("taskDescription");
    {
        std::lock_guard lock(mutex_);
        description_ = text.copy();
    }
    didChangeValueForKey("taskDescription");
}

std::shared_ptr<NSURLRequest> NSURLSessionTask::originalRequest() const {
    std::lock_guard lock(mutex_);
    return original_;
}

std::shared_ptr<NSURLRequest> NSURLSessionTask::currentRequest() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::shared_ptr<NSURLResponse> NSURLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

Value NSURLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

HookPoint<void(NSURLSessionTask&)>& NSURLSessionTask::resumeHook() {
    static HookPoint<void(NSURLSessionTask&)> hook("resume", [](NSURLSessionTask& t) { t.resumeBase(); });
    return hook;
}

HookPoint<void(NSURLSessionTask&)>& NSURLSessionTask::suspendHook() {
    static HookPoint<void(NSURLSessionTask&)> hook("suspend", [](NSURLSessionTask& t) { t.suspendBase(); });
    return hook;
}

void NSURLSessionTask::resume() { resumeHook()(*this); }
void NSURLSessionTask::suspend() { suspendHook()(*this); }

void NSURLSessionTask::resumeBase() {
    int64_t expected = NSURLSessionTaskStateSuspended;
    auto session = run_->session.lock();
    if (!session) return;
    willChangeValueForKey("state");
    bool changed = state_.compare_exchange_strong(expected, NSURLSessionTaskStateRunning);
    didChangeValueForKey("state");
    if (!changed) return;
    auto self = std::static_pointer_cast<NSURLSessionTask>(shared_from_this());
    // Starting a plain transfer calls no delegate code, so it is done here when
    // the session is idle: one thread wake-up less per request.
    if (session->enterInline()) {
        if (SessionTaskState::startsPlainly(self, session)) {
            run_->launchingInline = true;
            SessionTaskState::resumeOnQueue(self, session);
            run_->launchingInline = false;
        } else {
            session->deliver([self, session] { SessionTaskState::resumeOnQueue(self, session); });
        }
        session->leaveInline();
        return;
    }
    session->deliver([self, session] { SessionTaskState::resumeOnQueue(self, session); });
}

void NSURLSessionTask::suspendBase() {
    int64_t expected = NSURLSessionTaskStateRunning;
    auto session = run_->session.lock();
    if (!session) return;
    willChangeValueForKey("state");
    bool changed = state_.compare_exchange_strong(expected, NSURLSessionTaskStateSuspended);
    didChangeValueForKey("state");
    if (!changed) return;
    auto self = std::static_pointer_cast<NSURLSessionTask>(shared_from_this());
    session->deliver([self] { SessionTaskState::suspendOnQueue(self); });
}

void NSURLSessionTask::cancel() {
    auto session = run_->session.lock();
    int64_t s = state_.load();
    if (!session || s == NSURLSessionTaskStateCompleted || s == NSURLSessionTaskStateCanceling) return;
    willChangeValueForKey("state");
    state_ = NSURLSessionTaskStateCanceling;
    didChangeValueForKey("state");
    auto self = std::static_pointer_cast<NSURLSessionTask>(shared_from_this());
    session->deliver([self, session] { SessionTaskState::cancelOnQueue(self, session); });
}

void NSURLSessionDownloadTask::cancelByProducingResumeData(std::function<void(const Value&)> completion) {
    auto session = run_->session.lock();
    if (!session) return;
    if (state_.load() != NSURLSessionTaskStateCompleted && state_.load() != NSURLSessionTaskStateCanceling) {
        willChangeValueForKey("state");
        state_ = NSURLSessionTaskStateCanceling;
        didChangeValueForKey("state");
    }
    auto self = std::static_pointer_cast<NSURLSessionTask>(shared_from_this());
    session->deliver([self, session, completion] {
        Value data = SessionTaskState::cancelForResume(self, session);
        if (completion) completion(data);
    });
}

// --- the session ------------------------------------------------------------

namespace {

// Resume data may come from anywhere: only a partial file of our own, in the
// temporary folder and as long as claimed, is ever appended to.
bool isOurPartialFile(const std::string& path, int64_t offset) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(path);
    if (path.empty() || p.parent_path() != fs::temp_directory_path(ec) ||
        p.filename().string().rfind(kDownloadPrefix, 0) != 0)
        return false;
    auto status = fs::symlink_status(p, ec);
    if (ec || !fs::is_regular_file(status)) return false;
    auto size = fs::file_size(p, ec);
    return !ec && static_cast<int64_t>(size) >= offset;
}
std::atomic<uint64_t> gNextPoolKey{1};
}  // namespace

NSURLSession::NSURLSession() : poolKey_(gNextPoolKey++) {}

NSURLSession::~NSURLSession() { URLEngine::shared().releasePool(poolKey_); }

std::shared_ptr<NSURLSession> NSURLSession::sharedSession() {
    // Kept for the life of the process (never invalidated, never destroyed).
    static auto* shared = new std::shared_ptr<NSURLSession>([] {
        auto s = sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration());
        s->usesRegisteredProtocols_ = true;
        return s;
    }());
    return *shared;
}

std::shared_ptr<NSURLSession> NSURLSession::sessionWithConfiguration(
    std::shared_ptr<NSURLSessionConfiguration> config) {
    return sessionWithConfigurationDelegateDelegateQueue(std::move(config), nullptr, nullptr);
}

std::shared_ptr<NSURLSession> NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
    std::shared_ptr<NSURLSessionConfiguration> config, std::shared_ptr<NSURLSessionDelegate> delegate,
    std::shared_ptr<NSOperationQueue> queue) {
    auto s = make<NSURLSession>();
    // The session works on its own copy: later changes to the caller's do not apply.
    s->config_ = config ? config->copy() : NSURLSessionConfiguration::defaultSessionConfiguration();
    s->delegate_ = std::move(delegate);
    s->operationQueue_ = std::move(queue);
    if (!s->operationQueue_)
        s->dispatchQueue_ = dispatch_queue_create("NSURLSession.delegateQueue", DISPATCH_QUEUE_SERIAL);
    return s;
}

std::shared_ptr<NSURLSession> NSURLSession::sessionWithConfigurationDelegateDispatchQueue(
    std::shared_ptr<NSURLSessionConfiguration> config, std::shared_ptr<NSURLSessionDelegate> delegate,
    dispatch_queue_t queue) {
    auto s = sessionWithConfigurationDelegateDelegateQueue(std::move(config), std::move(delegate), nullptr);
    if (queue) s->dispatchQueue_ = std::move(queue);
    return s;
}

std::shared_ptr<NSURLSessionDelegate> NSURLSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::shared_ptr<NSURLSessionDelegate> NSURLSession::delegateForCallbacks() const { return delegate(); }

Value NSURLSession::sessionDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void NSURLSession::setSessionDescription(const Value& text) {
    std::lock_guard lock(mutex_);
    description_ = text.copy();
}

void NSURLSession::deliver(std::function<void()> block) {
    bool schedule;
    {
        std::lock_guard lock(deliveryMutex_);
        deliveries_.push_back(std::move(block));
        schedule = !draining_;
        draining_ = true;
    }
    if (!schedule) return;
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    auto kick = [self] { self->post([self] { self->drain(); }); };
    // From the engine: the rest of its pass joins this drain.
    if (!URLEngine::deferToEndOfPass(kick)) kick();
}

bool NSURLSession::enterInline() {
    std::lock_guard lock(deliveryMutex_);
    if (draining_) return false;
    draining_ = true;
    return true;
}

void NSURLSession::leaveInline() {
    {
        std::lock_guard lock(deliveryMutex_);
        if (deliveries_.empty()) {
            draining_ = false;
            return;
        }
    }
    // Reports queued meanwhile go on as a normal drain.
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    post([self] { self->drain(); });
}

void NSURLSession::post(std::function<void()> block) {
    if (operationQueue_) operationQueue_->addOperationWithBlock(std::move(block));
    else dispatch_async(dispatchQueue_, std::move(block));
}

void NSURLSession::drain() {
    // A bounded batch, then the queue gets a turn for other work.
    for (int i = 0; i < 64; ++i) {
        std::function<void()> block;
        {
            std::lock_guard lock(deliveryMutex_);
            if (deliveries_.empty()) {
                draining_ = false;
                return;
            }
            block = std::move(deliveries_.front());
            deliveries_.pop_front();
        }
        block();
    }
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    post([self] { self->drain(); });
}

template <class T>
std::shared_ptr<T> NSURLSession::makeTask(std::shared_ptr<NSURLRequest> request) {
    if (!request) return nullptr;
    std::lock_guard lock(mutex_);
    if (invalidated_) return nullptr;
    auto task = make<T>();
    task->identifier_ = ++nextIdentifier_;
    task->original_ = request->copy();
    task->current_ = task->original_;
    task->run_->session = std::static_pointer_cast<NSURLSession>(shared_from_this());
    tasks_[task->identifier_] = task;
    return task;
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithRequest(std::shared_ptr<NSURLRequest> request) {
    return makeTask<NSURLSessionDataTask>(std::move(request));
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithURL(const Value& url) {
    return dataTaskWithRequest(NSURLRequest::requestWithURL(url));
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithRequestCompletionHandler(
    std::shared_ptr<NSURLRequest> request, DataCompletion completion) {
    auto task = dataTaskWithRequest(std::move(request));
    if (task) task->run_->dataCompletion = std::move(completion);
    return task;
}

std::shared_ptr<NSURLSessionUploadTask> NSURLSession::uploadTaskWithRequestFromData(
    std::shared_ptr<NSURLRequest> request, const Value& data) {
    auto task = makeTask<NSURLSessionUploadTask>(std::move(request));
    if (!task) return nullptr;
    task->run_->kind = TaskKind::Upload;
    task->run_->uploadData = data.isData() ? data.copy() : Value::data({});
    return task;
}

std::shared_ptr<NSURLSessionUploadTask> NSURLSession::uploadTaskWithRequestFromDataCompletionHandler(
    std::shared_ptr<NSURLRequest> request, const Value& data, DataCompletion completion) {
    auto task = uploadTaskWithRequestFromData(std::move(request), data);
    if (task) task->run_->dataCompletion = std::move(completion);
    return task;
}

std::shared_ptr<NSURLSessionUploadTask> NSURLSession::uploadTaskWithRequestFromFile(
    std::shared_ptr<NSURLRequest> request, const Value& fileURL) {
    auto task = makeTask<NSURLSessionUploadTask>(std::move(request));
    if (!task) return nullptr;
    task->run_->kind = TaskKind::Upload;
    if (fileURL.isURL() && NSURL::isFileURL(fileURL))
        task->run_->uploadStream = NSInputStream::inputStreamWithFileAtPath(NSURL::path(fileURL));
    else task->run_->failAtStart = NSURLErrorFileDoesNotExist;
    return task;
}

std::shared_ptr<NSURLSessionUploadTask> NSURLSession::uploadTaskWithStreamedRequest(
    std::shared_ptr<NSURLRequest> request) {
    auto stream = request ? request->HTTPBodyStream() : nullptr;
    auto task = makeTask<NSURLSessionUploadTask>(std::move(request));
    if (!task) return nullptr;
    task->run_->kind = TaskKind::Upload;
    task->run_->streamed = true;
    task->run_->uploadStream = stream;
    return task;
}

std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskWithRequest(std::shared_ptr<NSURLRequest> request) {
    auto task = makeTask<NSURLSessionDownloadTask>(std::move(request));
    if (task) task->run_->kind = TaskKind::Download;
    return task;
}

std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskWithURL(const Value& url) {
    return downloadTaskWithRequest(NSURLRequest::requestWithURL(url));
}

std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskWithRequestCompletionHandler(
    std::shared_ptr<NSURLRequest> request, DownloadCompletion completion) {
    auto task = downloadTaskWithRequest(std::move(request));
    if (task) task->run_->downloadCompletion = std::move(completion);
    return task;
}

std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskWithResumeData(const Value& resumeData) {
    if (!resumeData.isData()) return nullptr;
    Value plist = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(resumeData);
    auto text = [&](const char* key) {
        Value v = plist.isDictionary() ? plist[key] : Value();
        return v.isString() ? v.str() : std::string();
    };
    Value url = Value::url(text(kResumeURL));
    std::string scheme = url.isURL() ? lowercase(NSURL::scheme(url).value_or("")) : "";
    if (scheme != "http" && scheme != "https") {
        auto task = downloadTaskWithRequest(make<NSURLRequest>());
        if (task) task->run_->failAtStart = NSURLErrorCannotDecodeContentData;
        return task;
    }
    auto task = downloadTaskWithRequest(NSURLRequest::requestWithURL(url));
    if (!task) return nullptr;
    Value bytes = plist[kResumeBytes];
    int64_t offset = bytes.isNumber() ? bytes.integerValue() : 0;
    std::string validator = !text(kResumeETag).empty() ? text(kResumeETag) : text(kResumeLastModified);
    std::string path = text(kResumeFile);
    auto& r = *task->run_;
    // Anything doubtful means a full download; a partial file of ours is
    // taken over (and removed when the server starts afresh).
    if (isOurPartialFile(path, 0)) r.resumePath = path;
    if (offset > 0 && !validator.empty() && validator.find_first_of("\r\n") == std::string::npos &&
        isOurPartialFile(path, offset)) {
        r.resumeOffset = offset;
        r.resumeValidator = validator;
    }
    return task;
}

void NSURLSession::getTasksWithCompletionHandler(
    std::function<void(std::vector<std::shared_ptr<NSURLSessionDataTask>>,
                       std::vector<std::shared_ptr<NSURLSessionUploadTask>>,
                       std::vector<std::shared_ptr<NSURLSessionDownloadTask>>)>
        completion) {
    if (!completion) return;
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    deliver([self, completion] {
        std::vector<std::shared_ptr<NSURLSessionDataTask>> data;
        std::vector<std::shared_ptr<NSURLSessionUploadTask>> uploads;
        std::vector<std::shared_ptr<NSURLSessionDownloadTask>> downloads;
        {
            std::lock_guard lock(self->mutex_);
            for (auto& [id, t] : self->tasks_) {
                if (auto u = std::dynamic_pointer_cast<NSURLSessionUploadTask>(t)) uploads.push_back(u);
                else if (auto d = std::dynamic_pointer_cast<NSURLSessionDataTask>(t)) data.push_back(d);
                else if (auto dl = std::dynamic_pointer_cast<NSURLSessionDownloadTask>(t)) downloads.push_back(dl);
            }
        }
        completion(data, uploads, downloads);
    });
}

void NSURLSession::getAllTasksWithCompletionHandler(
    std::function<void(std::vector<std::shared_ptr<NSURLSessionTask>>)> completion) {
    if (!completion) return;
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    deliver([self, completion] {
        std::vector<std::shared_ptr<NSURLSessionTask>> all;
        {
            std::lock_guard lock(self->mutex_);
            for (auto& [id, t] : self->tasks_) all.push_back(t);
        }
        completion(all);
    });
}

void NSURLSession::taskFinished(NSURLSessionTask& task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.erase(task.taskIdentifier());
    }
    checkInvalidated();
}

std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskTakingOver(NSURLSessionTask& from) {
    auto task = make<NSURLSessionDownloadTask>();
    {
        std::scoped_lock lock(mutex_, from.mutex_);
        task->identifier_ = ++nextIdentifier_;
        task->original_ = from.original_;
        task->current_ = from.current_;
        task->response_ = from.response_;
        task->description_ = from.description_;
        task->run_ = from.run_;
        task->state_ = from.state_.load();
        tasks_[task->identifier_] = task;
        tasks_.erase(from.identifier_);
    }
    from.willChangeValueForKey("state");
    from.state_ = NSURLSessionTaskStateCompleted;
    from.didChangeValueForKey("state");
    return task;
}

void NSURLSession::checkInvalidated() {
    std::shared_ptr<NSURLSessionDelegate> d;
    {
        std::lock_guard lock(mutex_);
        if (!invalidated_ || invalidNotified_ || !tasks_.empty()) return;
        invalidNotified_ = true;
        d = delegate_;
    }
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    deliver([self, d] {
        if (d) d->URLSessionDidBecomeInvalidWithError(*self, Value());
        std::lock_guard lock(self->mutex_);
        // Invalidation is where the session lets go of its delegate.
        self->delegate_.reset();
    });
}

void NSURLSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(mutex_);
        if (invalidated_) return;
        invalidated_ = true;
    }
    checkInvalidated();
}

void NSURLSession::invalidateAndCancel() {
    std::vector<std::shared_ptr<NSURLSessionTask>> running;
    {
        std::lock_guard lock(mutex_);
        if (invalidated_) return;
        invalidated_ = true;
        for (auto& [id, t] : tasks_) running.push_back(t);
    }
    for (auto& t : running) t->cancel();
    checkInvalidated();
}
