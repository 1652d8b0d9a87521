/*
 * Loads one request through a private NSURLSession and replays what the session reports as
 * delegate calls on a run loop chosen by the caller. Starting a connection builds the session with
 * a ConnectionBridge as its delegate; the bridge turns each session callback into a block posted
 * to the connection's loop, and a question's answer travels back through the session's completion
 * handler. The mutex guards the loop, modes, delegate and the started and done flags, and is
 * released before delegate code runs. The synchronous send bypasses the bridge and waits on a
 * condition variable instead.
 */
#include "platform/net/NSURLConnection.h"

#include <condition_variable>

#include "platform/net/NSURLError.h"

RT_REGISTER(NSURLConnection, RT_OP("start", &NSURLConnection::start), RT_OP("cancel", &NSURLConnection::cancel));
RT_CLASS_DEFINED(NSURLConnection)

// --- delegate defaults ----------------------------------------------------------

void NSURLConnectionDelegate::connectionDidFailWithError(NSURLConnection&, const Value&) {}
bool NSURLConnectionDelegate::connectionShouldUseCredentialStorage(NSURLConnection&) { return true; }
void NSURLConnectionDelegate::connectionWillSendRequestForAuthenticationChallenge(
    NSURLConnection&, std::shared_ptr<NSURLAuthenticationChallenge> challenge) {
    // Answering matters even in the default case: the sender wraps the session's completion
    // handler, so the load hears the decision only through it. A null challenge or sender is
    // skipped.
    if (challenge && challenge->sender())
        challenge->sender()->performDefaultHandlingForAuthenticationChallenge(*challenge);
}
std::shared_ptr<NSURLRequest> NSURLConnectionDataDelegate::connectionWillSendRequestRedirectResponse(
    NSURLConnection&, std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSURLResponse>) {
    return request;
}
void NSURLConnectionDataDelegate::connectionDidReceiveResponse(NSURLConnection&, std::shared_ptr<NSURLResponse>) {}
void NSURLConnectionDataDelegate::connectionDidReceiveData(NSURLConnection&, const Value&) {}
std::shared_ptr<NSInputStream> NSURLConnectionDataDelegate::connectionNeedNewBodyStream(
    NSURLConnection&, std::shared_ptr<NSURLRequest> request) {
    // The body must be sent afresh, for instance after a redirect, and a stream already read
    // cannot serve again, so a copy is handed out. Without a request or a body stream the answer
    // is null.
    auto stream = request ? request->HTTPBodyStream() : nullptr;
    return stream ? stream->copy() : nullptr;
}
void NSURLConnectionDataDelegate::connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(NSURLConnection&,
                                                                                                      int64_t, int64_t,
                                                                                                      int64_t) {}
std::shared_ptr<NSCachedURLResponse> NSURLConnectionDataDelegate::connectionWillCacheResponse(
    NSURLConnection&, std::shared_ptr<NSCachedURLResponse> cachedResponse) {
    return cachedResponse;
}
void NSURLConnectionDataDelegate::connectionDidFinishLoading(NSURLConnection&) {}

// --- the bridge from a private session to the connection's run loop ------------

// Every question the session asks goes to the connection's delegate on its
// run loop, whose methods' base bodies give the platform's defaults.
struct ConnectionBridge : public NSObject, public NSURLSessionDataDelegate {
    std::shared_ptr<NSURLConnection> connection;  // kept while loading

    // Runs `step` on the connection's run loop, unless it was cancelled or ended.
    void onLoop(std::function<void(NSURLConnection&, NSURLConnectionDelegate&)> step, bool final = false) {
        // The local copy is captured by the block, so the connection stays alive until the block
        // has run, even after the bridge drops its own reference.
        auto c = connection;
        if (!c) return;
        std::shared_ptr<NSRunLoop> loop;
        std::vector<std::string> modes;
        {
            // Scheduling may change the loop and modes from another thread, so both are copied
            // under the lock and the block is posted without it.
            std::lock_guard lock(c->mutex_);
            loop = c->runLoop_;
            modes = c->modes_;
        }
        loop->performBlock(
            [c, step, final] {
                std::shared_ptr<NSURLConnectionDelegate> d;
                {
                    // Checked when the block runs, not when it is posted, so steps still queued at
                    // the time of a cancel are dropped. A final step sets done_ and releases the
                    // delegate under the same lock, while the local d keeps the delegate alive for
                    // that last call.
                    std::lock_guard lock(c->mutex_);
                    if (c->done_) return;
                    d = c->delegate_;
                    if (final) {
                        c->done_ = true;
                        c->delegate_.reset();
                    }
                }
                // Called without the lock, so the delegate may itself call cancel() or
                // currentRequest(), which take the same non-recursive mutex.
                if (d) step(*c, *d);
            },
            modes);
    }

    // Gives null for a delegate that implements only the basic interface; callers then use the
    // default answer or skip the call. The cast must be dynamic because the data delegate inherits
    // the basic one virtually, which rules out static_cast.
    static NSURLConnectionDataDelegate* data(NSURLConnectionDelegate& d) {
        return dynamic_cast<NSURLConnectionDataDelegate*>(&d);
    }

    void URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
        NSURLSession&, NSURLSessionTask&, std::shared_ptr<NSHTTPURLResponse> response,
        std::shared_ptr<NSURLRequest> request, std::function<void(std::shared_ptr<NSURLRequest>)> completion) override {
        // The session's completion is called from inside the block, so the redirect waits for the
        // delegate's answer. A null answer is passed on as a refusal.
        onLoop([response, request, completion](NSURLConnection& c, NSURLConnectionDelegate& d) {
            auto* dd = data(d);
            completion(dd ? dd->connectionWillSendRequestRedirectResponse(c, request, response) : request);
        });
    }
    void URLSessionTaskDidReceiveChallengeCompletionHandler(NSURLSession&, NSURLSessionTask&,
                                                            std::shared_ptr<NSURLAuthenticationChallenge> challenge,
                                                            ChallengeCompletion completion) override {
        // Delegates of this API answer through a sender object, not a completion handler. The
        // session's completion is wrapped in one, and a new challenge carries it together with the
        // original protection space and failure count.
        auto sender = std::make_shared<NSURLAuthenticationChallengeSender>(completion);
        auto withSender =
            make<NSURLAuthenticationChallenge>(challenge->protectionSpace(), sender, challenge->previousFailureCount());
        onLoop([withSender](NSURLConnection& c, NSURLConnectionDelegate& d) {
            d.connectionWillSendRequestForAuthenticationChallenge(c, withSender);
        });
    }
    void URLSessionTaskNeedNewBodyStream(NSURLSession&, NSURLSessionTask& task,
                                         std::function<void(std::shared_ptr<NSInputStream>)> completion) override {
        // Fetched before posting, so that the block holds the request itself and not a reference
        // to the task.
        auto original = task.originalRequest();
        onLoop([original, completion](NSURLConnection& c, NSURLConnectionDelegate& d) {
            if (auto* dd = data(d)) return completion(dd->connectionNeedNewBodyStream(c, original));
            auto stream = original ? original->HTTPBodyStream() : nullptr;
            completion(stream ? stream->copy() : nullptr);
        });
    }
    void URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(NSURLSession&, NSURLSessionTask&,
                                                                             int64_t sent, int64_t total,
                                                                             int64_t expected) override {
        onLoop([=](NSURLConnection& c, NSURLConnectionDelegate& d) {
            if (auto* dd = data(d))
                dd->connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(c, sent, total, expected);
        });
    }
    void URLSessionDataTaskDidReceiveResponseCompletionHandler(NSURLSession&, NSURLSessionDataTask&,
                                                               std::shared_ptr<NSURLResponse> response,
                                                               std::function<void(int)> completion) override {
        // The connection's delegate has no say in whether a response is accepted, so the session
        // is told to go on at once and the delegate is merely informed.
        completion(NSURLSessionResponseAllow);
        onLoop([response](NSURLConnection& c, NSURLConnectionDelegate& d) {
            if (auto* dd = data(d)) dd->connectionDidReceiveResponse(c, response);
        });
    }
    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask&, const Value& chunk) override {
        onLoop([chunk](NSURLConnection& c, NSURLConnectionDelegate& d) {
            if (auto* dd = data(d)) dd->connectionDidReceiveData(c, chunk);
        });
    }
    void URLSessionDataTaskWillCacheResponseCompletionHandler(
        NSURLSession&, NSURLSessionDataTask&, std::shared_ptr<NSCachedURLResponse> proposed,
        std::function<void(std::shared_ptr<NSCachedURLResponse>)> completion) override {
        onLoop([proposed, completion](NSURLConnection& c, NSURLConnectionDelegate& d) {
            auto* dd = data(d);
            completion(dd ? dd->connectionWillCacheResponse(c, proposed) : proposed);
        });
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession& session, NSURLSessionTask&, const Value& error) override {
        // Posted as the final step: whichever of finish or fail is delivered, nothing follows it.
        onLoop(
            [error](NSURLConnection& c, NSURLConnectionDelegate& d) {
                if (error.isNil()) {
                    if (auto* dd = data(d)) dd->connectionDidFinishLoading(c);
                } else {
                    d.connectionDidFailWithError(c, error);
                }
            },
            true);
        session.finishTasksAndInvalidate();
        // Must come after onLoop, which does nothing once this pointer is empty. Clearing it ends
        // the bridge's hold on the connection; the posted block still has its own.
        connection.reset();
    }
};

// --- the connection -------------------------------------------------------------

NSURLConnection::~NSURLConnection() = default;

std::shared_ptr<NSURLConnection> NSURLConnection::connectionWithRequestDelegate(
    std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSURLConnectionDelegate> delegate) {
    return connectionWithRequestDelegateStartImmediately(std::move(request), std::move(delegate), true);
}

std::shared_ptr<NSURLConnection> NSURLConnection::connectionWithRequestDelegateStartImmediately(
    std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSURLConnectionDelegate> delegate, bool startImmediately) {
    if (!request) return nullptr;
    auto c = make<NSURLConnection>();
    // A copy, so changes the caller later makes to a mutable request do not reach this load.
    c->original_ = request->copy();
    c->delegate_ = std::move(delegate);
    if (startImmediately) c->start();
    return c;
}

void NSURLConnection::scheduleInRunLoopForMode(const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode) {
    if (!runLoop) return;
    std::lock_guard lock(mutex_);
    // Before start a different loop replaces the earlier one. After start it is ignored, though
    // further modes may still be added for the same loop.
    if (started_ && runLoop_ && runLoop_ != runLoop) return;  // one loop per connection
    runLoop_ = runLoop;
    // Each mode is held once, so a single unschedule removes it.
    if (std::find(modes_.begin(), modes_.end(), mode) == modes_.end()) modes_.push_back(mode);
}

void NSURLConnection::unscheduleFromRunLoopForMode(const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode) {
    std::lock_guard lock(mutex_);
    if (runLoop != runLoop_) return;
    std::erase(modes_, mode);
}

std::shared_ptr<NSURLRequest> NSURLConnection::currentRequest() const {
    std::lock_guard lock(mutex_);
    // Until start has created a task, the original request stands in as the current one.
    return task_ ? task_->currentRequest() : original_;
}

void NSURLConnection::start() {
    std::shared_ptr<NSURLSessionDataTask> task;
    {
        std::lock_guard lock(mutex_);
        // A connection runs at most once: a second start does nothing, nor does a start after
        // cancel.
        if (started_ || done_) return;
        started_ = true;
        // Defaults fill only what scheduling left open. The current loop is that of the thread
        // calling start, so a connection meant for another thread has to be scheduled first.
        if (!runLoop_) runLoop_ = NSRunLoop::currentRunLoop();
        if (modes_.empty()) modes_.push_back(NSDefaultRunLoopMode);
        auto config = NSURLSessionConfiguration::defaultSessionConfiguration();
        config->setProtocolClasses(NSURLProtocol::registeredClasses());
        auto bridge = make<ConnectionBridge>();
        // shared_from_this needs the connection to be owned by a shared_ptr already, as the
        // factory methods ensure. The bridge's reference keeps a loading connection alive even if
        // the caller lets go of it.
        bridge->connection = std::static_pointer_cast<NSURLConnection>(shared_from_this());
        session_ = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(config, bridge, nullptr);
        task_ = session_->dataTaskWithRequest(original_);
        task = task_;
    }
    // Resumed after the lock is released, because a callback that reaches onLoop takes the same
    // mutex.
    if (task) task->resume();
}

void NSURLConnection::cancel() {
    std::shared_ptr<NSURLSessionDataTask> task;
    std::shared_ptr<NSURLSession> session;
    {
        std::lock_guard lock(mutex_);
        if (done_) return;
        // Setting done_ silences blocks already queued and also blocks a later start. Before start
        // there is no session, so these flags are all that changes.
        done_ = true;
        delegate_.reset();
        task = task_;
        session = session_;
    }
    // Outside the lock, since ending the session can lead back into the bridge, which locks
    // mutex_.
    if (session) session->invalidateAndCancel();
}

Value NSURLConnection::sendSynchronousRequestReturningResponseError(std::shared_ptr<NSURLRequest> request,
                                                                    std::shared_ptr<NSURLResponse>* response,
                                                                    Value* error) {
    // Cleared first, so a caller reusing its variables does not see results of an earlier call.
    if (response) response->reset();
    if (error) *error = Value();
    if (!request) {
        if (error) *error = NSURLErrorMake(NSURLErrorBadURL, Value());
        return Value();
    }
    auto config = NSURLSessionConfiguration::defaultSessionConfiguration();
    config->setProtocolClasses(NSURLProtocol::registeredClasses());
    auto session = NSURLSession::sessionWithConfiguration(config);
    // Shared by the waiting thread and the completion handler. Held through a shared_ptr so the
    // mutex and condition variable outlive whichever side finishes last.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        Value data, error;
        std::shared_ptr<NSURLResponse> response;
    };
    auto outcome = std::make_shared<Outcome>();
    session
        ->dataTaskWithRequestCompletionHandler(
            request,
            [outcome](const Value& d, std::shared_ptr<NSURLResponse> r, const Value& e) {
                std::lock_guard lock(outcome->mutex);
                outcome->data = d;
                outcome->response = r;
                outcome->error = e;
                outcome->done = true;
                outcome->cv.notify_all();
            })
        ->resume();
    {
        // The load always ends: its time-out runs on the platform clock.
        std::unique_lock lock(outcome->mutex);
        // The predicate covers spurious wake-ups and a load that completes before the wait begins.
        outcome->cv.wait(lock, [&] { return outcome->done; });
    }
    session->finishTasksAndInvalidate();
    if (response) *response = outcome->response;
    if (error) *error = outcome->error;
    // Data that arrived before a failure is discarded: with an error set, the result is nil.
    return outcome->error.isNil() ? outcome->data : Value();
}
