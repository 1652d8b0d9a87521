// NetWorkManager: the channel API's coded client. It posts a dictionary in
// the wire coding (DecodeGzipBase64) to API base + route path and hands back
// the decoded reply.
//
// A request: POST, "Content-Type: text/html", a 10 s time-out, the coded
// body. Completion: a reply without a body is a failure (the library's
// error), and so is a body that decodes to nothing (error -1016, "cannot
// decode"): the callers turn both into their transport failure ("服务器错误").
// Any body that decodes is a success with the decoded reply. The HTTP status
// is not examined (callers rely on this: a refusal may come coded under any
// status; a status of 400 or more is logged). A body that cannot be coded (no key table, a
// value JSON cannot hold) fails the call locally: nothing is posted.
//
// Threads: one shared instance, created once from any thread; requests are
// started on the main thread and both callbacks run on the main queue,
// exactly one of them per request.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/URLSessionManager.h"

class NetWorkManager : public SDPURLSessionManager {
    RT_CLASS(NetWorkManager, SDPURLSessionManager)

    using Success = std::function<void(const Value& reply)>;
    using Failure = std::function<void(const Value& error)>;

    // The API's replies are a few kilobytes; a longer body fails the call with
    // -1103 (NSURLErrorDataLengthExceedsMaximum), its bytes dropped as they come.
    static constexpr int64_t kMaximumReplyBytes = 4 * 1024 * 1024;

    static std::shared_ptr<NetWorkManager> sharedInstance();

    // Posts to ZQRouteTable::urlFor(path).
    void PostCouponURLParametersSuccessFailure(const std::string& path, const Value& parameters, Success success,
                                               Failure failure);
    // Posts to a full URL.
    void POSTParametersSuccessFailure(const std::string& URLString, const Value& parameters, Success success,
                                      Failure failure);
};
