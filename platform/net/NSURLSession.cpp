/*
 * Implements the session side of URL loading: configurations, challenge answers, tasks and the
 * queue on which delegates are called. A session makes tasks under its lock and owns them until
 * they finish, while a task refers back to it weakly through its shared run state. Resume, suspend
 * and cancel change the task's atomic state first and then hand the real work to SessionTaskState.
 * That work and the reports pass through one list of deliveries with a single drainer, which keeps
 * them in order. Once an invalidated session has no tasks left, it tells its delegate and lets go
 * of it.
 */
#include "platform/net/NSURLSession.h"

#include <atomic>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/net/NSURLError.h"
#include "platform/net/SessionTaskState.h"
#include "platform/net/URLEngine.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(NSURLProtectionSpace, RT_OP("host", &NSURLProtectionSpace::host),
            RT_OP("authenticationMethod", &NSURLProtectionSpace::authenticationMethod));
RT_CLASS_DEFINED(NSURLProtectionSpace)
RT_REGISTER(NSURLCredential, RT_OP("user", &NSURLCredential::user));
RT_CLASS_DEFINED(NSURLCredential)
RT_REGISTER(NSURLAuthenticationChallenge,
            RT_OP("previousFailureCount", &NSURLAuthenticationChallenge::previousFailureCount));
RT_CLASS_DEFINED(NSURLAuthenticationChallenge)
RT_REGISTER(SecTrustObject);
RT_CLASS_DEFINED(SecTrustObject)
RT_REGISTER(NSURLSessionTaskMetrics, RT_OP("redirectCount", &NSURLSessionTaskMetrics::redirectCount));
RT_CLASS_DEFINED(NSURLSessionTaskMetrics)
RT_REGISTER(NSURLSessionConfiguration, RT_OP("identifier", &NSURLSessionConfiguration::identifier),
            RT_OP("timeoutIntervalForRequest", &NSURLSessionConfiguration::timeoutIntervalForRequest),
            RT_OP("setTimeoutIntervalForRequest:", &NSURLSessionConfiguration::setTimeoutIntervalForRequest));
RT_CLASS_DEFINED(NSURLSessionConfiguration)
RT_REGISTER(NSURLSessionTask, RT_OP("taskIdentifier", &NSURLSessionTask::taskIdentifier),
            RT_OP("state", &NSURLSessionTask::state), RT_OP("taskDescription", &NSURLSessionTask::taskDescription),
            RT_OP("setTaskDescription:", &NSURLSessionTask::setTaskDescription),
            RT_OP("error", &NSURLSessionTask::error), RT_OP("resume", &NSURLSessionTask::resume),
            RT_OP("suspend", &NSURLSessionTask::suspend), RT_OP("cancel", &NSURLSessionTask::cancel));
RT_CLASS_DEFINED(NSURLSessionTask)
RT_REGISTER(NSURLSessionDataTask);
RT_CLASS_DEFINED(NSURLSessionDataTask)
RT_REGISTER(NSURLSessionUploadTask);
RT_CLASS_DEFINED(NSURLSessionUploadTask)
RT_REGISTER(NSURLSessionDownloadTask);
RT_CLASS_DEFINED(NSURLSessionDownloadTask)
RT_REGISTER(NSURLSession, RT_OP("finishTasksAndInvalidate", &NSURLSession::finishTasksAndInvalidate),
            RT_OP("invalidateAndCancel", &NSURLSession::invalidateAndCancel));
RT_CLASS_DEFINED(NSURLSession)

// --- protocol defaults ------------------------------------------------------

void NSURLSessionDelegate::URLSessionDidBecomeInvalidWithError(NSURLSession&, const Value&) {}
// A delegate that does not override this still answers at once; the completion must be called for
// the challenge to get its decision.
void NSURLSessionDelegate::URLSessionDidReceiveChallengeCompletionHandler(NSURLSession&,
                                                                          std::shared_ptr<NSURLAuthenticationChallenge>,
                                                                          ChallengeCompletion completion) {
    if (completion) completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
}
void NSURLSessionDelegate::URLSessionDidFinishEventsForBackgroundURLSession(NSURLSession&) {}

// By default a redirect is followed: the proposed request is handed back unchanged.
void NSURLSessionTaskDelegate::URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
    NSURLSession&, NSURLSessionTask&, std::shared_ptr<NSHTTPURLResponse>, std::shared_ptr<NSURLRequest> request,
    std::function<void(std::shared_ptr<NSURLRequest>)> completion) {
    if (completion) completion(std::move(request));
}
void NSURLSessionTaskDelegate::URLSessionTaskDidReceiveChallengeCompletionHandler(
    NSURLSession& session, NSURLSessionTask&, std::shared_ptr<NSURLAuthenticationChallenge> challenge,
    ChallengeCompletion completion) {
    // A server's Basic challenge concerns this task alone; the session-level
    // method hears only of the connection's (server trust).
    auto space = challenge ? challenge->protectionSpace() : nullptr;
    if (space && space->authenticationMethod() == NSURLAuthenticationMethodHTTPBasic) {
        if (completion) completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
        return;
    }
    // Other challenges, and a null one, go on to the session-level method, so a delegate that
    // implements only that one still hears of them.
    URLSessionDidReceiveChallengeCompletionHandler(session, std::move(challenge), std::move(completion));
}
void NSURLSessionTaskDelegate::URLSessionTaskNeedNewBodyStream(
    NSURLSession&, NSURLSessionTask& task, std::function<void(std::shared_ptr<NSInputStream>)> completion) {
    // The body is taken from the original request, and a copy of its stream is handed over rather
    // than the stream itself. Without a stream the completion still runs, with nullptr.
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
    // Returning the proposal unchanged lets the response be cached as it is.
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
    // The wrapper lets a trust travel as a Value, for example in an error's userInfo;
    // trustFromValue takes it out again.
    if (!trust) return Value();
    auto o = make<SecTrustObject>();
    o->trust_ = std::move(trust);
    return Value::object(o);
}

// Anything that is not a wrapped trust, including nil and objects of other classes, gives nullptr,
// so callers can pass a dictionary entry without checking it first.
SecTrustRef SecTrustObject::trustFromValue(const Value& value) {
    if (!value.isObject()) return nullptr;
    auto o = std::dynamic_pointer_cast<SecTrustObject>(value.obj());
    return o ? o->trust_ : nullptr;
}

Value NSURLErrorServerCertificateUntrustedMake(const Value& url, const SecTrustRef& trust) {
    std::string host = url.isURL() ? NSURL::host(url).value_or("") : "";
    // The escaped bytes are the UTF-8 forms of the curly quotation marks around the host. For a
    // value that is not a URL the host is empty and the marks stand side by side.
    std::string text =
        "The certificate for this server is invalid. You might be connecting to a server that is "
        "pretending to be \xE2\x80\x9C" +
        host + "\xE2\x80\x9D which could put your confidential information at risk.";
    Value error = NSURLErrorMake(NSURLErrorServerCertificateUntrusted, url, text);
    if (!trust) return error;
    // The error's own dictionary is not changed: a mutable copy gets the trust added, and a new
    // error with the same domain and code is built around it.
    Value info = error.userInfo().mutableCopy();
    info.set(NSURLErrorFailingURLPeerTrustErrorKey, SecTrustObject::valueWithTrust(trust));
    return Value::error(NSURLErrorDomain, NSURLErrorServerCertificateUntrusted, info.copy());
}

// There is no credential without a trust, so callers have to expect nullptr.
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

// Gives the completion to the first answer only. It is taken out under the lock, so of two threads
// answering together one finds nothing to call. The call itself is made after the lock is
// released, which lets the completion use this sender again without blocking on it.
void NSURLAuthenticationChallengeSender::answer(int disposition, std::shared_ptr<NSURLCredential> credential) {
    ChallengeCompletion c;
    {
        std::lock_guard lock(mutex_);
        c = std::move(completion_);
        // A moved-from std::function is left in an unspecified state, so it is emptied explicitly;
        // a second answer relies on this.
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
    // Going on without a credential is expressed as "use credential" with a null one; there is no
    // separate disposition for it.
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

// Sessions made from default configurations share the process-wide cache and cookie store.
std::shared_ptr<NSURLSessionConfiguration> NSURLSessionConfiguration::defaultSessionConfiguration() {
    auto c = make<NSURLSessionConfiguration>();
    c->cache_ = NSURLCache::sharedURLCache();
    c->cookies_ = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    return c;
}

// Nothing is shared with other configurations here: the cookie store is new, and the cache gets 4
// << 20 = 4194304 bytes of memory and a disk capacity of 0.
std::shared_ptr<NSURLSessionConfiguration> NSURLSessionConfiguration::ephemeralSessionConfiguration() {
    auto c = make<NSURLSessionConfiguration>();
    c->cache_ = NSURLCache::cacheWithMemoryCapacityDiskCapacityDiskPath(4u << 20, 0, "");
    c->cookies_ = make<NSHTTPCookieStorage>();
    return c;
}

// Each setting is copied by hand, so a new one must be added here or sessions will not see it,
// since they work on a copy. The cookie store is held by pointer: the copy uses the same store,
// not a duplicate.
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

// --- tasks ------------------------------------------------------------------

NSURLSessionTask::NSURLSessionTask() : run_(std::make_shared<SessionTaskState>()) {}

NSURLSessionTask::~NSURLSessionTask() = default;

Value NSURLSessionTask::taskDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void NSURLSessionTask::setTaskDescription(const Value& text) {
    // The change notices are sent outside the lock, because an observer may read taskDescription,
    // which takes the same mutex.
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

// Starts out as the very object originalRequest returns; makeTask sets both.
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

// The hook points are never destroyed: tasks may be resumed on other
// threads while the process exits.
HookPoint<void(NSURLSessionTask&)>& NSURLSessionTask::resumeHook() {
    // The hook is created on first use, and its default action is resumeBase.
    static NeverDestroyed<HookPoint<void(NSURLSessionTask&)>> hook("resume",
                                                                   [](NSURLSessionTask& t) { t.resumeBase(); });
    return *hook;
}

HookPoint<void(NSURLSessionTask&)>& NSURLSessionTask::suspendHook() {
    static NeverDestroyed<HookPoint<void(NSURLSessionTask&)>> hook("suspend",
                                                                   [](NSURLSessionTask& t) { t.suspendBase(); });
    return *hook;
}

// Callers come through the hook, so whatever is installed there sees each resume. Calling
// resumeBase directly would bypass it.
void NSURLSessionTask::resume() { resumeHook()(*this); }
void NSURLSessionTask::suspend() { suspendHook()(*this); }

// Starts or continues a suspended task. The state changes on the caller's thread at once, while
// the loading work is either done inline on an idle session or queued as a delivery. If the
// session is gone, nothing happens.
void NSURLSessionTask::resumeBase() {
    int64_t expected = NSURLSessionTaskStateSuspended;
    auto session = run_->session.lock();
    if (!session) return;
    willChangeValueForKey("state");
    // The exchange succeeds only from the suspended state, so of several resumes one starts the
    // work, and a finished or cancelled task cannot be restarted. The notices around it are sent
    // even when nothing changes.
    bool changed = state_.compare_exchange_strong(expected, NSURLSessionTaskStateRunning);
    didChangeValueForKey("state");
    if (!changed) return;
    auto self = std::static_pointer_cast<NSURLSessionTask>(shared_from_this());
    // Starting a plain transfer calls no delegate code, so it is done here when
    // the session is idle: one thread wake-up less per request.
    if (session->enterInline()) {
        // enterInline has claimed the drain, so no delivery runs beside this code until
        // leaveInline.
        if (SessionTaskState::startsPlainly(self, session)) {
            // The flag is raised only while resumeOnQueue runs on the caller's thread, so that
            // code can tell an inline start from a queued one.
            run_->launchingInline = true;
            SessionTaskState::resumeOnQueue(self, session);
            run_->launchingInline = false;
        } else {
            // The start may involve delegate code, which must not run on the caller's thread. As
            // the drain is claimed, deliver only appends the block, and leaveInline then posts a
            // drain to run it.
            session->deliver([self, session] { SessionTaskState::resumeOnQueue(self, session); });
        }
        session->leaveInline();
        return;
    }
    // The session is busy, so the start waits its turn behind what is already queued.
    session->deliver([self, session] { SessionTaskState::resumeOnQueue(self, session); });
}

// The reverse of resumeBase, effective only on a running task. It is always queued, so a suspend
// lands behind the start it follows.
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

// Calls report with a proceed function and keeps the task suspended until that function is called.
// If proceed is called before the hold is in place, even from within report, the task is never
// suspended. The gate settles which of the two came first.
void NSURLSessionTaskHoldUntilProceed(const std::shared_ptr<NSURLSessionTask>& task,
                                      const std::function<void(std::function<void()> proceed)>& report) {
    struct Gate {
        std::mutex mutex;
        bool proceeded = false;
        bool held = false;
    };
    auto gate = std::make_shared<Gate>();
    // The proceed function may be stored for long; a weak pointer keeps it from prolonging the
    // task's life.
    std::weak_ptr<NSURLSessionTask> weak = task;
    report([gate, weak] {
        bool held = false;
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            // exchange returns the earlier value, so a second call to proceed ends here and cannot
            // undo a later suspend by someone else.
            if (std::exchange(gate->proceeded, true)) return;
            held = gate->held;
        }
        // Only a task that was really held is resumed, and this happens after the gate's lock is
        // released.
        if (auto t = weak.lock(); t && held) t->resume();
    });
    // Suspended under the gate's lock: a proceed that comes after sees it held.
    std::lock_guard<std::mutex> lock(gate->mutex);
    if (gate->proceeded) return;
    gate->held = true;
    task->suspend();
}

void NSURLSessionTask::cancel() {
    auto session = run_->session.lock();
    int64_t s = state_.load();
    // A second cancel, or one after the end, has no effect. Without a session there is no queue to
    // report on.
    if (!session || s == NSURLSessionTaskStateCompleted || s == NSURLSessionTaskStateCanceling) return;
    // Overtakes what is queued: the data waiting for the delegate is dropped
    // and the transfer stops now, not when the queue reaches the cancel
    // (which goes first, so the transfer's own end finds the task finished).
    // Dropping starts before the state turns, so that a delegate that sees
    // the task cancelling gets at most the one chunk already handed over.
    run_->flow->cancelled = true;
    willChangeValueForKey("state");
    state_ = NSURLSessionTaskStateCanceling;
    didChangeValueForKey("state");
    auto self = std::static_pointer_cast<NSURLSessionTask>(shared_from_this());
    session->deliver([self, session] { SessionTaskState::cancelOnQueue(self, session); });
    // An id of 0 is skipped: there is then no engine transfer to stop, and the queued cancel does
    // the rest.
    if (uint64_t id = run_->flow->engineId.load()) URLEngine::shared().cancel(id);
}

// These three counters are read from the shared flow record without the task's lock.
int64_t NSURLSessionTask::queuedBodyBytes() const { return run_->flow->queued.load(); }

int64_t NSURLSessionTask::peakQueuedBodyBytes() const { return run_->flow->peak.load(); }

int64_t NSURLSessionTask::keptBodyBytes() const { return run_->flow->kept.load(); }

// --- the session ------------------------------------------------------------

namespace {
// Atomic because sessions may be made on several threads at once; each gets its own key for its
// pool in the engine.
std::atomic<uint64_t> gNextPoolKey{1};
}  // namespace

NSURLSession::NSURLSession() : poolKey_(gNextPoolKey++) {}

// The pool is tied to the key taken in the constructor, so it is released together with the
// session.
NSURLSession::~NSURLSession() { URLEngine::shared().releasePool(poolKey_); }

std::shared_ptr<NSURLSession> NSURLSession::sharedSession() {
    // Kept for the life of the process (never invalidated, never destroyed).
    static NeverDestroyed<std::shared_ptr<NSURLSession>> shared([] {
        auto s = sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration());
        // Set for the shared session here; the other factories leave the member at its default.
        s->usesRegisteredProtocols_ = true;
        return s;
    }());
    return *shared;
}

// With neither delegate nor queue, the session makes a serial queue of its own.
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
    // The casts are done once, and each gives null when the delegate does not implement that
    // protocol. The raw pointers point into the object delegate_ owns, so they must be cleared
    // whenever it is released.
    s->taskDelegate_ = dynamic_cast<NSURLSessionTaskDelegate*>(s->delegate_.get());
    s->dataDelegate_ = dynamic_cast<NSURLSessionDataDelegate*>(s->delegate_.get());
    s->downloadDelegate_ = dynamic_cast<NSURLSessionDownloadDelegate*>(s->delegate_.get());
    s->operationQueue_ = std::move(queue);
    // Read here, on the maker's thread: the delegate queue never looks up
    // the app's folders (whose state may be gone while the process exits).
    std::string tmp = NSTemporaryDirectory();
    while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
    // Trailing slashes are gone by now, so "/tmp/" is kept as "/tmp", while a lone "/" stays.
    s->downloadFolder_ = tmp;
    DownloadFiles::sweepOnce(tmp);  // what ended runs left there
    // Exactly one kind of queue is used: post prefers the operation queue and otherwise needs this
    // one to exist.
    if (!s->operationQueue_)
        s->dispatchQueue_ = dispatch_queue_create("NSURLSession.delegateQueue", DISPATCH_QUEUE_SERIAL);
    return s;
}

std::shared_ptr<NSURLSession> NSURLSession::sessionWithConfigurationDelegateDispatchQueue(
    std::shared_ptr<NSURLSessionConfiguration> config, std::shared_ptr<NSURLSessionDelegate> delegate,
    dispatch_queue_t queue) {
    auto s = sessionWithConfigurationDelegateDelegateQueue(std::move(config), std::move(delegate), nullptr);
    // Replaces the private queue just made; a null argument keeps it. Even on a concurrent queue
    // reports stay in order, because only one drain is active at a time.
    if (queue) s->dispatchQueue_ = std::move(queue);
    return s;
}

std::shared_ptr<NSURLSessionDelegate> NSURLSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::shared_ptr<NSURLSessionDelegate> NSURLSession::delegateForCallbacks() const { return delegate(); }

std::shared_ptr<NSURLSessionTaskDelegate> NSURLSession::taskDelegate() const {
    std::lock_guard lock(mutex_);
    // The returned pointer shares ownership with delegate_ but points at the protocol part. A
    // caller holding it keeps the whole delegate alive even if the session lets go of it
    // meanwhile. The two getters below work the same way.
    return taskDelegate_ ? std::shared_ptr<NSURLSessionTaskDelegate>(delegate_, taskDelegate_) : nullptr;
}

std::shared_ptr<NSURLSessionDataDelegate> NSURLSession::dataDelegate() const {
    std::lock_guard lock(mutex_);
    return dataDelegate_ ? std::shared_ptr<NSURLSessionDataDelegate>(delegate_, dataDelegate_) : nullptr;
}

std::shared_ptr<NSURLSessionDownloadDelegate> NSURLSession::downloadDelegate() const {
    std::lock_guard lock(mutex_);
    return downloadDelegate_ ? std::shared_ptr<NSURLSessionDownloadDelegate>(delegate_, downloadDelegate_) : nullptr;
}

Value NSURLSession::sessionDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void NSURLSession::setSessionDescription(const Value& text) {
    std::lock_guard lock(mutex_);
    description_ = text.copy();
}

// Appends a block and returns true if the caller must now start a drain. False means that a drain
// is already under way, or claimed by enterInline, and will reach the block.
bool NSURLSession::queueDelivery(std::function<void()> block) {
    std::lock_guard lock(deliveryMutex_);
    deliveries_.push_back(std::move(block));
    if (draining_) return false;
    draining_ = true;
    return true;
}

void NSURLSession::deliver(std::function<void()> block) {
    if (!queueDelivery(std::move(block))) return;
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    // Drains on the current thread when the engine allows it and the queue is idle, otherwise
    // posts to the queue. Holding self keeps the session alive until the drain has run.
    auto kick = [self] {
        if (URLEngine::mayDeliverHere() && self->drainHereIfIdle()) return;
        self->post([self] { self->drain(); });
    };
    // From the engine: the rest of its pass joins this drain.
    if (!URLEngine::deferToEndOfPass(kick)) kick();
}

// Skips the end-of-pass wait and the inline attempt of deliver and posts directly. The block is
// queued in every case; the result only says whether a new drain was posted to a queue that is not
// suspended.
bool NSURLSession::deliverAtOnce(std::function<void()> block) {
    if (!queueDelivery(std::move(block))) return false;
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    post([self] { self->drain(); });
    return !(operationQueue_ && operationQueue_->isSuspended());
}

// Returns false if the queue was not idle; the drain has then not run, and the caller has to post
// it.
bool NSURLSession::drainHereIfIdle() {
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    auto run = [self] { self->drain(); };
    return operationQueue_ ? operationQueue_->runHereIfIdle(run) : dispatch_run_here_if_idle(dispatchQueue_, run);
}

// Claims the drain without queueing anything. From here on deliver only appends, and a successful
// call must be paired with leaveInline, or the appended blocks would never run.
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
            // Emptiness is checked and the claim dropped under one lock. Between two separate
            // steps a block could be queued that nobody would drain.
            draining_ = false;
            return;
        }
    }
    // Reports queued meanwhile go on as a normal drain.
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    // draining_ stays true here: the claim passes on to the posted drain.
    post([self] { self->drain(); });
}

void NSURLSession::post(std::function<void()> block) {
    if (operationQueue_) operationQueue_->addOperationWithBlock(std::move(block));
    else dispatch_async(dispatchQueue_, std::move(block));
}

void NSURLSession::drain() {
    // A bounded batch, then the queue gets a turn for other work.
    for (int i = 0; i < 64; ++i) {
        // Declared outside the locked part, so the block is run, and later destroyed, with the
        // lock free.
        std::function<void()> block;
        {
            std::lock_guard lock(deliveryMutex_);
            if (deliveries_.empty()) {
                // The next queueDelivery sees false and starts a new drain.
                draining_ = false;
                return;
            }
            block = std::move(deliveries_.front());
            deliveries_.pop_front();
        }
        // A block may itself call deliver: the lock is free, and since draining_ is still true the
        // new block is appended and runs after those already waiting.
        block();
    }
    // Reached after 64 blocks with the claim still held. With 150 blocks waiting, three turns run
    // 64, 64 and 22.
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    post([self] { self->drain(); });
}

// Common start of the task factories: gives nullptr for a null request or an invalidated session,
// which is why callers check the result. The check and the entry into tasks_ happen under one
// lock, so no task can slip in here after invalidation.
template <class T>
std::shared_ptr<T> NSURLSession::makeTask(std::shared_ptr<NSURLRequest> request) {
    if (!request) return nullptr;
    std::lock_guard lock(mutex_);
    if (invalidated_) return nullptr;
    auto task = make<T>();
    task->identifier_ = ++nextIdentifier_;
    // A copy, so that later changes to a caller's mutable request do not reach the task.
    task->original_ = request->copy();
    task->current_ = task->original_;
    task->run_->session = std::static_pointer_cast<NSURLSession>(shared_from_this());
    // The session's table owns the task until taskFinished, so a caller need not keep it.
    tasks_[task->identifier_] = task;
    return task;
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithRequest(std::shared_ptr<NSURLRequest> request) {
    return makeTask<NSURLSessionDataTask>(std::move(request));
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithURL(const Value& url) {
    // A value that is not a URL still gives a task, one whose request has a nil URL.
    return dataTaskWithRequest(NSURLRequest::requestWithURL(url));
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithRequestCompletionHandler(
    std::shared_ptr<NSURLRequest> request, DataCompletion completion) {
    auto task = dataTaskWithRequest(std::move(request));
    // Set before the caller has the task in hand, so it is in place before any resume.
    if (task) task->run_->dataCompletion = std::move(completion);
    return task;
}

std::shared_ptr<NSURLSessionUploadTask> NSURLSession::uploadTaskWithRequestFromData(
    std::shared_ptr<NSURLRequest> request, const Value& data) {
    auto task = makeTask<NSURLSessionUploadTask>(std::move(request));
    if (!task) return nullptr;
    task->run_->kind = TaskKind::Upload;
    // Anything other than data is uploaded as an empty body.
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
    // A wrong kind of URL does not make the factory fail: the task is returned with an error code
    // recorded for its start.
    if (fileURL.isURL() && NSURL::isFileURL(fileURL))
        task->run_->uploadStream = NSInputStream::inputStreamWithFileAtPath(NSURL::path(fileURL));
    else task->run_->failAtStart = NSURLErrorFileDoesNotExist;
    return task;
}

std::shared_ptr<NSURLSessionUploadTask> NSURLSession::uploadTaskWithStreamedRequest(
    std::shared_ptr<NSURLRequest> request) {
    // The stream must be read before the next line moves the request away.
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
    // The kind is set here, so the completion-handler variant below gets it too.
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

void NSURLSession::getTasksWithCompletionHandler(
    std::function<void(std::vector<std::shared_ptr<NSURLSessionDataTask>>,
                       std::vector<std::shared_ptr<NSURLSessionUploadTask>>,
                       std::vector<std::shared_ptr<NSURLSessionDownloadTask>>)>
        completion) {
    if (!completion) return;
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    // The lists are gathered when the block runs, not when the method is called, so tasks that
    // finish in between are not included.
    deliver([self, completion] {
        std::vector<std::shared_ptr<NSURLSessionDataTask>> data;
        std::vector<std::shared_ptr<NSURLSessionUploadTask>> uploads;
        std::vector<std::shared_ptr<NSURLSessionDownloadTask>> downloads;
        {
            std::lock_guard lock(self->mutex_);
            for (auto& [id, t] : self->tasks_) {
                // Upload is tested before data, so a task that passes both casts is listed once,
                // as an upload.
                if (auto u = std::dynamic_pointer_cast<NSURLSessionUploadTask>(t)) uploads.push_back(u);
                else if (auto d = std::dynamic_pointer_cast<NSURLSessionDataTask>(t)) data.push_back(d);
                else if (auto dl = std::dynamic_pointer_cast<NSURLSessionDownloadTask>(t)) downloads.push_back(dl);
            }
        }
        // Called with the lock released, so the handler may make tasks on this session.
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

// Drops the session's hold on the task. The lock is given up first because checkInvalidated takes
// the same mutex.
void NSURLSession::taskFinished(NSURLSessionTask& task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.erase(task.taskIdentifier());
    }
    checkInvalidated();
}

// Replaces a running task with a download task that goes on with the same transfer. The new task
// gets its own identifier but shares the run state, with its completion and flow records. An
// invalidated session does not prevent this, since no new load begins.
std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskTakingOver(NSURLSessionTask& from) {
    auto task = make<NSURLSessionDownloadTask>();
    {
        // scoped_lock takes both mutexes without risking deadlock against code that locks them in
        // the other order.
        std::scoped_lock lock(mutex_, from.mutex_);
        task->identifier_ = ++nextIdentifier_;
        task->original_ = from.original_;
        task->current_ = from.current_;
        task->response_ = from.response_;
        task->description_ = from.description_;
        task->run_ = from.run_;
        task->state_ = from.state_.load();
        // The new task enters before the old one leaves, under the same lock, so checkInvalidated
        // cannot find the table empty in between.
        tasks_[task->identifier_] = task;
        tasks_.erase(from.identifier_);
    }
    from.willChangeValueForKey("state");
    // Must follow the copying of the state above. Once completed, the old task ignores cancel,
    // which would otherwise stop the shared transfer now belonging to the new task.
    from.state_ = NSURLSessionTaskStateCompleted;
    from.didChangeValueForKey("state");
    return task;
}

// Sends the final notice once three things hold: the session is invalidated, it has not said so
// before, and no task is left. It is called after each of these may have changed, and returns
// quietly if it is too early.
void NSURLSession::checkInvalidated() {
    std::shared_ptr<NSURLSessionDelegate> d;
    {
        std::lock_guard lock(mutex_);
        if (!invalidated_ || invalidNotified_ || !tasks_.empty()) return;
        // Set under the lock, so two threads arriving together cannot both send the notice.
        invalidNotified_ = true;
        d = delegate_;
    }
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    // Goes through the delivery list, so reports queued earlier still reach the delegate first.
    // The error is nil, as the session was closed on request.
    deliver([self, d] {
        if (d) d->URLSessionDidBecomeInvalidWithError(*self, Value());
        // Taken only after the callback, which may call getters that lock this mutex. The captured
        // d still holds the delegate, so the reset below does not destroy it under the lock.
        std::lock_guard lock(self->mutex_);
        // Invalidation is where the session lets go of its delegate.
        self->delegate_.reset();
        self->taskDelegate_ = nullptr;
        self->dataDelegate_ = nullptr;
        self->downloadDelegate_ = nullptr;
    });
}

// New tasks are refused from now on, while existing ones run to their end; the last taskFinished
// then sends the notice. The check here covers a session that has no tasks.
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
        // The tasks are gathered first and cancelled after the lock is released, because cancel
        // notifies observers and queues work that may come back to this session.
        for (auto& [id, t] : tasks_) running.push_back(t);
    }
    for (auto& t : running) t->cancel();
    // Sends the notice at once if there were no tasks; otherwise it follows when the last
    // cancelled one has been removed.
    checkInvalidated();
}
