/*
 * Builds the gateway request, then turns the transport's outcome into either a decoded object or
 * an error on the operation. didFinish settles which response and data count, taking them from the
 * reply cache on a 304, and decodeResult then pulls the result through resultJSON and
 * responseJSON. Those two remember that they have run, so a reply is parsed and its failure
 * reported once. The operation's lock guards this state and is taken again at nested levels.
 * processReply runs the same reading steps on a reply handed in directly.
 */
#include "rpc/MGRpcOperation.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NSException.h"
#include "rpc/DTURLCache.h"
#include "rpc/MGJsonDecoder.h"
#include "rpc/MGJsonEncoder.h"

RT_REGISTER(MGRpcBaseOperation)
RT_CLASS_DEFINED(MGRpcBaseOperation)
RT_REGISTER(MGRpcOperation)
RT_CLASS_DEFINED(MGRpcOperation)

namespace {

// Holds the operation's lock for a scope, so early returns and exceptions release it. The lock has
// to be recursive: processReply holds it while resultJSON and, inside that, responseJSON take it
// again.
struct OperationLocked {
    explicit OperationLocked(NSRecursiveLock& lock) : lock(lock) { lock.lock(); }
    ~OperationLocked() { lock.unlock(); }
    NSRecursiveLock& lock;
};

// Gives nil and null as "", so callers need only test for empty text; other non-string values
// become their description.
std::string textOf(const Value& v) {
    if (v.isString()) return v.str();
    if (v.isNilOrNull()) return "";
    return v.description();
}

}  // namespace

// --- reading the reply ------------------------------------------------------------

Value MGRpcBaseOperation::rpcError(int64_t code, const std::string& reason, const std::string& description,
                                   const Value& cause) {
    Value info = Value::mutableDictionary();
    info.set(NSLocalizedFailureReasonErrorKey, Value(reason));
    info.set(NSLocalizedDescriptionKey, Value(description));
    // Without a cause the key is left out, so its presence tells that an underlying error exists.
    if (!cause.isNil()) info.set(kDTRpcErrorCauseError, cause);
    return Value::error(MGRpcErrorDomain, code, info.copy());
}

void MGRpcBaseOperation::setResponseJSON(Value json) {
    OperationLocked locked(lock());
    responseJSON_ = std::move(json);
    // Marks the reply as read, so responseJSON returns this value, even a nil one, without looking
    // at the transport's response.
    responseRead_ = true;
    resultJSON_ = Value();
    resultRead_ = false;
}

Value MGRpcBaseOperation::responseJSON() {
    OperationLocked locked(lock());
    // An operation already in error isn't parsed, which keeps a transport error from being
    // replaced by one about the missing body.
    if (responseRead_ || !error().isNil()) return responseJSON_;
    // Set before the checks, so a failed read isn't repeated: later calls return nil and the first
    // error stays.
    responseRead_ = true;
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response());
    // Checked before the body, so a 500 with an HTML page is reported as code 0 and not as bad
    // JSON. A response that isn't HTTP skips this check and is judged by its body alone.
    if (http && http->statusCode() != 200) {
        setError(rpcError(0, NSStringWithFormat("服务器返回的 HTTP 状态码: %ld", static_cast<long>(http->statusCode())),
                          "系统错误，请稍候再试。"));
        return Value();
    }
    Value text = responseString();
    // A reply of only a byte-order mark has no text either.
    if (!text.isString() || text.str().empty() || text.str() == "\xEF\xBB\xBF") {
        setError(rpcError(1, "服务端返回的数据为空。", "服务端返回的数据为空。"));
        return Value();
    }
    Value json = NSJSONSerialization::JSONObjectWithDataOptionsError(responseData(), NSJSONReadingMutableContainers);
    // Covers text that doesn't parse as well as valid JSON of another shape, such as an array.
    if (!json.isDictionary()) {
        setError(rpcError(2, NSStringWithFormat("The response string: %@", text), "服务端返回的数据格式不正确。"));
        return Value();
    }
    responseJSON_ = json;
    return responseJSON_;
}

Value MGRpcBaseOperation::resultJSON() {
    OperationLocked locked(lock());
    if (resultRead_) return resultJSON_;
    resultRead_ = true;
    Value reply = responseJSON();
    // Where reading failed, responseJSON has already set the error, so none is added here.
    if (reply.isNil()) return Value();
    const int32_t status = reply["resultStatus"].intValue();
    if (status == 1000) {
        resultJSON_ = reply["result"];
        return resultJSON_;
    }
    const std::string memo = textOf(reply["memo"]), tips = textOf(reply["tips"]);
    // The user's text is the first non-empty of tips, memo and the status. Status 1002 with memo
    // "busy" and no tips gives "busy"; with neither, "1002". The failure reason stays the memo,
    // even when empty.
    const std::string description = !tips.empty() ? tips : !memo.empty() ? memo : NSStringWithFormat("%d", status);
    setError(rpcError(status, memo, description));
    return Value();
}

// --- the operation ------------------------------------------------------------------

std::shared_ptr<MGRpcOperation> MGRpcOperation::operationWithURLMethodParamsTimeout(const Value& url,
                                                                                    std::shared_ptr<MGRpcMethod> method,
                                                                                    const Value& params,
                                                                                    double timeout) {
    auto request = NSMutableURLRequest::requestWithURL(url);
    request->setCachePolicy(NSURLRequestUseProtocolCachePolicy);
    request->setTimeoutInterval(timeout);
    request->setTotalTimeoutInterval(timeout);  // the whole call's, not only a quiet spell's
    request->setHTTPMethod("POST");
    request->setValueForHTTPHeaderField(Value("application/x-www-form-urlencoded; charset=utf-8"), "Content-Type");
    request->setValueForHTTPHeaderField(Value(NSString::lowercaseString(NSUUID::UUID().UUIDString())), "uuid");
    request->setValueForHTTPHeaderField(Value("Keep-Alive"), "Connection");
    if (method) {
        // Without a method the request stays a POST with no body and no Content-Length.
        Value body = buildRequestDataWithMethodParams(*method, params);
        if (body.isData()) {
            request->setValueForHTTPHeaderField(Value(NSStringWithFormat("%d", static_cast<int>(body.bytes().size()))),
                                                "Content-Length");
            request->setHTTPBody(body);
        }
    }
    // A stored ETag lets the gateway answer 304 without a body; didFinish then takes the reply
    // from the cache.
    Value etag = DTURLCache::sharedCache()->ETagForRequest(*request);
    if (etag.isString() && !etag.str().empty()) request->setValueForHTTPHeaderField(etag, "If-None-Match");

    auto op = make<MGRpcOperation>();
    op->initWithRequestOutputStream(request, nullptr);
    op->setMaximumResponseBytes(kMaximumReplyBytes);
    // Moved only now, since the body above was built from it.
    op->method_ = std::move(method);
    op->params_ = params;
    return op;
}

std::shared_ptr<MGRpcOperation> MGRpcOperation::copy() const {
    // Only the URL is taken from the old request. The factory builds a new one with its own uuid,
    // so headers added to the old one later aren't carried over.
    auto request = this->request();
    return operationWithURLMethodParams(request ? request->URL() : Value(), method_, params_);
}

Value MGRpcOperation::buildRequestDataWithMethodParams(const MGRpcMethod& method, const Value& params) {
    std::string body = "operationType=" + textOf(method.operationType()) + "&requestData=";
    std::string json = MGJsonEncoder::encoder()->encodeObject(params);
    if (json.empty()) {
        body += "[]";
    } else {
        // The listed characters are legal in a URL but would break the form: a bare & in a
        // parameter would end requestData early. The JSON ["a&b"] becomes %5B%22a%26b%22%5D. If
        // escaping fails, nothing follows the equals sign.
        body +=
            CFURLCreateStringByAddingPercentEscapes(json, "", "!*'();:@&=+$,/?%#[]", NSUTF8StringEncoding).value_or("");
    }
    return Value::data(body.data(), body.size());
}

Value MGRpcOperation::resultObject() const {
    OperationLocked locked(lock());
    return resultObject_;
}

void MGRpcOperation::start() {
    // Held across the transport's start: a response present below is one handed
    // in before, never the head of a reply the network thread took meanwhile
    // (that reply is not over, and finishing here read it as empty).
    OperationLocked locked(lock());
    DTURLRequestOperation::start();
    // The isFinished test keeps an operation that ended during the transport's start from being
    // finished twice.
    if (response() && !isFinished()) finish();
}

void MGRpcOperation::didStart() { DTURLRequestOperation::didStart(); }

// Called with the lock held, after response and data are settled. resultObject_ is assigned only
// when the decoder returns, so a failed decode leaves it as it was and sets code 3.
void MGRpcOperation::decodeResult() {
    Value result = resultJSON();
    // A nil result under status 1000 isn't an error: the call succeeds with no object.
    if (result.isNil() || !method_) return;
    try {
        resultObject_ = MGJsonDecoder::decoder()->decodeWithClassNameElementClassFromJSONObject(
            textOf(method_->returnType()), method_->elementClass(), result);
    } catch (const NSException& e) {
        setError(rpcError(3, e.description(), "反序列化对象出错"));
    } catch (const std::exception& e) {
        setError(rpcError(3, e.what(), "反序列化对象出错"));
    }
}

void MGRpcOperation::processReply(std::shared_ptr<NSURLResponse> response, Value data) {
    OperationLocked locked(lock());
    setResponseAndData(std::move(response), std::move(data));
    // An error set earlier stands, and the reply is then stored but not decoded.
    if (error().isNil()) decodeResult();
}

void MGRpcOperation::didFinish() {
    OperationLocked locked(lock());
    // Taken before decoding, which can set an error of its own that must not be wrapped as a
    // network failure.
    const Value transportError = error();
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response());
    auto request = this->request();
    if (transportError.isNil() && http && request) {
        if (http->statusCode() != 304) {
            // Only uncompressed requests are ever looked up, so only their replies are kept.
            if (request->valueForHTTPHeaderField("Content-Encoding").isNil())
                DTURLCache::sharedCache()->storeCachedResponseForRequest(
                    NSCachedURLResponse::cachedResponseWithResponseData(http, responseData()), *request);
        } else {
            // Replaces the response along with the data, because responseJSON would reject the 304
            // status itself.
            auto cached = DTURLCache::sharedCache()->cachedResponseForRequest(*request);
            setResponseAndData(cached ? cached->response() : nullptr, cached ? cached->data() : Value());
        }
    }
    if (transportError.isNil()) {
        decodeResult();
    } else {
        // -999 is NSURLErrorCancelled. It becomes code 4, other transport errors code 0, and both
        // keep the original as their cause.
        const bool cancelled = transportError.code() == -999;
        setError(cancelled ? rpcError(4, "网络已取消", "网络已取消", transportError)
                           : rpcError(0, "网络无法连接", "网络无法连接", transportError));
    }
    if (Value e = error(); !e.isNil()) {
        // The reason is removed from a copy, so the operation's own error keeps it. For code 2 it
        // holds the whole reply text.
        Value shown = e.userInfo().mutableCopy();
        shown.removeKey(NSLocalizedFailureReasonErrorKey);  // may quote the reply
        NSLog("operationType=%@\nerror.code=%ld\nerror.userInfo=%@\nresponseData=%lu bytes",
              method_ ? method_->operationType() : Value(), static_cast<long>(e.code()), shown,
              static_cast<unsigned long>(responseData().bytes().size()));
    }
    // Comes last, so the result or the error is in place before the base class completes the
    // operation.
    DTURLRequestOperation::didFinish();
}
