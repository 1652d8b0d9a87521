// HTTP request serializers: turn a method, a URL string and parameters into a
// URL request with the serializer's default headers ("Accept-Language",
// "User-Agent", ...) and the request settings that were set on it.
//
// Parameters of the URI methods ("GET", "HEAD", "DELETE" by default) go into
// the query string; every other method gets a form-encoded body (always, an
// empty one without parameters). The JSON and property-list serializers keep
// the query-string path and replace the body. Multipart bodies are built by
// MultipartFormData.h through `multipartFormRequest...`.
//
// Threads: the CR copy guards its header table with a reader-writer lock
// (many readers at once, each writer alone), so it may be used from several
// threads; the SDP copy's table is unguarded and the
// SDP serializer must be used from one thread at a time. The six request
// settings are never guarded. Create serializers with `serializer()` (the
// object observes its own settings and must be owned by a shared_ptr).
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "http/HTTPFlavour.h"
#include "http/QueryStringPair.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSCoder.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/Object.h"

template <class F>
class StreamingMultipartFormDataT;

// The six observed request settings, in the order they are applied.
const std::vector<std::string>& HTTPObservedRequestProperties();
inline const std::vector<std::string>& CRObservedRequestProperties() { return HTTPObservedRequestProperties(); }
inline const std::vector<std::string>& SDPObservedRequestProperties() { return HTTPObservedRequestProperties(); }

template <class F>
class HTTPRequestSerializerT : public NSObject, public NSCoding {
    RT_CLASS_NAMED(HTTPRequestSerializerT, NSObject, ::http_detail::flavouredName<F>("HTTPRequestSerializer"))
    RT_PROPERTY(bool, allowsCellularAccess, setAllowsCellularAccess)
    RT_PROPERTY(bool, HTTPShouldHandleCookies, setHTTPShouldHandleCookies)
    RT_PROPERTY(bool, HTTPShouldUsePipelining, setHTTPShouldUsePipelining)
    RT_PROPERTY(uint64_t, cachePolicy, setCachePolicy)
    RT_PROPERTY(uint64_t, networkServiceType, setNetworkServiceType)
    RT_PROPERTY(double, timeoutInterval, setTimeoutInterval)

public:
    // Caller-supplied query encoding: (request, parameters, error slot) -> text or nil.
    using QueryStringSerializationBlock =
        std::function<Value(const std::shared_ptr<NSURLRequest>& request, const Value& parameters, Value* error)>;
    using MultipartBlock = std::function<void(StreamingMultipartFormDataT<F>& formData)>;

    // A new serializer, initialised.
    static std::shared_ptr<HTTPRequestSerializerT> serializer();

    HTTPRequestSerializerT() = default;
    ~HTTPRequestSerializerT() override;
    // Sets the defaults and starts observing the six settings. Called once
    // after construction (serializer(), copies and decoding do it).
    virtual void init();

    uint64_t stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(uint64_t e) { stringEncoding_ = e; }
    Value HTTPMethodsEncodingParametersInURI() const { return uriMethods_; }
    void setHTTPMethodsEncodingParametersInURI(const Value& methods) { uriMethods_ = methods.copy(); }
    // Names of the settings that were set (a copy).
    Value mutableObservedChangedKeyPaths() const { return changedKeyPaths_.copy(); }

    // Snapshot of the default header fields.
    Value HTTPRequestHeaders() const;
    // nil removes the field. Field names are kept exactly as given.
    void setValueForHTTPHeaderField(const Value& value, const std::string& field);
    Value valueForHTTPHeaderField(const std::string& field) const;
    void setAuthorizationHeaderFieldWithUsernamePassword(const std::string& user, const std::string& password);
    void clearAuthorizationHeader();

    uint64_t queryStringSerializationStyle() const { return style_; }
    void setQueryStringSerializationWithStyle(uint64_t style);
    void setQueryStringSerializationWithBlock(QueryStringSerializationBlock block);
    const QueryStringSerializationBlock& queryStringSerialization() const { return block_; }

    // A new request; nil with `error` set when the parameters cannot be encoded.
    std::shared_ptr<NSMutableURLRequest> requestWithMethodURLStringParametersError(const std::string& method,
                                                                                   const std::string& URLString,
                                                                                   const Value& parameters,
                                                                                   Value* error);
    // Serializes parameters into a copy of `request` (form body or query).
    virtual std::shared_ptr<NSMutableURLRequest> requestBySerializingRequestWithParametersError(
        const std::shared_ptr<NSURLRequest>& request, const Value& parameters, Value* error);

    // Multipart (see MultipartFormData.h). The builder block runs once, after
    // the parameter parts. nil with `error` when the request or a parameter
    // part was refused; a part refused inside the block is only left out.
    std::shared_ptr<NSMutableURLRequest>
    multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(const std::string& method,
                                                                                    const std::string& URLString,
                                                                                    const Value& parameters,
                                                                                    const MultipartBlock& block,
                                                                                    Value* error);
    // Copies the request's multipart body into `fileURL` on a global queue and
    // returns at once a copy of the request without body stream. The handler
    // runs once on the main queue with the first stream error (nil on success).
    std::shared_ptr<NSMutableURLRequest> requestWithMultipartFormRequestWritingStreamContentsToFileCompletionHandler(
        const std::shared_ptr<NSURLRequest>& request, const Value& fileURL,
        std::function<void(const Value& error)> handler);

    // Archiving and copying.
    static bool supportsSecureCoding() { return true; }
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
    // A new serializer of the receiver's class with the headers, style and
    // block; everything else as `init` makes it.
    virtual std::shared_ptr<HTTPRequestSerializerT> copy() const;

    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value& change,
                                                     void* context) override;

protected:
    // The header table read under its guard.
    Value headersSnapshot() const;
    // The form behaviour of the base class, used by subclasses for URI methods.
    std::shared_ptr<NSMutableURLRequest> copyWithDefaultHeaders(const std::shared_ptr<NSURLRequest>& request) const;
    bool isURIMethod(const std::string& method) const;
    // The body-encoding subclasses' common step: URI methods keep the form
    // behaviour; otherwise the request carries `encode`'s body and, unless it
    // names one, `contentType`. A nil body fails the request in copies with
    // strict request bodies.
    std::shared_ptr<NSMutableURLRequest> requestWithEncodedBody(const std::shared_ptr<NSURLRequest>& request,
                                                                const Value& parameters, Value* error,
                                                                const char* contentType,
                                                                const std::function<Value()>& encode);

private:
    void readHeaders(const std::function<void()>& body) const;
    void writeHeaders(const std::function<void()>& body);

    uint64_t stringEncoding_ = 4;
    Value uriMethods_;
    Value changedKeyPaths_ = Value::mutableSet();
    Value headers_ = Value::mutableDictionary();
    mutable std::shared_mutex headerLock_;  // CR only
    uint64_t style_ = 0;
    QueryStringSerializationBlock block_;
    bool observing_ = false;
};

using CRHTTPRequestSerializer = HTTPRequestSerializerT<CRFlavour>;
using SDPHTTPRequestSerializer = HTTPRequestSerializerT<SDPFlavour>;

namespace http_detail {
// The "Accept-Language" value for a list of languages (at most six, q down to 0.5).
std::string acceptLanguageHeader(const std::vector<std::string>& languages);
// The "User-Agent" value made from the main bundle and the device.
std::string userAgentHeader();
// The ASCII form of a text through the transform "Any-Latin; Latin-ASCII;
// [:^ASCII:] Remove": every script is written in Latin letters, marks are
// dropped, what has no Latin form is removed ("Café 中" gives "Cafe zhong").
// Answers false, leaving `out` alone, when the text is ASCII already or the
// transform is not available.
bool transliterateToASCII(const std::string& text, std::string& out);
// The refusal of parameters nested deeper than kHTTPMaximumParameterDepth
// (request serialization domain, code -1016).
Value parametersTooDeepError(const char* table);
// A string from the main bundle's strings table of the flavour, the key itself by default.
std::string localizedText(const char* table, const std::string& key);
}  // namespace http_detail
