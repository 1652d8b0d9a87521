// APJSONRequestOperation: the HTTP request operation the payment transport
// uses. It accepts the JSON-ish content types (and "application/octet-stream"
// and "text/plain"), does its completion work on one concurrent processing
// queue, and hands the caller the response body as it was received
// (`responseJSON`): nothing is parsed at this layer.
//
// Thread safety: as its base.
#pragma once

#include "payment/APHTTPRequestOperation.h"

class APJSONRequestOperation : public APHTTPRequestOperation {
    RT_CLASS_DECLARED(APJSONRequestOperation, APHTTPRequestOperation)
public:
    using JSONSuccess = std::function<void(std::shared_ptr<NSURLRequest>, std::shared_ptr<NSURLResponse>, Value)>;
    using JSONFailure =
        std::function<void(std::shared_ptr<NSURLRequest>, std::shared_ptr<NSURLResponse>, Value error, Value)>;

    // A new operation of the receiving class, not started.
    static std::shared_ptr<APJSONRequestOperation> JSONRequestOperationWithRequestSuccessFailure(
        rt::ReceivingClass cls, std::shared_ptr<NSURLRequest> request, JSONSuccess success, JSONFailure failure);

    // The body bytes once finished (nil before, for an empty body, or once JSONError is set).
    Value responseJSON();
    Value JSONError() const;
    void setJSONError(const Value& error);
    Value error() override;
    void setCompletionBlockWithSuccessFailure(Success success, Failure failure) override;

    static dispatch_queue_t processingQueue();

private:
    Value responseJSON_;
    Value jsonError_;
};
