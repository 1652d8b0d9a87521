// APHTTPRequestOperation: an APURLConnectionOperation with HTTP acceptance
// rules (status codes, content types) per class, the error it builds when a
// response breaks them ("APNetKitErrorDomain" -1011 or -1016), resumption by
// "Range"/"If-Range" after a pause, and success and failure blocks delivered
// on queues of the caller's choice (the main queue by default).
//
// The acceptable sets belong to the receiving class and are replaced for the
// rest of the process by addAcceptableStatusCodes/ContentTypes; a subclass
// without its own set inherits the change.
//
// Thread safety: as its base; the HTTP error is built once, under the lock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "payment/APURLConnectionOperation.h"
#include "platform/dispatch/Dispatch.h"

inline constexpr const char* APNetKitErrorDomain = "APNetKitErrorDomain";
inline constexpr const char* APNetKitOperationFailingURLRequestErrorKey = "APNetKitOperationFailingURLRequestErrorKey";
inline constexpr const char* APNetKitOperationFailingURLResponseErrorKey =
    "APNetKitOperationFailingURLResponseErrorKey";

class APHTTPRequestOperation : public APURLConnectionOperation {
    RT_CLASS_DECLARED(APHTTPRequestOperation, APURLConnectionOperation)
public:
    using Success = std::function<void(APHTTPRequestOperation& operation, const Value& responseObject)>;
    using Failure = std::function<void(APHTTPRequestOperation& operation, const Value& error)>;

    // The class's sets: an index set of codes, and a set of MIME types (nil: any).
    static Value acceptableStatusCodes(rt::ReceivingClass cls);
    static Value acceptableContentTypes(rt::ReceivingClass cls);
    static void addAcceptableStatusCodes(rt::ReceivingClass cls, const Value& codes);
    static void addAcceptableContentTypes(rt::ReceivingClass cls, const Value& types);
    static bool canProcessRequest(rt::ReceivingClass cls, const std::shared_ptr<NSURLRequest>& request);

    bool hasAcceptableStatusCode();
    bool hasAcceptableContentType();
    Value error() override;
    uint64_t responseStringEncoding() override;
    // Prepares "Range" (and "If-Range" from the first response's "ETag") for the resumed request.
    void pause() override;
    virtual void setCompletionBlockWithSuccessFailure(Success success, Failure failure);

    dispatch_queue_t successCallbackQueue() const;
    void setSuccessCallbackQueue(dispatch_queue_t queue);
    dispatch_queue_t failureCallbackQueue() const;
    void setFailureCallbackQueue(dispatch_queue_t queue);

    // The status code, 200 for a response that is not HTTP; 0 without a response.
    int statusCode() const;
    // "200-299" style text of an index set.
    static std::string rangesDescription(const Value& indexSet);

protected:
    dispatch_queue_t callbackQueue(bool success) const;

private:
    Value httpError_;
    dispatch_queue_t successQueue_, failureQueue_;
};
