// DUVNetTool: the channel SDK's oldest API client, over the platform's URL
// connection: a coded POST whose reply pieces are read as gzip-compressed
// plain JSON, each handed to the success callback as it arrives. Nothing in
// the system calls it; it is kept whole for the SDK's completeness.
//
// Threads: the shared instance is created and dropped under a lock; requests
// start on the main thread and call back on the main run loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/net/NSURLConnection.h"
#include "platform/runtime/Object.h"

class DUVNetTool : public NSObject, public NSURLConnectionDataDelegate {
    RT_CLASS(DUVNetTool, NSObject)

    using Success = std::function<void(const Value& reply)>;
    using Failure = std::function<void(const Value& error)>;

    static std::shared_ptr<DUVNetTool> sharedInstance();
    static void distroyInstance();

    // Keeps the callbacks (replacing earlier ones) and starts the connection.
    void POSTParametersSuccessFailure(const std::string& URLString, const Value& parameters, Success success,
                                      Failure failure);

    Success successBlock() const { return successBlock_; }
    Failure failureBlock() const { return failureBlock_; }

    void connectionDidReceiveResponse(NSURLConnection& connection, std::shared_ptr<NSURLResponse> response) override;
    void connectionDidReceiveData(NSURLConnection& connection, const Value& data) override;
    void connectionDidFailWithError(NSURLConnection& connection, const Value& error) override;

private:
    Success successBlock_;
    Failure failureBlock_;
    std::shared_ptr<NSURLConnection> connection_;
};
