/*
 * Decides whether a response is acceptable, turns a refusal into an error and delivers the
 * outcome. The allowed codes and types hang on the runtime class and are looked up along the
 * superclass chain. The error is built lazily from them and then kept; the completion block asks
 * for it first, and its presence selects the failure or the success path, each with its own queue.
 * Pausing rewrites the request for a partial fetch before the base class takes over.
 */
#include "payment/APHTTPRequestOperation.h"

#include <cctype>

#include "payment/APJSONRequestOperation.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NSURL.h"

namespace {

// Only the addresses of these two objects matter, as keys of the values associated with a class.
// They must stay separate objects; their equal contents play no part.
const char kStatusCodesKey = 0;
const char kContentTypesKey = 0;

Value defaultStatusCodes() {
    Value codes = Value::mutableIndexSet();
    // The arguments are a start and a length, so this covers 200 to 299.
    codes.addIndexesInRange(200, 100);
    return codes;
}

// The class's own set, else its superclass's, up to the operation classes'
// built-in sets.
Value lookup(Class cls, const void* key, bool status) {
    // The nearest class wins: a set stored on a subclass hides those of its ancestors. The
    // built-in sets are reached only when the class that owns them has none stored.
    for (Class c = cls; c; c = c->superclass) {
        if (Value own = c->associatedValue(key)) return own;
        // The JSON class has built-in content types but no built-in status codes, so a status
        // lookup passes through it to its superclass.
        if (!status && c == APJSONRequestOperation::staticClass())
            return Value::set({"application/json", "text/json", "text/javascript", "text/html",
                               "application/octet-stream", "text/plain"});
        // For content types the nil result means that there is no restriction, which callers test
        // with isSet().
        if (c == APHTTPRequestOperation::staticClass()) return status ? defaultStatusCodes() : Value();
    }
    return {};
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace

Value APHTTPRequestOperation::acceptableStatusCodes(rt::ReceivingClass cls) {
    return lookup(cls, &kStatusCodesKey, true);
}

Value APHTTPRequestOperation::acceptableContentTypes(rt::ReceivingClass cls) {
    return lookup(cls, &kContentTypesKey, false);
}

void APHTTPRequestOperation::addAcceptableStatusCodes(rt::ReceivingClass cls, const Value& codes) {
    // The union goes into a new set stored on the receiving class, so the superclass's set is
    // untouched. From then on this class no longer follows later changes to its superclass's
    // codes.
    Value merged = Value::mutableIndexSet();
    for (uint64_t i : acceptableStatusCodes(cls).indexes()) merged.addIndex(i);
    for (uint64_t i : codes.indexes()) merged.addIndex(i);
    cls->setAssociatedValue(&kStatusCodesKey, merged);
}

void APHTTPRequestOperation::addAcceptableContentTypes(rt::ReceivingClass cls, const Value& types) {
    Value merged = Value::mutableSet(acceptableContentTypes(cls).items());
    for (const Value& t : types.items()) merged.add(t);
    // Once a set is stored, the class is restricted to it: a class that had no set, and so took
    // any type, now takes just the listed ones.
    cls->setAssociatedValue(&kContentTypesKey, merged);
}

bool APHTTPRequestOperation::canProcessRequest(rt::ReceivingClass cls, const std::shared_ptr<NSURLRequest>& request) {
    // The base class itself takes any request, even a null one. A subclass has to find a reason: a
    // "json" path extension for the JSON family, or an "Accept" header that names one of its
    // types.
    if (cls.cls == staticClass()) return true;
    if (cls.cls->isSubclassOfClass(APJSONRequestOperation::staticClass()) && request) {
        if (NSURL::pathExtension(request->URL()) == "json") return true;
    }
    Value types = acceptableContentTypes(cls);
    if (!request || !types.isSet()) return false;
    Value accept = request->valueForHTTPHeaderField("Accept");
    if (!accept.isString()) return false;
    std::string_view text = accept.str();
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string_view piece = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        std::string type = trim(piece.substr(0, piece.find(';')));
        if (!type.empty() && types.containsObject(Value(type))) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

int APHTTPRequestOperation::statusCode() const {
    auto r = response();
    if (!r) return 0;
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(r);
    return http ? http->statusCode() : 200;
}

bool APHTTPRequestOperation::hasAcceptableStatusCode() {
    if (!response()) return false;
    Value codes = acceptableStatusCodes(getClass());
    // A response that is not HTTP counts as 200 here and so passes the default codes.
    return !codes.isIndexSet() || codes.containsIndex(static_cast<uint64_t>(statusCode()));
}

bool APHTTPRequestOperation::hasAcceptableContentType() {
    auto r = response();
    if (!r) return false;
    Value types = acceptableContentTypes(getClass());
    Value mime = r->MIMEType();
    // A response without a MIME type is judged as "application/octet-stream". The JSON class's
    // built-in set contains that type, so such a response passes there.
    return !types.isSet() || types.containsObject(mime ? mime : Value("application/octet-stream"));
}

// Joins runs of consecutive codes: 200, 201, 202, 204 becomes "200-202,204". This relies on the
// indexes arriving in ascending order.
std::string APHTTPRequestOperation::rangesDescription(const Value& indexSet) {
    std::vector<uint64_t> all = indexSet.indexes();
    std::string out;
    for (size_t i = 0; i < all.size();) {
        size_t j = i;
        while (j + 1 < all.size() && all[j + 1] == all[j] + 1) ++j;
        if (!out.empty()) out += ",";
        out += j == i ? NSStringWithFormat("%lu", all[i]) : NSStringWithFormat("%lu-%lu", all[i], all[j]);
        i = j + 1;
    }
    return out;
}

Value APHTTPRequestOperation::error() {
    {
        std::lock_guard lock(lock_);
        // Once built, the error is returned as it is by later calls, even if the class's sets
        // change afterwards. Without a response there is nothing to judge and the base class's
        // error is used.
        if (!httpError_ && response() && (!hasAcceptableStatusCode() || !hasAcceptableContentType())) {
            Value info = Value::mutableDictionary();
            // The response's text travels with the error, so a failure handler can still see what
            // the server said.
            if (Value text = responseString()) info.set("NSLocalizedRecoverySuggestion", text);
            auto req = request();
            if (req && req->URL()) info.set(NSURLErrorFailingURLErrorKey, req->URL());
            if (req)
                info.set(APNetKitOperationFailingURLRequestErrorKey, Value(std::static_pointer_cast<NSObject>(req)));
            info.set(APNetKitOperationFailingURLResponseErrorKey,
                     Value(std::static_pointer_cast<NSObject>(response())));
            // The status is tested first, so a response that breaks both rules is reported as a
            // bad status only.
            if (!hasAcceptableStatusCode()) {
                info.set(NSLocalizedDescriptionKey,
                         NSStringWithFormat(NSLocalizedString("Expected status code in (%@), got %d"),
                                            rangesDescription(acceptableStatusCodes(getClass())), statusCode()));
                httpError_ = Value::error(APNetKitErrorDomain, NSURLErrorBadServerResponse, info.copy());
            } else if (!responseData().bytes().empty()) {
                Value mime = response()->MIMEType();
                info.set(NSLocalizedDescriptionKey,
                         NSStringWithFormat(NSLocalizedString("Expected content type %@, got %@"),
                                            acceptableContentTypes(getClass()), mime));
                httpError_ = Value::error(APNetKitErrorDomain, NSURLErrorCannotDecodeContentData, info.copy());
            }
        }
        if (httpError_) return httpError_;
    }
    return APURLConnectionOperation::error();
}

uint64_t APHTTPRequestOperation::responseStringEncoding() {
    auto r = response();
    // Text sent without a charset is read as ISO Latin-1, the traditional HTTP default.
    // "text/plain; format=flowed" is cut to "text/plain" and then to "text", which selects it; an
    // "application/json" body is left to the base class.
    if (r && !r->textEncodingName() && !responseData().bytes().empty()) {
        if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(r)) {
            Value type = http->valueForHTTPHeaderField("Content-Type");
            if (type.isString()) {
                std::string t = trim(type.str());
                t = t.substr(0, t.find(';'));
                if (t.substr(0, t.find('/')) == "text") return NSISOLatin1StringEncoding;
            }
        }
    }
    return APURLConnectionOperation::responseStringEncoding();
}

void APHTTPRequestOperation::pause() {
    {
        std::lock_guard lock(lock_);
        // The bytes already written become the start of the next fetch: after 1024 bytes the
        // header is "bytes=1024-". Without a request no header is prepared, but the operation
        // still pauses.
        uint64_t offset = bytesWrittenToOutput();
        auto copy = request() ? request()->mutableCopy() : nullptr;
        if (copy) {
            if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response())) {
                Value etag = http->valueForHTTPHeaderField("ETag");
                // With "If-Range" the server sends just the remainder if the entity still has this
                // tag, and the whole body if it has changed. This keeps the halves of two
                // different versions from being joined.
                if (etag.isString()) copy->setValueForHTTPHeaderField(etag, "If-Range");
            }
            copy->setValueForHTTPHeaderField(Value(NSStringWithFormat("bytes=%llu-", offset)), "Range");
            setRequest(copy);
        }
    }
    APURLConnectionOperation::pause();
}

dispatch_queue_t APHTTPRequestOperation::successCallbackQueue() const {
    // The handle is copied under the lock because a setter may replace it on another thread.
    std::lock_guard lock(lock_);
    return successQueue_;
}
void APHTTPRequestOperation::setSuccessCallbackQueue(dispatch_queue_t queue) {
    std::lock_guard lock(lock_);
    successQueue_ = std::move(queue);
}
dispatch_queue_t APHTTPRequestOperation::failureCallbackQueue() const {
    std::lock_guard lock(lock_);
    return failureQueue_;
}
void APHTTPRequestOperation::setFailureCallbackQueue(dispatch_queue_t queue) {
    std::lock_guard lock(lock_);
    failureQueue_ = std::move(queue);
}

dispatch_queue_t APHTTPRequestOperation::callbackQueue(bool success) const {
    dispatch_queue_t q = success ? successCallbackQueue() : failureCallbackQueue();
    return q ? q : dispatch_get_main_queue();
}

void APHTTPRequestOperation::setCompletionBlockWithSuccessFailure(Success success, Failure failure) {
    // The operation holds its completion block, so a strong pointer in the block would keep the
    // operation alive through itself. The blocks dispatched below do capture it strongly, so it
    // lives until the caller's handler has run.
    std::weak_ptr<APHTTPRequestOperation> weak = std::static_pointer_cast<APHTTPRequestOperation>(shared_from_this());
    setCompletionBlockLocked([weak, success, failure] {
        auto self = weak.lock();
        if (!self) return;
        // The error is taken once and passed along, so the handler gets the same value that chose
        // the failure path.
        Value err = self->error();
        if (err) {
            if (failure) dispatch_async(self->callbackQueue(false), [self, failure, err] { failure(*self, err); });
        } else if (success) {
            Value data = self->responseData();
            dispatch_async(self->callbackQueue(true), [self, success, data] { success(*self, data); });
        }
    });
}

RT_REGISTER(APHTTPRequestOperation);
RT_CLASS_DEFINED(APHTTPRequestOperation)
