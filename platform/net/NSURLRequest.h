// NSURLRequest / NSMutableURLRequest: what to load and how.
//
// A request holds a URL value, the method ("GET" by default), header fields
// (looked up without regard to case, kept in the order first set, a later set
// replacing the value in place), a body as data or as a stream, a time-out in
// seconds (60 by default; read on the platform clock: it is the longest quiet
// time between two signs of progress), a whole-load limit of the platform's
// own (totalTimeoutInterval: 0, none, by default; a load still going on that
// many seconds after it started fails with NSURLErrorTimedOut however steadily
// bytes arrive; a session's timeoutIntervalForResource ends it too, whichever
// comes first), the cache policy (raw values 0-3), the
// cookie, pipelining and cellular flags, and per-request properties that URL
// protocols use to mark requests they have seen.
//
// Thread safety: an immutable request may be read from any thread; a mutable
// one belongs to the thread that changes it. The loading system always works
// on its own copy.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/NSInputStream.h"
#include "platform/runtime/Object.h"

enum NSURLRequestCachePolicy : int {
    NSURLRequestUseProtocolCachePolicy = 0,
    NSURLRequestReloadIgnoringLocalCacheData = 1,
    NSURLRequestReloadIgnoringCacheData = 1,
    NSURLRequestReturnCacheDataElseLoad = 2,
    NSURLRequestReturnCacheDataDontLoad = 3,
};

using HTTPHeaderList = std::vector<std::pair<std::string, std::string>>;

class NSMutableURLRequest;

class NSURLRequest : public NSObject {
    RT_CLASS_DECLARED(NSURLRequest, NSObject)

    // A request for `url` (a URL value; anything else leaves URL() nil, and
    // loading such a request fails with NSURLErrorBadURL).
    static std::shared_ptr<NSURLRequest> requestWithURL(const Value& url);
    static std::shared_ptr<NSURLRequest> requestWithURLCachePolicyTimeoutInterval(const Value& url, int cachePolicy,
                                                                                  double timeoutInterval);

    Value URL() const { return url_; }
    const std::string& HTTPMethod() const { return method_; }
    // Header fields as a dictionary (nil when there are none).
    Value allHTTPHeaderFields() const;
    const HTTPHeaderList& headerList() const { return headers_; }
    // nil when absent.
    Value valueForHTTPHeaderField(std::string_view field) const;
    Value HTTPBody() const { return body_; }
    std::shared_ptr<NSInputStream> HTTPBodyStream() const { return bodyStream_; }
    double timeoutInterval() const { return timeout_; }
    double totalTimeoutInterval() const { return totalTimeout_; }
    int cachePolicy() const { return cachePolicy_; }
    bool HTTPShouldHandleCookies() const { return handleCookies_; }
    bool HTTPShouldUsePipelining() const { return pipelining_; }
    bool allowsCellularAccess() const { return cellular_; }
    // The traffic class (0 default, 1 VoIP, 2 video, 3 background, 4 voice, ...);
    // carried with the request, the loopback transport treats all alike.
    uint64_t networkServiceType() const { return serviceType_; }
    Value mainDocumentURL() const { return mainDocumentURL_; }

    // The request's property for `key` (NSURLProtocol propertyForKey:inRequest:).
    Value propertyForKey(const std::string& key) const;

    std::shared_ptr<NSURLRequest> copy() const;
    std::shared_ptr<NSMutableURLRequest> mutableCopy() const;
    bool isEqual(const NSObject* other) const override;  // same URL, method, headers and body
    std::string description() const override;            // "<NSURLRequest: 0x...> { URL: ... }"

    NSURLRequest() = default;

protected:
    void copyInto(NSURLRequest& other) const;

    Value url_;
    std::string method_ = "GET";
    HTTPHeaderList headers_;
    Value body_;
    std::shared_ptr<NSInputStream> bodyStream_;
    double timeout_ = 60;
    double totalTimeout_ = 0;
    int cachePolicy_ = NSURLRequestUseProtocolCachePolicy;
    bool handleCookies_ = true;
    bool pipelining_ = false;
    bool cellular_ = true;
    uint64_t serviceType_ = 0;
    Value mainDocumentURL_;
    std::map<std::string, Value> properties_;
};

class NSMutableURLRequest : public NSURLRequest {
    RT_CLASS_DECLARED(NSMutableURLRequest, NSURLRequest)

    static std::shared_ptr<NSMutableURLRequest> requestWithURL(const Value& url);

    void setURL(const Value& url) { url_ = url.isURL() ? url : Value(); }
    void setHTTPMethod(std::string method) { method_ = method.empty() ? "GET" : std::move(method); }
    // nil removes the field.
    void setValueForHTTPHeaderField(const Value& value, std::string_view field);
    // Appends ", value" to an existing field.
    void addValueForHTTPHeaderField(const std::string& value, std::string_view field);
    void setAllHTTPHeaderFields(const Value& dictionary);
    // Setting a body drops the body stream and the other way round.
    void setHTTPBody(const Value& data);
    void setHTTPBodyStream(std::shared_ptr<NSInputStream> stream);
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }
    // 0 (or less): no limit of the request's own.
    void setTotalTimeoutInterval(double seconds) { totalTimeout_ = seconds > 0 ? seconds : 0; }
    void setCachePolicy(int policy) { cachePolicy_ = (policy >= 0 && policy <= 3) ? policy : 0; }
    void setHTTPShouldHandleCookies(bool b) { handleCookies_ = b; }
    void setHTTPShouldUsePipelining(bool b) { pipelining_ = b; }
    void setAllowsCellularAccess(bool b) { cellular_ = b; }
    void setNetworkServiceType(uint64_t type) { serviceType_ = type; }
    void setMainDocumentURL(const Value& url) { mainDocumentURL_ = url; }
    // nil removes the property.
    void setPropertyForKey(const Value& value, const std::string& key);
    void removePropertyForKey(const std::string& key) { properties_.erase(key); }
};

using NSURLRequestRef = std::shared_ptr<NSURLRequest>;
