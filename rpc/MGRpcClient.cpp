/*
 * Carries a remote call from method and parameters to a decoded result along two paths that share
 * one request queue. The synchronous path passes its operation through the interceptors, queues
 * it, blocks until it finishes, then returns the result or raises the error. The asynchronous path
 * queues the operation, hands it back at once and delivers the outcome on the main queue. The
 * interceptor list and the default client have separate locks, and neither is held while a request
 * runs.
 */
#include "rpc/MGRpcClient.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NSException.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(MGRpcClient)
RT_CLASS_DEFINED(MGRpcClient)
RT_REGISTER(MGRpcMethod)
RT_CLASS_DEFINED(MGRpcMethod)

namespace {

// The mutex guards the pointer, not the client: a caller already holding the client keeps it alive
// after the slot is cleared.
struct DefaultSlot {
    std::mutex mutex;
    std::shared_ptr<MGRpcClient> client;
};

DefaultSlot& defaultSlot() {
    static NeverDestroyed<DefaultSlot> slot;  // reached from worker threads until the process ends
    return *slot;
}

}  // namespace

MGRpcClient::MGRpcClient() : requestQueue_(NSOperationQueue::create()), configManager_(make<MGRpcConfigManager>()) {
    requestQueue_->setMaxConcurrentOperationCount(kMaxConcurrentRequests);
    requestQueue_->setName("MGRpcClient.requestQueue");
}

std::shared_ptr<MGRpcClient> MGRpcClient::defaultClient() {
    auto& slot = defaultSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.client) {
        slot.client = make<MGRpcClient>();
        // Set under the lock, before the client is handed out, so no caller gets it without gzip
        // configured.
        slot.client->configManager_->globalConfig()->setRequestGZip(true);
    }
    return slot.client;
}

void MGRpcClient::discardDefaultClient() {
    auto& slot = defaultSlot();
    std::lock_guard lock(slot.mutex);
    slot.client.reset();
}

void MGRpcClient::addInterceptor(std::shared_ptr<MGRpcInterceptor> interceptor) {
    // Nulls are dropped here because executeOperation calls the entries unchecked.
    if (!interceptor) return;
    std::lock_guard lock(mutex_);
    interceptors_.push_back(std::move(interceptor));
}

std::vector<std::shared_ptr<MGRpcInterceptor>> MGRpcClient::interceptors() const {
    std::lock_guard lock(mutex_);
    // A copy, so interceptors run without the lock and may themselves call addInterceptor.
    return interceptors_;
}

Value MGRpcClient::executeMethodParams(std::shared_ptr<MGRpcMethod> method, const Value& params) {
    // Read before `method` is moved away below; a null method or a type that is not text looks up
    // the empty type.
    const std::string type = method && method->operationType().isString() ? method->operationType().str().str() : "";
    // Asked once per call, since a lookup can use up the thread's one-call slot.
    auto config = preferredConfig(type);
    auto op = MGRpcOperation::operationWithURLMethodParams(config->gatewayURL(), std::move(method), params);
    op->setNetworkActivityIndicatorVisible(config->networkActivityIndicatorVisible());
    op->setRequestBodyGZip(config->requestGZip());
    return executeOperation(op);
}

Value MGRpcClient::executeOperation(std::shared_ptr<MGRpcOperation> operation) {
    // One snapshot serves both loops, so an interceptor added during the call does not see its end
    // alone.
    const auto chain = interceptors();
    for (const auto& interceptor : chain) {
        if (!operation) return Value();
        operation = interceptor->beforeRpcOperation(operation);
    }
    if (!operation) return Value();
    // Cancelled before queueing: the call ends with nil, and the after hooks are skipped.
    if (Value e = operation->error(); e.isError() && e.code() == NSURLErrorCancelled) return Value();

    operation->setStartTime(PlatformClock::now());
    requestQueue_->addOperation(operation);
    operation->waitUntilFinished();

    // Same order as before the call, and ahead of the error check, so an interceptor can still
    // replace a failed operation.
    for (const auto& interceptor : chain) {
        if (!operation) return Value();
        operation = interceptor->afterRpcOperation(operation);
    }
    if (!operation) return Value();
    if (Value e = operation->error(); !e.isNil()) {
        // Works on a copy, leaving the operation's own error without the added entry.
        Value info = e.userInfo().isDictionary() ? e.userInfo().mutableCopy() : Value::mutableDictionary();
        info.set("operation", Value(operation));
        Value description = e.userInfo()[NSLocalizedDescriptionKey];
        MGRpcException(MGRpcException::kName, description.isString() ? description : Value(""), info.copy(),
                       static_cast<int32_t>(e.code()))
            .raise();
    }
    return operation->resultObject();
}

std::shared_ptr<MGRpcOperation> MGRpcClient::executeMethodAsyncParamsCompletionBlock(
    std::shared_ptr<MGRpcMethod> method, const Value& params,
    std::function<void(const Value& result, const Value& error)> completion) {
    const std::string type = method && method->operationType().isString() ? method->operationType().str().str() : "";
    auto config = preferredConfig(type);
    auto op = MGRpcOperation::operationWithURLMethodParamsTimeout(config->gatewayURL(), std::move(method), params,
                                                                  config->timeout());
    // The operation holds this block, so a strong capture would be a cycle that keeps it alive.
    std::weak_ptr<MGRpcOperation> weak = op;
    op->setCompletionBlock([weak, completion] {
        auto finished = weak.lock();
        if (!completion) return;
        // Taken now, while the operation is sure to be alive.
        Value result = finished ? finished->resultObject() : Value();
        Value error = finished ? finished->error() : Value();
        dispatch_async(dispatch_get_main_queue(), [completion, result, error] {
            try {
                completion(result, error);
            } catch (const std::exception&) {
                // An exception from the caller's block is dropped here.
            }
        });
    });
    requestQueue_->addOperation(op);
    return op;
}

void MGRpcClient::cancelAllOperationsInThread(const std::shared_ptr<NSThread>& thread) {
    for (const auto& op : requestQueue_->operations()) {
        // Matches the thread that made the operation, not the one running it; asynchronous calls
        // made there are cancelled too.
        auto rpc = std::dynamic_pointer_cast<DTURLRequestOperation>(op);
        if (rpc && rpc->createdThread() == thread) rpc->cancel();
    }
}

Value MGRpcUtils::errorWithCodeReasonDescription(int64_t code, const Value& reason, const Value& description) {
    Value info = Value::mutableDictionary();
    // A nil argument leaves its key out.
    if (!reason.isNil()) info.set(NSLocalizedFailureReasonErrorKey, reason);
    if (!description.isNil()) info.set(NSLocalizedDescriptionKey, description);
    return Value::error(MGRpcErrorDomain, code, info.copy());
}
