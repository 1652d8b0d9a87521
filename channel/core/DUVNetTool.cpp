/*
 * Sends one coded POST over a URL connection and reads the reply pieces with a different decoder
 * from the one that matches the request's coding. The object is its own delegate: the call stores
 * the callbacks, and the connection's later events find them there. The shared instance lives in a
 * slot that can be emptied and refilled.
 */
#include "channel/core/DUVNetTool.h"

#include <mutex>

#include "channel/core/DecodeGzipBase64.h"
#include "platform/foundation/Format.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {
std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<DUVNetTool>& instanceSlot() {
    static NeverDestroyed<std::shared_ptr<DUVNetTool>> instance;
    return *instance;
}
}  // namespace

std::shared_ptr<DUVNetTool> DUVNetTool::sharedInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    // Test and creation share one lock, so two first callers get the same object. The mutex is not
    // recursive: the constructor must not ask for the shared instance.
    if (!instanceSlot()) instanceSlot() = make<DUVNetTool>();
    return instanceSlot();
}

void DUVNetTool::distroyInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    // Holders of the old pointer keep that object alive; the next sharedInstance() makes a fresh
    // one.
    instanceSlot().reset();
}

void DUVNetTool::POSTParametersSuccessFailure(const std::string& URLString, const Value& parameters, Success success,
                                              Failure failure) {
    // Stored before the connection starts, because the delegate methods read them. One pair serves
    // the whole object, so run one request at a time.
    successBlock_ = std::move(success);
    failureBlock_ = std::move(failure);
    auto request = NSMutableURLRequest::requestWithURL(Value::url(URLString));
    request->setCachePolicy(NSURLRequestReloadIgnoringLocalCacheData);
    request->setTimeoutInterval(10.0);
    request->setTotalTimeoutInterval(10.0);  // the whole call's, not only a quiet spell's
    request->setValueForHTTPHeaderField(Value("text/html"), "Content-Type");
    request->setHTTPBody(DecodeGzipBase64::codingJSON(parameters));
    request->setHTTPMethod("POST");
    auto self = std::dynamic_pointer_cast<DUVNetTool>(shared_from_this());
    connection_ = NSURLConnection::connectionWithRequestDelegate(request, self);
}

void DUVNetTool::connectionDidReceiveResponse(NSURLConnection&, std::shared_ptr<NSURLResponse>) {
    NSLog("*********************请求开始*********************");
}

void DUVNetTool::connectionDidReceiveData(NSURLConnection&, const Value& data) {
    // A piece that does not inflate or parse reaches the success callback as an absent value.
    if (successBlock_) successBlock_(DecodeGzipBase64::duv_decodingJSON(data));
}

void DUVNetTool::connectionDidFailWithError(NSURLConnection&, const Value& error) {
    NSLog("***********************请求失败**************");
    NSLog("失败信息: %@", error);
    if (failureBlock_) failureBlock_(error);
}
