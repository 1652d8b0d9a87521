/*
 * Builds POST requests and runs each one as a JSON request operation on this client's own queue.
 * The operation's blocks drop the request object and pass on the reply with its header fields, or
 * the error. The reply limit is set before the operation is queued, since it may start at once
 * from then on.
 */
#include "payment/AMPayNetwork.h"

#include "payment/AMPaySettings.h"
#include "payment/APJSONRequestOperation.h"

AMPayNetwork::AMPayNetwork() : queue_(NSOperationQueue::create()) {}

std::shared_ptr<AMPayNetwork> AMPayNetwork::defaultClient() { return rt::sharedInstance<AMPayNetwork>(staticClass()); }

std::shared_ptr<NSMutableURLRequest> AMPayNetwork::requestWithUrlHeaderDictParamData(const Value& url,
                                                                                     const Value& headers,
                                                                                     const Value& body) const {
    // A value that is not a string is treated like an empty one, so the processor can pass nil for
    // its gateway calls.
    std::string text = url.isString() && !url.str().empty() ? url.str() : AMPaySettings::current().gatewayURL;
    auto request = NSMutableURLRequest::requestWithURL(Value::url(text));
    request->setHTTPMethod("POST");
    request->setTimeoutInterval(30);
    request->setTotalTimeoutInterval(30);  // the whole call's, not only a quiet spell's
    request->setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
    // A body that is not data is left out and the request goes without one.
    if (body.isData()) request->setHTTPBody(body);
    // Set after Content-Type, so a caller's header of that name replaces it.
    for (const auto& [name, value] : headers.entries())
        if (name.isString() && value.isString()) request->setValueForHTTPHeaderField(value, name.str());
    return request;
}

void AMPayNetwork::postWithUrlHeaderDictParamDataSuccessFailure(const Value& url, const Value& headers,
                                                                const Value& body, Success success, Failure failure) {
    auto request = requestWithUrlHeaderDictParamData(url, headers, body);
    auto op = APJSONRequestOperation::JSONRequestOperationWithRequestSuccessFailure(
        APJSONRequestOperation::staticClass(), request,
        [success](std::shared_ptr<NSURLRequest>, std::shared_ptr<NSURLResponse> response, Value json) {
            // Only an HTTP response has header fields; for another kind the block gets a nil
            // Value.
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
            if (success) success(json, http ? http->allHeaderFields() : Value());
        },
        [failure](std::shared_ptr<NSURLRequest>, std::shared_ptr<NSURLResponse>, Value error, Value) {
            if (failure) failure(error);
        });
    op->setMaximumResponseBytes(kMaximumReplyBytes);
    queue_->addOperation(op);
}

void AMPayNetwork::setUrl(const Value&) {}

RT_REGISTER(AMPayNetwork);
RT_CLASS_DEFINED(AMPayNetwork)
