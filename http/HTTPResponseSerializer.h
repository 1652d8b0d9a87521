// Response serializers: check a finished response (status code, MIME type)
// and turn its body into the object handed to the caller: raw bytes, JSON,
// an XML parser, a property list, an image, or the first of several.
//
// Validation errors are in "com.corvane.error.serialization.response":
// -1016 unacceptable content type (made only for a non-empty body and a
// response with a URL), -1011 unacceptable status code (the content-type
// error becomes its underlying error).
//
// Threads: serializers are configured before requests run and then called
// concurrently from the session's processing queue; they keep no state
// between calls. Image decoding takes a lock per copy of the library; the
// redraw of a decoded image runs outside it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIImage;

#include "http/HTTPFlavour.h"
#include "platform/foundation/NSCoder.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/Object.h"

template <class F>
class HTTPResponseSerializerT : public NSObject, public NSCoding {
    RT_CLASS_NAMED(HTTPResponseSerializerT, NSObject, ::http_detail::flavouredName<F>("HTTPResponseSerializer"))

    static std::shared_ptr<HTTPResponseSerializerT> serializer();
    HTTPResponseSerializerT() = default;
    // Sets the defaults; construction through the factories calls it.
    virtual void init();

    // An index set, or nil for "any status".
    Value acceptableStatusCodes() const { return statusCodes_; }
    void setAcceptableStatusCodes(const Value& codes) { statusCodes_ = codes.copy(); }
    // A set of MIME types, or nil for "any type".
    Value acceptableContentTypes() const { return contentTypes_; }
    void setAcceptableContentTypes(const Value& types) { contentTypes_ = types.copy(); }

    // True when the response passes; otherwise false and the slot (when
    // given) receives the validation error, which may be nil.
    bool validateResponseDataError(const std::shared_ptr<NSURLResponse>& response, const Value& data,
                                   Value* error) const;
    // The result object (nil when none); errors go to the slot.
    virtual Value responseObjectForResponseDataError(const std::shared_ptr<NSURLResponse>& response, const Value& data,
                                                     Value* error) const;

    static bool supportsSecureCoding() { return true; }
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
    // A new serializer of the same class with the same settings.
    virtual std::shared_ptr<HTTPResponseSerializerT> copy() const;

protected:
    // The copy's common part: a fresh instance of this class with the base fields.
    std::shared_ptr<NSObject> copyBase() const;

private:
    Value statusCodes_;
    Value contentTypes_;
};

template <class F>
class JSONResponseSerializerT : public HTTPResponseSerializerT<F> {
    RT_CLASS_NAMED(JSONResponseSerializerT, HTTPResponseSerializerT<F>,
                   ::http_detail::flavouredName<F>("JSONResponseSerializer"))

    static std::shared_ptr<JSONResponseSerializerT> serializer() { return serializerWithReadingOptions(0); }
    static std::shared_ptr<JSONResponseSerializerT> serializerWithReadingOptions(uint64_t options);
    void init() override;

    uint64_t readingOptions() const { return readingOptions_; }
    void setReadingOptions(uint64_t o) { readingOptions_ = o; }
    bool removesKeysWithNullValues() const { return removesNulls_; }
    void setRemovesKeysWithNullValues(bool b) { removesNulls_ = b; }

    Value responseObjectForResponseDataError(const std::shared_ptr<NSURLResponse>& response, const Value& data,
                                             Value* error) const override;
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
    std::shared_ptr<HTTPResponseSerializerT<F>> copy() const override;

private:
    uint64_t readingOptions_ = 0;
    bool removesNulls_ = false;
};

// Accepts "application/xml" and "text/xml"; the result is an NSXMLParser
// over the body, not yet started (the caller sets its delegate and parses).
// An absent body gives no parser.
template <class F>
class XMLParserResponseSerializerT : public HTTPResponseSerializerT<F> {
    RT_CLASS_NAMED(XMLParserResponseSerializerT, HTTPResponseSerializerT<F>,
                   ::http_detail::flavouredName<F>("XMLParserResponseSerializer"))

    static std::shared_ptr<XMLParserResponseSerializerT> serializer();
    void init() override;
    Value responseObjectForResponseDataError(const std::shared_ptr<NSURLResponse>& response, const Value& data,
                                             Value* error) const override;
    std::shared_ptr<HTTPResponseSerializerT<F>> copy() const override;
};

template <class F>
class PropertyListResponseSerializerT : public HTTPResponseSerializerT<F> {
    RT_CLASS_NAMED(PropertyListResponseSerializerT, HTTPResponseSerializerT<F>,
                   ::http_detail::flavouredName<F>("PropertyListResponseSerializer"))

    static std::shared_ptr<PropertyListResponseSerializerT> serializer() {
        return serializerWithFormatReadOptions(100, 0);
    }
    static std::shared_ptr<PropertyListResponseSerializerT> serializerWithFormatReadOptions(uint64_t format,
                                                                                            uint64_t readOptions);
    void init() override;

    uint64_t format() const { return format_; }
    void setFormat(uint64_t f) { format_ = f; }
    uint64_t readOptions() const { return readOptions_; }
    void setReadOptions(uint64_t o) { readOptions_ = o; }

    Value responseObjectForResponseDataError(const std::shared_ptr<NSURLResponse>& response, const Value& data,
                                             Value* error) const override;
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
    std::shared_ptr<HTTPResponseSerializerT<F>> copy() const override;

private:
    uint64_t format_ = 100;
    uint64_t readOptions_ = 0;
};

template <class F>
class ImageResponseSerializerT : public HTTPResponseSerializerT<F> {
    RT_CLASS_NAMED(ImageResponseSerializerT, HTTPResponseSerializerT<F>,
                   ::http_detail::flavouredName<F>("ImageResponseSerializer"))

    static std::shared_ptr<ImageResponseSerializerT> serializer();
    void init() override;

    double imageScale() const { return imageScale_; }
    void setImageScale(double s) { imageScale_ = s; }
    bool automaticallyInflatesResponseImage() const { return inflates_; }
    void setAutomaticallyInflatesResponseImage(bool b) { inflates_ = b; }

    Value responseObjectForResponseDataError(const std::shared_ptr<NSURLResponse>& response, const Value& data,
                                             Value* error) const override;
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
    std::shared_ptr<HTTPResponseSerializerT<F>> copy() const override;

private:
    double imageScale_ = 1;
    bool inflates_ = true;
};

template <class F>
class CompoundResponseSerializerT : public HTTPResponseSerializerT<F> {
    RT_CLASS_NAMED(CompoundResponseSerializerT, HTTPResponseSerializerT<F>,
                   ::http_detail::flavouredName<F>("CompoundResponseSerializer"))

    using List = std::vector<std::shared_ptr<HTTPResponseSerializerT<F>>>;
    static std::shared_ptr<CompoundResponseSerializerT> compoundSerializerWithResponseSerializers(List serializers);

    const List& responseSerializers() const { return serializers_; }
    void setResponseSerializers(List list) { serializers_ = std::move(list); }

    Value responseObjectForResponseDataError(const std::shared_ptr<NSURLResponse>& response, const Value& data,
                                             Value* error) const override;
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
    std::shared_ptr<HTTPResponseSerializerT<F>> copy() const override;

private:
    List serializers_;
};

using CRHTTPResponseSerializer = HTTPResponseSerializerT<CRFlavour>;
using SDPHTTPResponseSerializer = HTTPResponseSerializerT<SDPFlavour>;
using CRJSONResponseSerializer = JSONResponseSerializerT<CRFlavour>;
using SDPJSONResponseSerializer = JSONResponseSerializerT<SDPFlavour>;
using CRXMLParserResponseSerializer = XMLParserResponseSerializerT<CRFlavour>;
using SDPXMLParserResponseSerializer = XMLParserResponseSerializerT<SDPFlavour>;
using CRPropertyListResponseSerializer = PropertyListResponseSerializerT<CRFlavour>;
using SDPPropertyListResponseSerializer = PropertyListResponseSerializerT<SDPFlavour>;
using CRImageResponseSerializer = ImageResponseSerializerT<CRFlavour>;
using SDPImageResponseSerializer = ImageResponseSerializerT<SDPFlavour>;
using CRCompoundResponseSerializer = CompoundResponseSerializerT<CRFlavour>;
using SDPCompoundResponseSerializer = CompoundResponseSerializerT<SDPFlavour>;

namespace http_detail {
// The platform's image-from-data call under a lock of the copy's own, so no
// two decodes of one copy overlap; nullptr when the bytes are no image.
template <class F>
std::shared_ptr<UIImage> safeImageWithData(const Value& data);
// `error` with `underlying` under NSUnderlyingErrorKey (see the chaining rule).
Value AttachUnderlyingError(const Value& error, const Value& underlying);
// True when the error or one beneath it is the -1016 content-type failure.
bool ErrorChainHasContentTypeFailure(const Value& error);
// Nulls removed from dictionaries (and, when asked, from arrays).
Value StripJSONNulls(const Value& object, uint64_t readingOptions, bool dropNullArrayElements);
}  // namespace http_detail

namespace UIImage_CorvaneSafeImageLoading {
std::shared_ptr<UIImage> cr_safeImageWithData(const Value& data);
}
namespace UIImage_SDPNetworkingSafeImageLoading {
std::shared_ptr<UIImage> SDP_safeImageWithData(const Value& data);
}
