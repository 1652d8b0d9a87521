// NSURLConnection: the older, delegate-based way to load one request.
//
// A connection delivers its delegate callbacks on the run loop it is
// scheduled on (by default the run loop of the thread that starts it, in the
// default mode), in the modes it is scheduled for: response, the data chunks
// as they arrive, then finish or fail. Redirects, server-trust challenges
// (answered through the challenge's sender), will-cache and new-body-stream
// questions are asked there too. The connection keeps its delegate until it
// finishes, fails or is cancelled; after cancel no callback arrives.
//
// Every delegate method is optional: its base body does what the platform
// does when the method is absent (named beside each), and the connection
// always calls it, so an override is never missed, listed with RT_OP or
// not. A delegate that answers only sometimes calls the base body.
//
// Registered URL protocols (NSURLProtocol.h) are consulted for every
// connection. The transport is the same as the sessions'.
//
// sendSynchronousRequest blocks the calling thread until the load ends; the
// request's time-out (on the platform clock) bounds it. Never call it on a
// thread whose run loop or queue a URL protocol of the load depends on.
//
// Thread safety: start, cancel and scheduling may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/net/NSURLSession.h"

class NSURLConnection;

class NSURLConnectionDelegate {
public:
    virtual ~NSURLConnectionDelegate() = default;
    virtual void connectionDidFailWithError(NSURLConnection& connection, const Value& error);
    // Base: true.
    virtual bool connectionShouldUseCredentialStorage(NSURLConnection& connection);
    // Answer through challenge->sender(). Base: performs default handling.
    virtual void connectionWillSendRequestForAuthenticationChallenge(
        NSURLConnection& connection, std::shared_ptr<NSURLAuthenticationChallenge> challenge);
};

class NSURLConnectionDataDelegate : public virtual NSURLConnectionDelegate {
public:
    // nil refuses the redirect (the 3xx is then the response). Base: follow.
    virtual std::shared_ptr<NSURLRequest> connectionWillSendRequestRedirectResponse(
        NSURLConnection& connection, std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSURLResponse> redirect);
    virtual void connectionDidReceiveResponse(NSURLConnection& connection, std::shared_ptr<NSURLResponse> response);
    virtual void connectionDidReceiveData(NSURLConnection& connection, const Value& data);
    // Base: a copy of the request's body stream (nil without one).
    virtual std::shared_ptr<NSInputStream> connectionNeedNewBodyStream(NSURLConnection& connection,
                                                                       std::shared_ptr<NSURLRequest> request);
    virtual void connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(NSURLConnection& connection,
                                                                                     int64_t bytesWritten,
                                                                                     int64_t totalBytesWritten,
                                                                                     int64_t totalBytesExpected);
    // nil stores nothing. Base: the proposed response.
    virtual std::shared_ptr<NSCachedURLResponse> connectionWillCacheResponse(
        NSURLConnection& connection, std::shared_ptr<NSCachedURLResponse> cachedResponse);
    virtual void connectionDidFinishLoading(NSURLConnection& connection);
};

struct ConnectionBridge;

class NSURLConnection : public NSObject {
    RT_CLASS_DECLARED(NSURLConnection, NSObject)

    // Starts at once, scheduled on the calling thread's run loop.
    static std::shared_ptr<NSURLConnection> connectionWithRequestDelegate(
        std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSURLConnectionDelegate> delegate);
    // initWithRequest:delegate:startImmediately:
    static std::shared_ptr<NSURLConnection> connectionWithRequestDelegateStartImmediately(
        std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSURLConnectionDelegate> delegate,
        bool startImmediately);

    // Before start: where callbacks go (several modes may be added).
    void scheduleInRunLoopForMode(const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode);
    void unscheduleFromRunLoopForMode(const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode);
    void start();
    void cancel();

    std::shared_ptr<NSURLRequest> originalRequest() const { return original_; }
    std::shared_ptr<NSURLRequest> currentRequest() const;

    // Loads the request and waits. The body, or nil with *error set.
    static Value sendSynchronousRequestReturningResponseError(std::shared_ptr<NSURLRequest> request,
                                                              std::shared_ptr<NSURLResponse>* response, Value* error);

    NSURLConnection() = default;
    ~NSURLConnection() override;

private:
    friend struct ConnectionBridge;
    std::shared_ptr<NSURLRequest> original_;
    mutable std::mutex mutex_;
    std::shared_ptr<NSURLConnectionDelegate> delegate_;
    std::shared_ptr<NSRunLoop> runLoop_;
    std::vector<std::string> modes_;
    bool started_ = false;
    bool done_ = false;
    std::shared_ptr<NSURLSession> session_;
    std::shared_ptr<NSURLSessionDataTask> task_;
};
