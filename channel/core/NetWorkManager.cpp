/*
 * Posts coded dictionaries to the channel API and hands back decoded replies through a success or
 * a failure callback. A call codes its parameters first, then builds the request, then starts a
 * data task whose completion judges the reply by its body and not by its status. Errors found
 * before the task exists are reported through the main queue, not from inside the call.
 */
#include "channel/core/NetWorkManager.h"

#include "channel/core/DecodeGzipBase64.h"
#include "channel/core/ZQRouteTable.h"
#include "http/HTTPRequestSerializer.h"
#include "platform/foundation/Format.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

// Queues the callback even when the caller is already on the main thread, so a caller never sees
// its failure run before the post method has returned.
void failOnMain(NetWorkManager::Failure failure, Value error) {
    dispatch_async(dispatch_get_main_queue(), [failure = std::move(failure), error] {
        if (failure) failure(error);
    });
}

}  // namespace

std::shared_ptr<NetWorkManager> NetWorkManager::sharedInstance() {
    static NeverDestroyed<std::shared_ptr<NetWorkManager>> shared([] {
        auto m = make<NetWorkManager>();
        m->initWithSessionConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration());
        // The shared client is fully set up inside the initializer of a function static, so a
        // thread that gets it cannot see it without its size limit or serializer.
        m->setMaximumResponseBytes(kMaximumReplyBytes);
        auto serializer = SDPHTTPResponseSerializer::serializer();
        serializer->setAcceptableContentTypes(
            Value::set({"application/json", "text/html", "text/json", "text/javascript", "text/plain"}));
        m->setResponseSerializer(serializer);
        return m;
    }());
    return *shared;
}

void NetWorkManager::PostCouponURLParametersSuccessFailure(const std::string& path, const Value& parameters,
                                                           Success success, Failure failure) {
    POSTParametersSuccessFailure(ZQRouteTable::urlFor(path), parameters, std::move(success), std::move(failure));
}

void NetWorkManager::POSTParametersSuccessFailure(const std::string& URLString, const Value& parameters,
                                                  Success success, Failure failure) {
    Value body = DecodeGzipBase64::codingJSON(parameters);
    if (!body) {
        failOnMain(std::move(failure), Value::error("DecodeGzipBase64", -1,
                                                    Value::dictionary({{"NSLocalizedDescription", "body not coded"}})));
        return;
    }
    // No parameters are given to the serializer, since it would encode them its own way; the coded
    // body is attached by hand below.
    Value error;
    auto request = SDPHTTPRequestSerializer::serializer()->requestWithMethodURLStringParametersError("POST", URLString,
                                                                                                     Value(), &error);
    if (!request) {
        failOnMain(std::move(failure), error);
        return;
    }
    request->setTimeoutInterval(10.0);
    // A reply that trickles in a few bytes every 9 s would keep resetting the idle limit above;
    // this one ends the call after 10 s all the same.
    request->setTotalTimeoutInterval(10.0);  // the whole call's, not only a quiet spell's
    request->setValueForHTTPHeaderField(Value("text/html"), "Content-Type");
    request->setHTTPBody(body);
    auto task = dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
        request, nullptr, nullptr,
        [success = std::move(success), failure = std::move(failure), URLString](
            std::shared_ptr<NSURLResponse> response, const Value& responseObject, const Value& error) {
            // The cast gives null when there is no HTTP response, as after a connection failure,
            // so the status is read only behind the check. It is logged and decides nothing.
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
            if (http && http->statusCode() >= 400)
                NSLog("NetWorkManager: status %ld from %@", http->statusCode(), URLString);
            // The body is looked at before the error: a reply with bytes goes on to decoding even
            // if an error came with it. Without bytes the given error is passed on, and -1011
            // stands in when there is none.
            if (!responseObject.isData() || responseObject.bytes().empty()) {
                if (failure)
                    failure(error ? error
                                  : Value::error("NSURLErrorDomain", -1011,
                                                 Value::dictionary({{"NSLocalizedDescription", "empty reply"}})));
                return;
            }
            // A body that decodes to nothing is a failed call, never an
            // empty success, whatever the status said.
            Value reply = DecodeGzipBase64::decodingJSON(responseObject);
            // A decoded null counts as nothing too, so a success callback can rely on getting a
            // real value.
            if (reply.isNilOrNull()) {
                if (failure)
                    failure(Value::error("NSURLErrorDomain", -1016,
                                         Value::dictionary({{"NSLocalizedDescription", "reply does not decode"}})));
                return;
            }
            if (success) success(reply);
        });
    if (!task) {
        failOnMain(std::move(failure), Value::error("NSURLErrorDomain", -1, Value()));
        return;
    }
    // A data task is created suspended, so nothing is sent until this call.
    task->resume();
}
