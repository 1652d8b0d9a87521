// NetworkInterface: the aggregator's small HTTP transport. Every request gets
// a session of its own (default configuration, a delegate of its own that
// keeps the body and answers server trust as this object does, the main
// queue as its delegate queue) with one data task, started at once;
// the session is let go once its task ends.
//
// Forms (URL text, parameter text, method "POST" or anything else for GET):
//  - asynchronous, 6 s: the block gets the reply as a mutable dictionary, or
//    nil on a transport error, an empty body or a body that is not a JSON
//    object; it always runs on the main thread;
//  - synchronous dictionary, 6 s: any HTTP response is a reply (the status is
//    not looked at): a mutable dictionary, empty when the body is empty or not
//    a JSON object; nil on a transport error;
//  - synchronous array, 3 s, local cache ignored: the elements of a JSON array
//    body, else an empty array.
// A POST carries the parameter text as its UTF-8 body with only
// "Content-Length" set; a GET appends "?" and the parameter text (escaped,
// except in the array form) when it is not empty.
//
// A reply body past kMaximumReplyBytes (the aggregator's replies are a few
// kilobytes) is a transport error (-1103, NSURLErrorDataLengthExceedsMaximum):
// its bytes are dropped as they come and the task is cancelled.
//
// Server trust is evaluated with the default policy (system and test anchors,
// host name checked); nothing accepts a certificate by itself.
//
// Threads: the asynchronous form may be called from any thread. The
// synchronous forms block the calling thread until the task ends and the
// session delivers on the main queue, so they refuse the main thread (log,
// nil); call them from a background queue. Keeps no state.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/net/NSURLSession.h"

class NetworkInterface : public NSURLSessionDelegate, public std::enable_shared_from_this<NetworkInterface> {
public:
    using ReplyBlock = std::function<void(const Value& reply)>;

    static std::shared_ptr<NetworkInterface> sharedInstance();
    static double defaultRequesTimeOut() { return 6.0; }
    static constexpr int64_t kMaximumReplyBytes = 4 * 1024 * 1024;

    void addHttpRequestParamMethodCompletionBlock(const std::string& url, const std::string& param,
                                                  const std::string& method, ReplyBlock block);
    void addHttpRequestParamMethodCompletionBlockTimeout(const std::string& url, const std::string& param,
                                                         const std::string& method, ReplyBlock block, double timeout);
    // Must not be called on the main thread.
    Value addSyncHttpRequestParamMethod(const std::string& url, const std::string& param, const std::string& method);
    Value addSyncHttpRequestParamMethodTimeout(const std::string& url, const std::string& param,
                                               const std::string& method, double timeout);
    Value addSyncHttpRequest2ParamMethod(const std::string& url, const std::string& param, const std::string& method);

    void URLSessionDidReceiveChallengeCompletionHandler(NSURLSession& session,
                                                        std::shared_ptr<NSURLAuthenticationChallenge> challenge,
                                                        ChallengeCompletion completion) override;

private:
    enum class Form { Async, SyncDictionary, SyncArray };
    std::shared_ptr<NSURLRequest> buildRequest(const std::string& url, const std::string& param,
                                               const std::string& method, double timeout, Form form);
    // Starts the task; false (nothing started) when the request cannot be made.
    bool start(std::shared_ptr<NSURLRequest> request, NSURLSession::DataCompletion completion);
    Value waitFor(std::shared_ptr<NSURLRequest> request, Form form);
};
