/*
 * Wraps the session manager so that a caller gets either a usable reply or an error. Posts by path
 * are turned into full URLs and go through the general request method, which filters out empty
 * replies before the caller's success callback. The callbacks travel by value inside the lambdas,
 * since the reply comes after the call has returned.
 */
#include "channel/core/DUVSdpNetTool.h"

#include "channel/core/NetWorkManager.h"
#include "channel/core/ZQRouteTable.h"
#include "platform/foundation/Format.h"
#include "platform/runtime/NeverDestroyed.h"

std::shared_ptr<DUVSdpNetTool> DUVSdpNetTool::sharedTool() {
    static NeverDestroyed<std::shared_ptr<DUVSdpNetTool>> shared([] {
        auto m = make<DUVSdpNetTool>();
        // There is no base URL, so the request methods need complete URLs; ZQRouteTable::urlFor
        // supplies them for posts by path.
        m->initWithBaseURLSessionConfiguration(Value(), nullptr);
        m->setMaximumResponseBytes(NetWorkManager::kMaximumReplyBytes);
        auto serializer = m->responseSerializer();
        // The accepted types are copied, extended and set back, which keeps those the serializer
        // already had.
        Value types = serializer->acceptableContentTypes().mutableCopy();
        types.add(Value("text/html"));
        serializer->setAcceptableContentTypes(types);
        return m;
    }());
    return *shared;
}

void DUVSdpNetTool::requestWithURLStringParametersMethodSuccessFailure(const std::string& URLString,
                                                                       const Value& parameters, int method,
                                                                       Success success, Failure failure) {
    // A success status with a body that reads as nothing (empty, blank or
    // JSON null) is a failed call, never an empty success.
    auto onSuccess = [success, failure, method](const Task&, const Value& reply) {
        // A 200 reply whose body is the JSON text null ends here: the caller's failure gets -1016
        // and its success is not called.
        if (reply.isNilOrNull()) {
            Value error =
                Value::error("NSURLErrorDomain", -1016, Value::dictionary({{"NSLocalizedDescription", "empty reply"}}));
            NSLog(method == 0 ? "error = %@" : "%@", error);
            if (failure) failure(error);
            return;
        }
        if (success) success(reply);
    };
    // With a method such as 2 neither branch runs, so neither callback is ever called.
    if (method == 0) {
        POSTParametersProgressSuccessFailure(URLString, parameters, nullptr, onSuccess,
                                             [failure](const Task&, const Value& error) {
                                                 NSLog("error = %@", error);
                                                 if (failure) failure(error);
                                             });
    } else if (method == 1) {
        GETParametersProgressSuccessFailure(URLString, parameters, nullptr, onSuccess,
                                            [failure](const Task&, const Value& error) {
                                                NSLog("%@", error);
                                                if (failure) failure(error);
                                            });
    }
}

void DUVSdpNetTool::PostWithURLStringParametersSuccessFailure(const std::string& path, const Value& parameters,
                                                              Success success, Failure failure) {
    // The wrapper given as failure is never empty, so the caller's own callback is tested inside
    // it. A failed post is logged twice, once by the request method and once here.
    requestWithURLStringParametersMethodSuccessFailure(ZQRouteTable::urlFor(path), parameters, 0, std::move(success),
                                                       [failure](const Value& error) {
                                                           NSLog("error = %@", error);
                                                           if (failure) failure(error);
                                                       });
}
