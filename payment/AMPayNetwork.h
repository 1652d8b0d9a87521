// AMPayNetwork: the payment SDK's HTTP client for the gateway and the log
// endpoint. It posts bytes ("application/octet-stream", 30 s) as a JSON
// request operation on an operation queue of its own and hands back the
// response bytes with the response's header fields, or the error.
//
// Requests may be posted from any thread; the blocks run on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/NSOperation.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/Object.h"

class AMPayNetwork : public NSObject {
    RT_CLASS_DECLARED(AMPayNetwork, NSObject)
public:
    using Success = std::function<void(const Value& responseObject, const Value& headerFields)>;
    using Failure = std::function<void(const Value& error)>;

    // The gateway's replies are a few kilobytes: a longer one fails the post
    // with -1103 (NSURLErrorDataLengthExceedsMaximum), its bytes dropped as they come.
    static constexpr int64_t kMaximumReplyBytes = 4 * 1024 * 1024;

    AMPayNetwork();
    static std::shared_ptr<AMPayNetwork> defaultClient();

    // `url` nil or empty: the configured gateway URL.
    void postWithUrlHeaderDictParamDataSuccessFailure(const Value& url, const Value& headers, const Value& body,
                                                      Success success, Failure failure);
    std::shared_ptr<NSMutableURLRequest> requestWithUrlHeaderDictParamData(const Value& url, const Value& headers,
                                                                           const Value& body) const;
    // Accepted and ignored: the gateway URL is configuration.
    void setUrl(const Value& url);

    std::shared_ptr<NSOperationQueue> operationQueue() const { return queue_; }

private:
    std::shared_ptr<NSOperationQueue> queue_;
};
