/*
 * Builds load requests and answers questions about them. Both factories keep a URL value only if
 * it really is one, then the mutable setters edit the same protected fields that the getters read.
 * Header fields live in one ordered list, and the setters search it without regard to case before
 * adding, so a name appears once and a lookup can stop at its first match. Copies in either
 * direction go through copyInto, which lets a caller freeze a mutable request or edit a copy of a
 * fixed one.
 */
#include "platform/net/NSURLRequest.h"

#include <algorithm>
#include <cstdio>

namespace {

// The length test must come first: std::equal is given only the start of b and would read past its
// end if b were shorter. The casts matter because std::tolower is undefined for negative char
// values.
bool sameFieldName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

RT_REGISTER(NSURLRequest, RT_OP("URL", &NSURLRequest::URL),
            RT_OP("allHTTPHeaderFields", &NSURLRequest::allHTTPHeaderFields),
            RT_OP("HTTPBody", &NSURLRequest::HTTPBody), RT_OP("timeoutInterval", &NSURLRequest::timeoutInterval),
            RT_OP("cachePolicy", &NSURLRequest::cachePolicy));
RT_CLASS_DEFINED(NSURLRequest)
RT_REGISTER(NSMutableURLRequest, RT_OP("setTimeoutInterval:", &NSMutableURLRequest::setTimeoutInterval));
RT_CLASS_DEFINED(NSMutableURLRequest)

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(const Value& url) {
    auto r = make<NSURLRequest>();
    r->url_ = url.isURL() ? url : Value();
    return r;
}

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURLCachePolicyTimeoutInterval(const Value& url, int cachePolicy,
                                                                                     double timeoutInterval) {
    auto r = requestWithURL(url);
    // An unknown policy falls back to 0 instead of failing, so 7 or -1 gives the protocol's own
    // policy. The time-out is stored as given.
    r->cachePolicy_ = (cachePolicy >= 0 && cachePolicy <= 3) ? cachePolicy : 0;
    r->timeout_ = timeoutInterval;
    return r;
}

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(const Value& url) {
    auto r = make<NSMutableURLRequest>();
    r->setURL(url);
    return r;
}

Value NSURLRequest::allHTTPHeaderFields() const {
    if (headers_.empty()) return Value();
    Value d = Value::mutableDictionary();
    for (auto& [k, v] : headers_) d.set(k, v);
    return d.copy();
}

Value NSURLRequest::valueForHTTPHeaderField(std::string_view field) const {
    for (auto& [k, v] : headers_)
        if (sameFieldName(k, field)) return Value(v);
    return Value();
}

Value NSURLRequest::propertyForKey(const std::string& key) const {
    auto it = properties_.find(key);
    return it == properties_.end() ? Value() : it->second;
}

// A field added to the class must be added here too, or copies will silently have its default. The
// body stream is a shared pointer, so a copy refers to the same stream object, while headers and
// properties become separate containers.
void NSURLRequest::copyInto(NSURLRequest& o) const {
    o.url_ = url_;
    o.method_ = method_;
    o.headers_ = headers_;
    o.body_ = body_;
    o.bodyStream_ = bodyStream_;
    o.timeout_ = timeout_;
    o.totalTimeout_ = totalTimeout_;
    o.cachePolicy_ = cachePolicy_;
    o.handleCookies_ = handleCookies_;
    o.pipelining_ = pipelining_;
    o.cellular_ = cellular_;
    o.serviceType_ = serviceType_;
    o.mainDocumentURL_ = mainDocumentURL_;
    o.properties_ = properties_;
}

std::shared_ptr<NSURLRequest> NSURLRequest::copy() const {
    auto r = make<NSURLRequest>();
    copyInto(*r);
    return r;
}

std::shared_ptr<NSMutableURLRequest> NSURLRequest::mutableCopy() const {
    auto r = make<NSMutableURLRequest>();
    copyInto(*r);
    return r;
}

// A null or foreign object fails the cast and is unequal; a mutable and an immutable request can
// be equal. Headers compare as lists, so order and spelling count, and streams compare by
// identity. Time-outs, flags and properties are not compared.
bool NSURLRequest::isEqual(const NSObject* other) const {
    auto* o = dynamic_cast<const NSURLRequest*>(other);
    if (!o) return false;
    if (o == this) return true;
    return url_.isEqual(o->url_) && method_ == o->method_ && headers_ == o->headers_ && body_.isEqual(o->body_) &&
           bodyStream_ == o->bodyStream_;
}

std::string NSURLRequest::description() const {
    char addr[32];
    std::snprintf(addr, sizeof addr, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + addr + "> { URL: " + url_.description() + " }";
}

void NSMutableURLRequest::setValueForHTTPHeaderField(const Value& value, std::string_view field) {
    auto it = std::find_if(headers_.begin(), headers_.end(), [&](auto& h) { return sameFieldName(h.first, field); });
    if (value.isNilOrNull()) {
        if (it != headers_.end()) headers_.erase(it);
        return;
    }
    // A value that is not a string is stored as its description text. Only the text is replaced
    // below, so the field keeps its place and first spelling.
    std::string text = value.isString() ? value.str() : value.description();
    if (it != headers_.end()) it->second = std::move(text);
    else headers_.emplace_back(std::string(field), std::move(text));
}

void NSMutableURLRequest::addValueForHTTPHeaderField(const std::string& value, std::string_view field) {
    auto it = std::find_if(headers_.begin(), headers_.end(), [&](auto& h) { return sameFieldName(h.first, field); });
    if (it != headers_.end()) it->second += ", " + value;
    else headers_.emplace_back(std::string(field), value);
}

void NSMutableURLRequest::setAllHTTPHeaderFields(const Value& dictionary) {
    // The old list goes first, so this replaces rather than merges. Keys that are not strings are
    // skipped, and keys differing only in case end up as one field.
    headers_.clear();
    for (auto& [k, v] : dictionary.entries())
        if (k.isString()) setValueForHTTPHeaderField(v, k.str());
}

void NSMutableURLRequest::setHTTPBody(const Value& data) {
    body_ = data.isData() ? data.copy() : Value();
    // A value that is not data clears the body but leaves an existing stream alone.
    if (body_) bodyStream_.reset();
}

void NSMutableURLRequest::setHTTPBodyStream(std::shared_ptr<NSInputStream> stream) {
    bodyStream_ = std::move(stream);
    if (bodyStream_) body_ = Value();
}

void NSMutableURLRequest::setPropertyForKey(const Value& value, const std::string& key) {
    if (value.isNil()) properties_.erase(key);
    else properties_[key] = value;
}
