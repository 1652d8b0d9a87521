// DTURLRequestOperation: an asynchronous operation that performs one HTTP
// request with the older connection class. Every such operation of the
// process runs its connection on one shared network thread that does nothing
// but run its run loop, so queue threads never block on the network.
//
// The operation publishes its state through observed keys ("isReady",
// "isExecuting", "isFinished", "isCancelled"), so an operation queue can run
// it and a caller can wait for it; the "isFinished" notice comes from the
// network thread. Before sending, it adds a "Cookie" header from the RPC
// cookie jar and, when asked, gzips a body of 160 bytes or more (a body that
// fails to compress goes out plain). Subclasses add their work in the hooks
// didStart and didFinish, which run on the network thread under the
// operation's lock.
//
// Cancelling ends an executing operation with a -999 error at once, and one
// not yet started when it starts, without any request.
//
// The network-activity indicator belongs to the application object:
// didStart/didFinish announce it through networkActivityIndicatorHook(),
// whose base does nothing; the start-up step (addStartupStep) points it at
// the shared application's flag, set on the main queue.
//
// Thread safety: start, cancel and the readers may be called from any thread;
// the connection's callbacks run on the network thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/NSLock.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/dispatch/NSThread.h"
#include "platform/net/NSOutputStream.h"
#include "platform/net/NSURLConnection.h"
#include "platform/runtime/HookPoint.h"
#include "platform/runtime/StartupSequence.h"

class DTURLRequestOperation : public NSOperation, public NSURLConnectionDataDelegate {
    RT_CLASS_DECLARED(DTURLRequestOperation, NSOperation)
public:
    enum State : int32_t { Paused = -1, Ready = 1, Executing = 2, Finished = 3 };

    // An operation for the request, its reply written to memory or to `stream`.
    static std::shared_ptr<DTURLRequestOperation> operationWithRequest(std::shared_ptr<NSURLRequest> request);
    static std::shared_ptr<DTURLRequestOperation> operationWithRequestOutputStream(
        std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSOutputStream> stream);

    // The shared network thread, started on first use.
    static std::shared_ptr<NSThread> URLRequestThread();
    // One shared queue, made on first use (nothing in the system uses it).
    static std::shared_ptr<NSOperationQueue> defaultOperationQueue();
    // Receives true when an operation with the indicator on starts its
    // connection and false when it ends.
    static HookPoint<void(bool visible)>& networkActivityIndicatorHook();
    // Start-up step "DTURLRequestOperation": the hook sets
    // UIApplication's networkActivityIndicatorVisible on the main queue.
    static void addStartupStep(StartupSequence& sequence);

    static std::string keyPathFromState(int32_t state);
    static bool stateTransitionIsValidToStateCancelled(int32_t from, int32_t to, bool cancelled);

    void start() override;
    void cancel() override;
    bool isCancelled() const override { return cancelled_.load(); }
    bool isReady() const override;
    bool isExecuting() const override { return state_.load() == Executing; }
    bool isFinished() const override { return state_.load() == Finished; }
    bool isAsynchronous() const override { return true; }
    bool isConcurrent() const override { return true; }
    int32_t state() const { return state_.load(); }

    // --- the request and its outcome (any thread) ---------------------------
    std::shared_ptr<NSMutableURLRequest> request() const;
    std::shared_ptr<NSURLResponse> response() const;
    Value responseData() const;
    // The reply's text in the encoding its response names (UTF-8 when it
    // names none or one not known here); nil without a response and data or
    // when the bytes are not text in that encoding.
    Value responseString();
    Value error() const;
    virtual Value responseObject() { return Value(); }
    int64_t totalBytesRead() const { return totalBytesRead_.load(); }
    std::shared_ptr<NSOutputStream> outputStream() const;
    std::shared_ptr<NSThread> createdThread() const { return createdThread_; }
    std::shared_ptr<NSThread> runningThread() const;
    void setRunningThread(std::shared_ptr<NSThread> thread);
    std::vector<std::string> runLoopModes() const;
    void setRunLoopModes(std::vector<std::string> modes);
    bool networkActivityIndicatorVisible() const { return indicatorVisible_.load(); }
    void setNetworkActivityIndicatorVisible(bool visible) { indicatorVisible_ = visible; }
    bool requestBodyGZip() const { return requestBodyGZip_.load(); }
    void setRequestBodyGZip(bool gzip) { requestBodyGZip_ = gzip; }
    // The most reply bytes the operation takes: a longer reply (or a longer
    // announced length) ends it with -1103 (NSURLErrorDataLengthExceedsMaximum)
    // and nothing more is written. 0: no limit (the default).
    int64_t maximumResponseBytes() const { return maximumResponseBytes_.load(); }
    void setMaximumResponseBytes(int64_t bytes) { maximumResponseBytes_ = bytes; }

    // --- connection delegate (network thread) -------------------------------
    void connectionDidReceiveResponse(NSURLConnection& connection, std::shared_ptr<NSURLResponse> response) override;
    void connectionDidReceiveData(NSURLConnection& connection, const Value& data) override;
    void connectionDidFinishLoading(NSURLConnection& connection) override;
    void connectionDidFailWithError(NSURLConnection& connection, const Value& error) override;

    DTURLRequestOperation();
    ~DTURLRequestOperation() override;

protected:
    // Sets the request (a mutable copy) and the output stream (memory when null).
    void initWithRequestOutputStream(std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSOutputStream> stream);
    // Hooks on the network thread, under the operation's lock.
    virtual void didStart();
    virtual void didFinish();
    // Runs didFinish, then moves to Finished.
    void finish();
    // For subclasses that take over a reply (a cached one for a 304).
    void setResponseAndData(std::shared_ptr<NSURLResponse> response, Value data);
    void setError(Value error);
    // The operation's recursive lock.
    NSRecursiveLock& lock() const { return lock_; }

private:
    void setState(int32_t state);
    void startConnection();
    void cancelConnection();
    void closeStream();
    // Past the maximum: the connection is cancelled and the operation fails.
    void failOverLimit(NSURLConnection& connection);

    mutable NSRecursiveLock lock_;
    std::atomic<int32_t> state_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> indicatorVisible_{true};
    std::atomic<bool> requestBodyGZip_{false};
    std::atomic<int64_t> totalBytesRead_{0};
    std::atomic<int64_t> maximumResponseBytes_{0};
    std::shared_ptr<NSMutableURLRequest> request_;
    std::shared_ptr<NSURLResponse> response_;
    Value responseData_;
    Value responseString_;
    Value error_;
    std::shared_ptr<NSOutputStream> outputStream_;
    std::vector<std::string> runLoopModes_;
    std::shared_ptr<NSThread> runningThread_;
    std::shared_ptr<NSThread> createdThread_;
    std::shared_ptr<NSURLConnection> connection_;
};
