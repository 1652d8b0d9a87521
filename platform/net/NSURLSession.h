// NSURLSession: loads URL requests as tasks and reports to a delegate on the
// session's delegate queue.
//
// A session is made with a configuration (default or ephemeral; the time-out
// for requests, additional headers, a URL cache, the cache policy), an
// optional delegate, and a delegate queue (an NSOperationQueue; none gives a
// serial queue of the session's own). Every delegate callback and completion
// handler runs on that queue, one at a time, in this order for a task:
// challenge (new TLS connections only) -> redirect decisions -> body sent ->
// response (with a disposition) -> data -> will-cache -> metrics -> complete.
// Download tasks report written data, then finished-downloading (the file
// is removed once that callback returns), then complete; a resumed one first
// reports where it resumed. Download files live in the app's tmp folder
// (NSTemporaryDirectory, as it was when the session was made), readable and
// writable by the owner only (0600). A data task whose response disposition is
// "become download" reports didBecomeDownloadTask and the rest of the load
// goes to the new download task.
//
// GET data tasks under the default cache policy follow the HTTP caching
// rules against the configuration's URL cache (see NSURLCache.h): a fresh
// stored response answers without a request, a stale one is revalidated.
//
// Optional delegate methods: each is a virtual whose base body does what
// the platform does when the method is absent (calls the completion handler
// with the default answer, or does nothing). The session always calls them
// and never asks respondsToSelector, so an override is never missed, listed
// or not; a delegate that answers only sometimes calls the base body when
// it does not. A server-trust challenge goes to the task-level method (for
// a task delegate), whose base body hands it to the session-level one, whose
// base body performs default handling.
//
// The transport is the URL-loading engine thread (URLEngine.h) for HTTP and
// HTTPS, and the file itself for file: URLs; requests that one of the
// session's URL protocols accepts go through that protocol instead
// (NSURLProtocol.h). Time-outs follow the platform clock.
//
// A session keeps its delegate until it is invalidated
// (finishTasksAndInvalidate / invalidateAndCancel); after that it makes no
// tasks (the task-making calls give nullptr).
//
// Thread safety: task making, resume, suspend, cancel and invalidation may be
// called from any thread.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/NSHTTPCookie.h"
#include "platform/net/NSURLCache.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "platform/net/SecTrust.h"
#include "platform/runtime/HookPoint.h"
#include "platform/runtime/Object.h"

class NSOperationQueue;
class NSURLSession;
class NSURLSessionTask;
class NSURLSessionDataTask;
class NSURLSessionDownloadTask;
struct SessionTaskState;

inline constexpr int64_t NSURLSessionTransferSizeUnknown = -1;

enum NSURLSessionTaskState : int64_t {
    NSURLSessionTaskStateRunning = 0,
    NSURLSessionTaskStateSuspended = 1,
    NSURLSessionTaskStateCanceling = 2,
    NSURLSessionTaskStateCompleted = 3,
};

enum NSURLSessionAuthChallengeDisposition : int {
    NSURLSessionAuthChallengeUseCredential = 0,
    NSURLSessionAuthChallengePerformDefaultHandling = 1,
    NSURLSessionAuthChallengeCancelAuthenticationChallenge = 2,
    NSURLSessionAuthChallengeRejectProtectionSpace = 3,
};

enum NSURLSessionResponseDisposition : int {
    NSURLSessionResponseCancel = 0,
    NSURLSessionResponseAllow = 1,
    NSURLSessionResponseBecomeDownload = 2,
};

inline constexpr const char* NSURLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";
inline constexpr const char* NSURLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
inline constexpr const char* NSURLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";

// --- challenges -------------------------------------------------------------

class NSURLProtectionSpace : public NSObject {
    RT_CLASS_DECLARED(NSURLProtectionSpace, NSObject)
    std::string host() const { return host_; }
    int port() const { return port_; }
    std::string protocol() const { return protocol_; }
    std::string authenticationMethod() const { return method_; }
    SecTrustRef serverTrust() const { return trust_; }
    // The realm a server named in its challenge ("" for server trust).
    std::string realm() const { return realm_; }

    NSURLProtectionSpace() = default;
    NSURLProtectionSpace(std::string host, int port, std::string protocol, std::string method, SecTrustRef trust,
                         std::string realm = "")
        : host_(std::move(host)),
          port_(port),
          protocol_(std::move(protocol)),
          method_(std::move(method)),
          trust_(std::move(trust)),
          realm_(std::move(realm)) {}

private:
    std::string host_;
    int port_ = 0;
    std::string protocol_;
    std::string method_;
    SecTrustRef trust_;
    std::string realm_;
};

class NSURLCredential : public NSObject {
    RT_CLASS_DECLARED(NSURLCredential, NSObject)
    static std::shared_ptr<NSURLCredential> credentialForTrust(SecTrustRef trust);
    static std::shared_ptr<NSURLCredential> credentialWithUserPassword(std::string user, std::string password);
    SecTrustRef trust() const { return trust_; }
    std::string user() const { return user_; }
    std::string password() const { return password_; }
    NSURLCredential() = default;

private:
    SecTrustRef trust_;
    std::string user_, password_;
};

using ChallengeCompletion = std::function<void(int disposition, std::shared_ptr<NSURLCredential> credential)>;
class NSURLAuthenticationChallenge;

// The answering side of a challenge for the older connection class: each
// call answers once (later calls are ignored). Any thread.
class NSURLAuthenticationChallengeSender {
public:
    explicit NSURLAuthenticationChallengeSender(ChallengeCompletion completion);
    void useCredentialForAuthenticationChallenge(std::shared_ptr<NSURLCredential> credential,
                                                 const NSURLAuthenticationChallenge& challenge);
    void continueWithoutCredentialForAuthenticationChallenge(const NSURLAuthenticationChallenge& challenge);
    void cancelAuthenticationChallenge(const NSURLAuthenticationChallenge& challenge);
    void performDefaultHandlingForAuthenticationChallenge(const NSURLAuthenticationChallenge& challenge);
    void rejectProtectionSpaceAndContinueWithChallenge(const NSURLAuthenticationChallenge& challenge);

private:
    void answer(int disposition, std::shared_ptr<NSURLCredential> credential);
    std::mutex mutex_;
    ChallengeCompletion completion_;
};

// A challenge put to a delegate: a server trust to judge (once per
// connection), or an HTTP Basic challenge (a 401 whose WWW-Authenticate names
// Basic), asked of a task-level delegate only. For Basic, a user credential
// (useCredential) sends the request again with it to that host and port only;
// default handling, continuing without a credential or rejecting delivers the
// 401 as the response; cancelling fails the load with -1012.
// previousFailureCount counts the credentials this load already sent to the
// protection space that the server refused.
class NSURLAuthenticationChallenge : public NSObject {
    RT_CLASS_DECLARED(NSURLAuthenticationChallenge, NSObject)
    std::shared_ptr<NSURLProtectionSpace> protectionSpace() const { return space_; }
    int64_t previousFailureCount() const { return previousFailureCount_; }
    // Set for challenges of the older connection class.
    std::shared_ptr<NSURLAuthenticationChallengeSender> sender() const { return sender_; }
    NSURLAuthenticationChallenge() = default;
    explicit NSURLAuthenticationChallenge(std::shared_ptr<NSURLProtectionSpace> space,
                                          std::shared_ptr<NSURLAuthenticationChallengeSender> sender = nullptr,
                                          int64_t previousFailureCount = 0)
        : space_(std::move(space)), sender_(std::move(sender)), previousFailureCount_(previousFailureCount) {}

private:
    std::shared_ptr<NSURLProtectionSpace> space_;
    std::shared_ptr<NSURLAuthenticationChallengeSender> sender_;
    int64_t previousFailureCount_ = 0;
};

// A server trust held as an object value: a certificate error (-1202) carries
// the peer's trust so in its user info under
// NSURLErrorFailingURLPeerTrustErrorKey. Immutable; any thread.
class SecTrustObject : public NSObject {
    RT_CLASS_DECLARED(SecTrustObject, NSObject)
    // nil for a null trust.
    static Value valueWithTrust(SecTrustRef trust);
    // The trust a value holds; null when it holds none.
    static SecTrustRef trustFromValue(const Value& value);
    SecTrustRef trust() const { return trust_; }
    SecTrustObject() = default;

private:
    SecTrustRef trust_;
};

// The certificate error for `url` (-1202): the platform's description naming
// the host, the failing URL and, when known, the peer's trust.
Value NSURLErrorServerCertificateUntrustedMake(const Value& url, const SecTrustRef& trust);

// --- metrics ----------------------------------------------------------------

class NSURLSessionTaskMetrics : public NSObject {
    RT_CLASS_DECLARED(NSURLSessionTaskMetrics, NSObject)
    double taskIntervalStart() const { return start_; }  // wall seconds
    double taskIntervalDuration() const { return end_ - start_; }
    int64_t redirectCount() const { return redirects_; }
    NSURLSessionTaskMetrics() = default;
    NSURLSessionTaskMetrics(double start, double end, int64_t redirects)
        : start_(start), end_(end), redirects_(redirects) {}

private:
    double start_ = 0, end_ = 0;
    int64_t redirects_ = 0;
};

// --- configuration ----------------------------------------------------------

class NSURLSessionConfiguration : public NSObject {
    RT_CLASS_DECLARED(NSURLSessionConfiguration, NSObject)

    // Uses the shared URL cache.
    static std::shared_ptr<NSURLSessionConfiguration> defaultSessionConfiguration();
    // A private in-memory cache; nothing shared with other sessions.
    static std::shared_ptr<NSURLSessionConfiguration> ephemeralSessionConfiguration();

    std::string identifier() const { return identifier_; }
    double timeoutIntervalForRequest() const { return timeoutForRequest_; }
    void setTimeoutIntervalForRequest(double s) { timeoutForRequest_ = s; }
    double timeoutIntervalForResource() const { return timeoutForResource_; }
    void setTimeoutIntervalForResource(double s) { timeoutForResource_ = s; }
    Value HTTPAdditionalHeaders() const { return additionalHeaders_; }
    void setHTTPAdditionalHeaders(const Value& headers) {
        additionalHeaders_ = headers.isDictionary() ? headers.copy() : Value();
    }
    std::shared_ptr<NSURLCache> URLCache() const { return cache_; }
    void setURLCache(std::shared_ptr<NSURLCache> cache) { cache_ = std::move(cache); }
    int requestCachePolicy() const { return cachePolicy_; }
    void setRequestCachePolicy(int p) { cachePolicy_ = (p >= 0 && p <= 3) ? p : 0; }
    bool allowsCellularAccess() const { return cellular_; }
    void setAllowsCellularAccess(bool b) { cellular_ = b; }
    long HTTPMaximumConnectionsPerHost() const { return maxPerHost_; }
    void setHTTPMaximumConnectionsPerHost(long n) { maxPerHost_ = n; }
    bool HTTPShouldSetCookies() const { return setCookies_; }
    void setHTTPShouldSetCookies(bool b) { setCookies_ = b; }
    // Kept for callers that set it; the transport never pipelines.
    bool HTTPShouldUsePipelining() const { return pipelining_; }
    void setHTTPShouldUsePipelining(bool b) { pipelining_ = b; }
    // The shared jar for the default configuration, a private one for the
    // ephemeral; nil keeps no cookies.
    std::shared_ptr<NSHTTPCookieStorage> HTTPCookieStorage() const { return cookies_; }
    void setHTTPCookieStorage(std::shared_ptr<NSHTTPCookieStorage> storage) { cookies_ = std::move(storage); }
    // URL protocols this session's tasks go through, asked in this order
    // (empty by default; the shared session uses the registered classes).
    const std::vector<NSURLProtocolClass>& protocolClasses() const { return protocolClasses_; }
    void setProtocolClasses(std::vector<NSURLProtocolClass> classes) { protocolClasses_ = std::move(classes); }

    std::shared_ptr<NSURLSessionConfiguration> copy() const;
    NSURLSessionConfiguration() = default;

private:
    std::string identifier_;
    double timeoutForRequest_ = 60;
    double timeoutForResource_ = 604800;
    Value additionalHeaders_;
    std::shared_ptr<NSURLCache> cache_;
    int cachePolicy_ = NSURLRequestUseProtocolCachePolicy;
    bool cellular_ = true;
    long maxPerHost_ = 6;
    bool setCookies_ = true;
    bool pipelining_ = false;
    std::vector<NSURLProtocolClass> protocolClasses_;
    std::shared_ptr<NSHTTPCookieStorage> cookies_;
};

// --- delegate protocols -----------------------------------------------------
// Every method is optional: its base body is the platform's behaviour when
// the method is absent. The void callbacks do nothing; those with a
// completion handler call it with the default answer, named beside each.

class NSURLSessionDelegate {
public:
    virtual ~NSURLSessionDelegate() = default;
    virtual void URLSessionDidBecomeInvalidWithError(NSURLSession& session, const Value& error);
    // Base: performs default handling.
    virtual void URLSessionDidReceiveChallengeCompletionHandler(NSURLSession& session,
                                                                std::shared_ptr<NSURLAuthenticationChallenge> challenge,
                                                                ChallengeCompletion completion);
    virtual void URLSessionDidFinishEventsForBackgroundURLSession(NSURLSession& session);
};

class NSURLSessionTaskDelegate : public virtual NSURLSessionDelegate {
public:
    // Base: follows the redirect (the proposed request); nil refuses it.
    virtual void URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
        NSURLSession& session, NSURLSessionTask& task, std::shared_ptr<NSHTTPURLResponse> response,
        std::shared_ptr<NSURLRequest> request, std::function<void(std::shared_ptr<NSURLRequest>)> completion);
    // Base: hands the challenge to the session-level method above.
    virtual void URLSessionTaskDidReceiveChallengeCompletionHandler(
        NSURLSession& session, NSURLSessionTask& task, std::shared_ptr<NSURLAuthenticationChallenge> challenge,
        ChallengeCompletion completion);
    // Asked when a body stream must be (re)sent: a streamed upload whose
    // request has none, and a redirect that sends the body again (307, 308).
    // Base: a copy of the original request's body stream (nil without one).
    virtual void URLSessionTaskNeedNewBodyStream(NSURLSession& session, NSURLSessionTask& task,
                                                 std::function<void(std::shared_ptr<NSInputStream>)> completion);
    virtual void URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(NSURLSession& session,
                                                                                     NSURLSessionTask& task,
                                                                                     int64_t bytesSent,
                                                                                     int64_t totalBytesSent,
                                                                                     int64_t totalBytesExpectedToSend);
    virtual void URLSessionTaskDidCompleteWithError(NSURLSession& session, NSURLSessionTask& task, const Value& error);
    virtual void URLSessionTaskDidFinishCollectingMetrics(NSURLSession& session, NSURLSessionTask& task,
                                                          std::shared_ptr<NSURLSessionTaskMetrics> metrics);
};

class NSURLSessionDataDelegate : public virtual NSURLSessionTaskDelegate {
public:
    // Not asked for tasks with a completion handler. Base: allow. Data that
    // arrives before the answer waits for it, in order.
    virtual void URLSessionDataTaskDidReceiveResponseCompletionHandler(NSURLSession& session,
                                                                       NSURLSessionDataTask& task,
                                                                       std::shared_ptr<NSURLResponse> response,
                                                                       std::function<void(int disposition)> completion);
    virtual void URLSessionDataTaskDidReceiveData(NSURLSession& session, NSURLSessionDataTask& task, const Value& data);
    // After the disposition NSURLSessionResponseBecomeDownload: the load goes
    // on as `downloadTask` (a new task of the session, with the download
    // callbacks); the data task is completed and hears nothing more.
    virtual void URLSessionDataTaskDidBecomeDownloadTask(NSURLSession& session, NSURLSessionDataTask& task,
                                                         std::shared_ptr<NSURLSessionDownloadTask> downloadTask);
    // Not asked for tasks with a completion handler. Base: store the proposed
    // response; nil stores nothing.
    virtual void URLSessionDataTaskWillCacheResponseCompletionHandler(
        NSURLSession& session, NSURLSessionDataTask& task, std::shared_ptr<NSCachedURLResponse> proposed,
        std::function<void(std::shared_ptr<NSCachedURLResponse>)> completion);
};

class NSURLSessionDownloadDelegate : public virtual NSURLSessionTaskDelegate {
public:
    // Required: move or read the file before returning; it is removed afterwards.
    virtual void URLSessionDownloadTaskDidFinishDownloadingToURL(NSURLSession& session, NSURLSessionDownloadTask& task,
                                                                 const Value& location);
    virtual void URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(
        NSURLSession& session, NSURLSessionDownloadTask& task, int64_t bytesWritten, int64_t totalBytesWritten,
        int64_t totalBytesExpectedToWrite);
    virtual void URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(NSURLSession& session,
                                                                           NSURLSessionDownloadTask& task,
                                                                           int64_t fileOffset,
                                                                           int64_t expectedTotalBytes);
};

// --- tasks ------------------------------------------------------------------

class NSURLSessionTask : public NSObject {
    RT_CLASS_DECLARED(NSURLSessionTask, NSObject)
    RT_PROPERTY_READONLY(int64_t, countOfBytesReceived, setCountOfBytesReceived)
    RT_PROPERTY_READONLY(int64_t, countOfBytesSent, setCountOfBytesSent)
    RT_PROPERTY_READONLY(int64_t, countOfBytesExpectedToSend, setCountOfBytesExpectedToSend)
    RT_PROPERTY_READONLY(int64_t, countOfBytesExpectedToReceive, setCountOfBytesExpectedToReceive)

public:
    uint64_t taskIdentifier() const { return identifier_; }
    Value taskDescription() const;
    void setTaskDescription(const Value& text);
    std::shared_ptr<NSURLRequest> originalRequest() const;
    std::shared_ptr<NSURLRequest> currentRequest() const;
    std::shared_ptr<NSURLResponse> response() const;
    Value error() const;
    int64_t state() const { return state_.load(); }
    double priority() const { return priority_; }
    void setPriority(double p) { priority_ = p; }

    // Through the hook points below; the base operations start or continue
    // the load (resume) and pause its traffic (suspend).
    void resume();
    void suspend();
    // Ends the task with NSURLErrorCancelled unless it already completed.
    // The transfer stops at once, and body data still queued for the
    // delegate is dropped, so the end comes promptly.
    void cancel();

    // Body bytes waiting for a delegate (not a completion handler) are
    // bounded: while this many wait, the transfer pauses until the delegate
    // queue catches up.
    static constexpr int64_t kQueuedBodyLimit = 1 << 20;
    // For tests and diagnostics: the body bytes waiting for the delegate
    // queue now, and the most that ever waited at once (at most
    // kQueuedBodyLimit plus one read of the transport).
    int64_t queuedBodyBytes() const;
    int64_t peakQueuedBodyBytes() const;
    // For tests and diagnostics: the body bytes kept so far for a completion
    // handler or the URL cache (a body kept for the cache alone is let go
    // once it is larger than the cache keeps an entry).
    int64_t keptBodyBytes() const;

    // The hook points for resume and suspend (the HTTP client library chains
    // its notifications here). Shared by every task class.
    static HookPoint<void(NSURLSessionTask&)>& resumeHook();
    static HookPoint<void(NSURLSessionTask&)>& suspendHook();

    NSURLSessionTask();
    ~NSURLSessionTask() override;

private:
    friend class NSURLSession;
    friend class NSURLSessionDownloadTask;
    friend struct SessionTaskState;
    void resumeBase();
    void suspendBase();

    uint64_t identifier_ = 0;
    std::atomic<int64_t> state_{NSURLSessionTaskStateSuspended};
    double priority_ = 0.5;
    mutable std::mutex mutex_;  // guards the request/response/error/description fields
    Value description_;
    std::shared_ptr<NSURLRequest> original_;
    std::shared_ptr<NSURLRequest> current_;
    std::shared_ptr<NSURLResponse> response_;
    Value error_;
    std::shared_ptr<SessionTaskState> run_;  // the loading state, used on the delegate queue
};

class NSURLSessionDataTask : public NSURLSessionTask {
    RT_CLASS_DECLARED(NSURLSessionDataTask, NSURLSessionTask)
};

// For a delegate that hands a piece of `task`'s body to a receiver that may
// make it wait: runs `report` with a `proceed` for the receiver to call once
// it has taken the piece (before `report` returns, or later on any thread),
// and suspends the task from `report`'s return until then, so the transfer
// waits holding no thread. Called on the delegate queue.
void NSURLSessionTaskHoldUntilProceed(const std::shared_ptr<NSURLSessionTask>& task,
                                      const std::function<void(std::function<void()> proceed)>& report);

class NSURLSessionUploadTask : public NSURLSessionDataTask {
    RT_CLASS_DECLARED(NSURLSessionUploadTask, NSURLSessionDataTask)
};

class NSURLSessionDownloadTask : public NSURLSessionTask {
    RT_CLASS_DECLARED(NSURLSessionDownloadTask, NSURLSessionTask)
    // Cancels the task (it completes with NSURLErrorCancelled) keeping what
    // was written so far, and hands `completion`, on the delegate queue,
    // resume data for NSURLSession::downloadTaskWithResumeData: a property
    // list of our own (the URL, the bytes so far, the response's ETag or
    // Last-Modified, the partial file). The data is nil when the load cannot
    // be resumed (no response yet, no validator, already finished).
    void cancelByProducingResumeData(std::function<void(const Value& resumeData)> completion);
};

// --- the session ------------------------------------------------------------

class NSURLSession : public NSObject {
    RT_CLASS_DECLARED(NSURLSession, NSObject)

    using DataCompletion =
        std::function<void(const Value& data, std::shared_ptr<NSURLResponse> response, const Value& error)>;
    using DownloadCompletion =
        std::function<void(const Value& location, std::shared_ptr<NSURLResponse> response, const Value& error)>;

    // A session without delegate, on the default configuration.
    static std::shared_ptr<NSURLSession> sharedSession();
    static std::shared_ptr<NSURLSession> sessionWithConfiguration(std::shared_ptr<NSURLSessionConfiguration> config);
    // `queue` nil: a serial dispatch queue of the session's own.
    static std::shared_ptr<NSURLSession> sessionWithConfigurationDelegateDelegateQueue(
        std::shared_ptr<NSURLSessionConfiguration> config, std::shared_ptr<NSURLSessionDelegate> delegate,
        std::shared_ptr<NSOperationQueue> queue);
    // The same with a dispatch queue as the delegate queue (must be serial).
    static std::shared_ptr<NSURLSession> sessionWithConfigurationDelegateDispatchQueue(
        std::shared_ptr<NSURLSessionConfiguration> config, std::shared_ptr<NSURLSessionDelegate> delegate,
        dispatch_queue_t queue);

    std::shared_ptr<NSURLSessionConfiguration> configuration() const { return config_; }
    std::shared_ptr<NSURLSessionDelegate> delegate() const;
    // nil when the session runs its callbacks on a dispatch queue.
    std::shared_ptr<NSOperationQueue> delegateQueue() const { return operationQueue_; }
    Value sessionDescription() const;
    void setSessionDescription(const Value& text);

    // Task making: the task is returned suspended (state 1); resume() starts
    // it. nullptr after invalidation or for a null request.
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequest(std::shared_ptr<NSURLRequest> request);
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithURL(const Value& url);
    // With a completion handler the delegate sees no response or data callbacks.
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequestCompletionHandler(std::shared_ptr<NSURLRequest> request,
                                                                               DataCompletion completion);
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithRequestFromData(std::shared_ptr<NSURLRequest> request,
                                                                          const Value& data);
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithRequestFromDataCompletionHandler(
        std::shared_ptr<NSURLRequest> request, const Value& data, DataCompletion completion);
    // `fileURL`: a file: URL value.
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithRequestFromFile(std::shared_ptr<NSURLRequest> request,
                                                                          const Value& fileURL);
    // The body comes from the request's body stream, or from the delegate's
    // new-body-stream callback when the request has none.
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithStreamedRequest(std::shared_ptr<NSURLRequest> request);
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithRequest(std::shared_ptr<NSURLRequest> request);
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithURL(const Value& url);
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithRequestCompletionHandler(
        std::shared_ptr<NSURLRequest> request, DownloadCompletion completion);
    // Continues a download cancelled by cancelByProducingResumeData: the load
    // asks for the rest (Range, with If-Range on the validator) and appends
    // to the partial file; a server that sends the whole body again (200)
    // restarts it. The delegate hears didResumeAtOffset before the written
    // data. Resume data naming a partial file that is not one of ours, or
    // one shorter than claimed, starts afresh. Data that is not resume data
    // gives a task that fails with NSURLErrorCannotDecodeContentData when
    // resumed; nullptr for anything but data.
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithResumeData(const Value& resumeData);

    // The session's unfinished tasks, answered on the delegate queue.
    void getTasksWithCompletionHandler(
        std::function<void(std::vector<std::shared_ptr<NSURLSessionDataTask>> dataTasks,
                           std::vector<std::shared_ptr<NSURLSessionUploadTask>> uploadTasks,
                           std::vector<std::shared_ptr<NSURLSessionDownloadTask>> downloadTasks)>
            completion);
    void getAllTasksWithCompletionHandler(
        std::function<void(std::vector<std::shared_ptr<NSURLSessionTask>>)> completion);

    // Lets running tasks finish, then tells the delegate the session became
    // invalid and lets go of it.
    void finishTasksAndInvalidate();
    // Cancels every task, then invalidates as above.
    void invalidateAndCancel();

    NSURLSession();
    ~NSURLSession() override;

    // Internal: used by the tasks.
    void deliver(std::function<void()> block);
    // As deliver, but handed to the queue now even from the engine thread (a
    // handshake waits for it). True when nothing else was waiting to be
    // delivered and the delegate queue is not suspended, so that it runs as
    // soon as the queue gets to it.
    bool deliverAtOnce(std::function<void()> block);
    // Claims the delivery order on the calling thread when nothing is queued
    // or running, so that work which calls no delegate code (starting a plain
    // transfer) needs no trip through the delegate queue. False when busy.
    // A true answer must be followed by leaveInline() on the same thread.
    bool enterInline();
    void leaveInline();
    void taskFinished(NSURLSessionTask& task);
    // A download task that takes over `from`'s load, request and response;
    // `from` leaves the session's tasks and is marked completed.
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskTakingOver(NSURLSessionTask& from);
    uint64_t poolKey() const { return poolKey_; }
    // Where download files go: the app's tmp folder when the session was made.
    const std::string& downloadFolder() const { return downloadFolder_; }
    bool usesRegisteredProtocols() const { return usesRegisteredProtocols_; }
    std::shared_ptr<NSURLSessionDelegate> delegateForCallbacks() const;
    // The delegate for callbacks as a task, data or download delegate (null
    // when it is none), each holding the delegate. Cast once when the session
    // is made: a cross-cast per callback costs about a thousand instructions
    // for a delegate of several protocols.
    std::shared_ptr<NSURLSessionTaskDelegate> taskDelegate() const;
    std::shared_ptr<NSURLSessionDataDelegate> dataDelegate() const;
    std::shared_ptr<NSURLSessionDownloadDelegate> downloadDelegate() const;

private:
    template <class T>
    std::shared_ptr<T> makeTask(std::shared_ptr<NSURLRequest> request);
    void post(std::function<void()> block);
    // Queues a delivery; true when no drain was under way (the caller starts one).
    bool queueDelivery(std::function<void()> block);
    void drain();
    // Runs the drain on the calling thread as the delegate queue's work when
    // that queue is idle (see URLEngine::mayDeliverHere); false otherwise.
    bool drainHereIfIdle();
    void checkInvalidated();

    std::shared_ptr<NSURLSessionConfiguration> config_;
    std::shared_ptr<NSOperationQueue> operationQueue_;
    dispatch_queue_t dispatchQueue_;
    uint64_t poolKey_ = 0;
    bool usesRegisteredProtocols_ = false;
    std::string downloadFolder_;

    // Callbacks wait here and run one at a time, in order, whatever the
    // delegate queue's own concurrency.
    std::mutex deliveryMutex_;
    std::deque<std::function<void()>> deliveries_;
    bool draining_ = false;

    mutable std::mutex mutex_;
    std::shared_ptr<NSURLSessionDelegate> delegate_;
    // delegate_ cast to each protocol (null when it follows none, or is gone).
    NSURLSessionTaskDelegate* taskDelegate_ = nullptr;
    NSURLSessionDataDelegate* dataDelegate_ = nullptr;
    NSURLSessionDownloadDelegate* downloadDelegate_ = nullptr;
    Value description_;
    bool invalidated_ = false;
    bool invalidNotified_ = false;
    uint64_t nextIdentifier_ = 0;
    std::map<uint64_t, std::shared_ptr<NSURLSessionTask>> tasks_;
};
