/*
 * Delivers the body of a finished operation in two stages. The completion block reports an
 * existing error at once; otherwise a block on the processing queue fetches the body, checks for
 * an error again and hops to the success or failure queue. The body is cached when first read, and
 * an explicitly set JSON error takes precedence over those of the superclass.
 */
#include "payment/APJSONRequestOperation.h"
#include "platform/runtime/NeverDestroyed.h"

#include <mutex>

std::shared_ptr<APJSONRequestOperation> APJSONRequestOperation::JSONRequestOperationWithRequestSuccessFailure(
    rt::ReceivingClass cls, std::shared_ptr<NSURLRequest> request, JSONSuccess success, JSONFailure failure) {
    // The cast gives null when the receiving class does not produce a JSON operation, and the
    // caller then gets null and no handlers are installed.
    auto op = std::dynamic_pointer_cast<APJSONRequestOperation>(operationWithRequest(cls, std::move(request)));
    if (!op) return nullptr;
    op->setCompletionBlockWithSuccessFailure(
        [success](APHTTPRequestOperation& o, const Value& json) {
            if (success) success(o.request(), o.response(), json);
        },
        [failure](APHTTPRequestOperation& o, const Value& error) {
            if (failure)
                failure(o.request(), o.response(), error, static_cast<APJSONRequestOperation&>(o).responseJSON());
        });
    return op;
}

dispatch_queue_t APJSONRequestOperation::processingQueue() {
    static NeverDestroyed<dispatch_queue_t> queue(
        dispatch_queue_create("com.ambrepay.networking.json-request.processing", DISPATCH_QUEUE_CONCURRENT));
    return *queue;
}

Value APJSONRequestOperation::responseJSON() {
    std::lock_guard lock(lock_);
    // Nothing is cached before the operation finishes, so an early call gets nil and a later one
    // can still pick up the body. A body cached earlier is still returned after an error is set.
    if (!responseJSON_ && isFinished() && !jsonError_) {
        Value data = responseData();
        if (!data.bytes().empty()) responseJSON_ = data;
    }
    return responseJSON_;
}

Value APJSONRequestOperation::JSONError() const {
    std::lock_guard lock(lock_);
    return jsonError_;
}

void APJSONRequestOperation::setJSONError(const Value& error) {
    std::lock_guard lock(lock_);
    jsonError_ = error;
}

Value APJSONRequestOperation::error() {
    if (Value json = JSONError()) return json;
    return APHTTPRequestOperation::error();
}

void APJSONRequestOperation::setCompletionBlockWithSuccessFailure(Success success, Failure failure) {
    std::weak_ptr<APJSONRequestOperation> weak = std::static_pointer_cast<APJSONRequestOperation>(shared_from_this());
    setCompletionBlockLocked([weak, success, failure] {
        auto self = weak.lock();
        if (!self) return;
        if (Value err = self->error()) {
            if (failure) dispatch_async(self->callbackQueue(false), [self, failure, err] { failure(*self, err); });
            return;
        }
        dispatch_async(processingQueue(), [self, success, failure] {
            Value json = self->responseJSON();
            // Checked again because an error may have been set since the first check, for example
            // through setJSONError().
            if (Value err = self->error()) {
                if (failure) dispatch_async(self->callbackQueue(false), [self, failure, err] { failure(*self, err); });
            } else if (success) {
                dispatch_async(self->callbackQueue(true), [self, success, json] { success(*self, json); });
            }
        });
    });
}

RT_REGISTER(APJSONRequestOperation);
RT_CLASS_DEFINED(APJSONRequestOperation)
