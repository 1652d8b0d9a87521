// DUVSdpNetTool: the channel API's plain client: form-encoded posts (or GETs)
// with an ordinary JSON reply, no wire coding.
//
// The library's serializers decide what fails (status outside 200-299, an
// unacceptable content type, JSON that does not parse); "text/html" replies
// are accepted as JSON. A reply that reads as nothing (an empty or blank
// body, JSON null) fails too (error -1016), where the library would call it
// a success. The platform's default time-out applies. A reply past
// NetWorkManager::kMaximumReplyBytes fails with -1103, as the coded client's.
//
// Threads: one shared instance, created once from any thread; requests are
// started on the main thread; callbacks run on the main queue, exactly one
// per request (none for an unknown method).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/HTTPSessionManager.h"

class DUVSdpNetTool : public SDPHTTPSessionManager {
    RT_CLASS(DUVSdpNetTool, SDPHTTPSessionManager)

    using Success = std::function<void(const Value& reply)>;
    using Failure = std::function<void(const Value& error)>;

    static std::shared_ptr<DUVSdpNetTool> sharedTool();

    // Method 0 posts a form, 1 sends a GET; any other method does nothing.
    void requestWithURLStringParametersMethodSuccessFailure(const std::string& URLString, const Value& parameters,
                                                            int method, Success success, Failure failure);
    // A form post to ZQRouteTable::urlFor(path).
    void PostWithURLStringParametersSuccessFailure(const std::string& path, const Value& parameters, Success success,
                                                   Failure failure);
};
