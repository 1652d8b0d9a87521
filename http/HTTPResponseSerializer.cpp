/*
 * Checks an HTTP response and its body against accepted status codes and content types, then turns
 * the body into raw data, JSON, an XML parser, a property list or an image. The parsing
 * serializers validate first and then decode; a status failure alone does not stop them when the
 * caller passed an error slot, so an object and an error can come back together. Errors are
 * chained, with the newer one outside and the earlier one as its underlying error. The compound
 * serializer offers the response to its children in order and falls back to the base behaviour.
 * The classes are templates over a flavour, instantiated at the end for the CR and SDP variants.
 */
#include "http/HTTPResponseSerializer.h"

#include <mutex>

#include "http/HTTPRequestSerializer.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSXMLParser.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/NSURLError.h"

RT_REGISTER(CRHTTPResponseSerializer);
RT_REGISTER(SDPHTTPResponseSerializer);
RT_REGISTER(CRJSONResponseSerializer);
RT_REGISTER(SDPJSONResponseSerializer);
RT_REGISTER(CRXMLParserResponseSerializer);
RT_REGISTER(SDPXMLParserResponseSerializer);
RT_REGISTER(CRPropertyListResponseSerializer);
RT_REGISTER(SDPPropertyListResponseSerializer);
RT_REGISTER(CRImageResponseSerializer);
RT_REGISTER(SDPImageResponseSerializer);
RT_REGISTER(CRCompoundResponseSerializer);
RT_REGISTER(SDPCompoundResponseSerializer);

namespace http_detail {

// Returns error with underlying hung beneath it. A nil on either side simply yields the other
// value. An error that already has an underlying one is returned unchanged, so its own cause wins:
// attaching C to A, where A already wraps B, gives A over B and drops C.
Value AttachUnderlyingError(const Value& error, const Value& underlying) {
    if (error.isNil()) return underlying;
    if (underlying.isNil() || !error.userInfo()[NSUnderlyingErrorKey].isNil()) return error;
    // The error is rebuilt around a copied dictionary instead of being edited in place; an error
    // whose user info is not a dictionary starts from an empty one.
    Value info = error.userInfo().isDictionary() ? error.userInfo().mutableCopy() : Value::mutableDictionary();
    info.set(NSUnderlyingErrorKey, underlying);
    return Value::error(error.domain(), error.code(), info.copy());
}

// Looks through the whole chain and not just the outermost error, because a status failure may
// wrap the content-type failure. The walk ends at the first value that is not an error, which
// includes a missing underlying entry.
bool ErrorChainHasContentTypeFailure(const Value& error) {
    for (Value e = error; e.isError(); e = e.userInfo()[NSUnderlyingErrorKey])
        if (e.domain() == kHTTPResponseSerializationErrorDomain && e.code() == NSURLErrorCannotDecodeContentData)
            return true;
    return false;
}

// Rebuilds a JSON tree depth first without its nulls. Dictionary entries holding null always go;
// array nulls go only when dropNullArrayElements is set. For {"a":null,"b":[null,1]} the result is
// {"b":[1]} with the flag and {"b":[null,1]} without it.
Value StripJSONNulls(const Value& object, uint64_t readingOptions, bool dropNullArrayElements) {
    // The rebuilt containers must match what the reading options promised, so each level is handed
    // back mutable or as an immutable copy according to this bit.
    bool mutableResult = readingOptions & NSJSONReadingMutableContainers;
    if (object.isArray()) {
        Value out = Value::mutableArray();
        for (const Value& item : object.items()) {
            if (item.isNull() && dropNullArrayElements) continue;
            out.add(StripJSONNulls(item, readingOptions, dropNullArrayElements));
        }
        return mutableResult ? out : out.copy();
    }
    if (object.isDictionary()) {
        Value out = Value::mutableDictionary();
        for (const auto& [key, value] : object.entries()) {
            if (value.isNull()) continue;
            out.set(key, value.isArray() || value.isDictionary()
                             ? StripJSONNulls(value, readingOptions, dropNullArrayElements)
                             : value);
        }
        return mutableResult ? out : out.copy();
    }
    // Scalars end the recursion here, and so does a null at the top level or one kept inside an
    // array.
    return object;
}

}  // namespace http_detail

using http_detail::AttachUnderlyingError;
using http_detail::ErrorChainHasContentTypeFailure;

namespace {

Value defaultStatusCodes() {
    Value codes = Value::mutableIndexSet();
    // The arguments are a start and a length, so the set covers 200 to 299.
    codes.addIndexesInRange(200, 100);
    return codes.copy();
}

template <class F>
Value validationError(int64_t code, const std::string& message, const std::shared_ptr<NSURLResponse>& response,
                      const Value& data) {
    // The response is dereferenced below, so callers must pass a non-null one; validation gets
    // here only after its cast to an HTTP response succeeded. The body is attached only when there
    // is one.
    Value info = Value::mutableDictionary();
    info.set(NSLocalizedDescriptionKey, Value(message));
    info.set(NSURLErrorFailingURLErrorKey, response->URL());
    info.set(kHTTPNetworkingOperationFailingURLResponseErrorKey, Value(response));
    if (!data.isNil()) info.set(kHTTPNetworkingOperationFailingURLResponseDataErrorKey, data);
    return Value::error(kHTTPResponseSerializationErrorDomain, code, info.copy());
}

// Step 1 of every parsing serializer: a content-type failure (or a failure
// with nowhere to report it) stops; a status failure goes on.
template <class F>
bool passesForParsing(const HTTPResponseSerializerT<F>& s, const std::shared_ptr<NSURLResponse>& response,
                      const Value& data, Value* error) {
    // The validator writes *error before the chain is examined on the next line, so this order
    // matters. A 500 with an accepted type leaves a status error and returns true; a 200 with a
    // body of the wrong type returns false. A failure for which no error was built leaves nil in
    // *error, and parsing then goes on too.
    if (s.validateResponseDataError(response, data, error)) return true;
    return error && !ErrorChainHasContentTypeFailure(*error);
}

}  // namespace

// --- base ---------------------------------------------------------------------------

template <class F>
std::shared_ptr<HTTPResponseSerializerT<F>> HTTPResponseSerializerT<F>::serializer() {
    auto s = make<HTTPResponseSerializerT>();
    s->init();
    return s;
}

// A nil content type set means that no type check is made, so the base serializer accepts any type
// and limits only the status code.
template <class F>
void HTTPResponseSerializerT<F>::init() {
    statusCodes_ = defaultStatusCodes();
    contentTypes_ = Value();
}

// Runs the content-type check and then the status check, letting both contribute to one error. A
// 500 carrying an HTML body, given to a JSON serializer, yields a status error whose underlying
// error is the content-type failure. Responses that are not HTTP, including a null pointer, pass
// unchecked.
template <class F>
bool HTTPResponseSerializerT<F>::validateResponseDataError(const std::shared_ptr<NSURLResponse>& response,
                                                           const Value& data, Value* error) const {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    if (!http) return true;
    bool valid = true;
    Value failure;
    bool hasBody = data.isData() && !data.bytes().empty();
    Value mime = response->MIMEType();
    if (contentTypes_.isSet() && !contentTypes_.containsObject(mime)) {
        // The flavour decides whether a response with neither a MIME type nor a body escapes the
        // type check.
        bool exempt = F::kExemptsUntypedEmptyResponses && mime.isNil() && !hasBody;
        if (!exempt) {
            // An error is built only when there is a body and a URL to report. Otherwise the
            // response is still marked invalid, but failure stays nil.
            if (hasBody && response->URL().isURL()) {
                std::string format =
                    http_detail::localizedText(F::kStringTable, "Request failed: unacceptable content-type: %@");
                failure = AttachUnderlyingError(validationError<F>(NSURLErrorCannotDecodeContentData,
                                                                   NSStringWithFormat(format, mime), response, data),
                                                failure);
            }
            valid = false;
        }
    }
    // Clearing the status code set turns this check off. Here the URL is part of the condition
    // itself, so without one a bad status does not make the response invalid.
    if (statusCodes_.isIndexSet() && !statusCodes_.containsIndex(static_cast<uint64_t>(http->statusCode())) &&
        response->URL().isURL()) {
        std::string format = http_detail::localizedText(F::kStringTable, "Request failed: %@ (%ld)");
        std::string message =
            NSStringWithFormat(format, NSHTTPURLResponse::localizedStringForStatusCode(http->statusCode()),
                               static_cast<long>(http->statusCode()));
        // The status error is created second and therefore becomes the outer one, with any
        // content-type failure passed in as its cause.
        failure =
            AttachUnderlyingError(validationError<F>(NSURLErrorBadServerResponse, message, response, data), failure);
        valid = false;
    }
    // On success *error is left untouched, so a caller must start with a nil value. On failure it
    // is overwritten, possibly with nil.
    if (!valid && error) *error = failure;
    return valid;
}

template <class F>
Value HTTPResponseSerializerT<F>::responseObjectForResponseDataError(const std::shared_ptr<NSURLResponse>& response,
                                                                     const Value& data, Value* error) const {
    // The result of the check is ignored on purpose of the contract: the body is returned either
    // way, and a caller learns of a rejection only through *error.
    validateResponseDataError(response, data, error);
    return data;
}

// Status codes are archived as an array of numbers: the keyed archive keeps
// no index sets.
template <class F>
void HTTPResponseSerializerT<F>::encodeWithCoder(NSCoder& coder) {
    // A nil set is left out of the archive. The decoder turns a missing key back into nil, so the
    // "no check" setting survives a round trip.
    if (statusCodes_.isIndexSet()) {
        std::vector<Value> codes;
        for (uint64_t i : statusCodes_.indexes()) codes.push_back(Value::unsignedInteger(i));
        coder.encodeObjectForKey(Value::array(std::move(codes)), "acceptableStatusCodes");
    }
    if (contentTypes_.isSet()) coder.encodeObjectForKey(contentTypes_, "acceptableContentTypes");
}

template <class F>
bool HTTPResponseSerializerT<F>::initWithCoder(NSCoder& coder) {
    // Defaults come first, but both fields are then replaced from the archive. A missing array or
    // set becomes nil, meaning no check, and does not fall back to 200 to 299.
    init();
    Value codes = coder.decodeObjectOfClassForKey("NSArray", "acceptableStatusCodes");
    if (codes.isArray()) {
        Value set = Value::mutableIndexSet();
        for (const Value& c : codes.items())
            if (c.isNumber()) set.addIndex(c.unsignedValue());
        statusCodes_ = set.copy();
    } else {
        statusCodes_ = Value();
    }
    Value types = coder.decodeObjectOfClassForKey("NSSet", "acceptableContentTypes");
    contentTypes_ = types.isSet() ? types.copy() : Value();
    return true;
}

// Shared first half of the copy methods. It creates the new object through the runtime class, so
// that a subclass can cast the result to its own type and add its fields. The settings are
// assigned after init(), which would otherwise reset them to the defaults.
template <class F>
std::shared_ptr<NSObject> HTTPResponseSerializerT<F>::copyBase() const {
    auto object = getClass()->createInstance();
    auto other = std::dynamic_pointer_cast<HTTPResponseSerializerT>(object);
    if (!other) return nullptr;
    other->init();
    other->statusCodes_ = statusCodes_.copy();
    other->contentTypes_ = contentTypes_.copy();
    return object;
}

template <class F>
std::shared_ptr<HTTPResponseSerializerT<F>> HTTPResponseSerializerT<F>::copy() const {
    return std::dynamic_pointer_cast<HTTPResponseSerializerT>(copyBase());
}

// --- JSON ---------------------------------------------------------------------------

template <class F>
std::shared_ptr<JSONResponseSerializerT<F>> JSONResponseSerializerT<F>::serializerWithReadingOptions(uint64_t options) {
    auto s = make<JSONResponseSerializerT>();
    s->init();
    s->readingOptions_ = options;
    return s;
}

template <class F>
void JSONResponseSerializerT<F>::init() {
    // The base init must run first, because it clears the content types that the next line sets.
    HTTPResponseSerializerT<F>::init();
    this->setAcceptableContentTypes(Value::set({"application/json", "text/json", "text/javascript"}));
}

// Validates, parses and optionally strips nulls. A 500 with well-formed JSON returns the parsed
// object while *error keeps the status failure, so callers must not read a non-nil result as
// success.
template <class F>
Value JSONResponseSerializerT<F>::responseObjectForResponseDataError(const std::shared_ptr<NSURLResponse>& response,
                                                                     const Value& data, Value* error) const {
    if (!passesForParsing(*this, response, data, error)) return Value();
    const Bytes& bytes = data.bytes();
    // A missing body, an empty one or a single space counts as "no content": the result is nil and
    // no parse error is added. Two spaces would go on to the parser.
    if (!data.isData() || bytes.empty() || (bytes.size() == 1 && bytes[0] == ' ')) return Value();
    Value parseError;
    Value object =
        NSJSONSerialization::JSONObjectWithDataOptionsError(data, static_cast<uint32_t>(readingOptions_), &parseError);
    if (object.isNil()) {
        // The parse error goes outside and the earlier validation error beneath it, unless the
        // parse error already has a cause. For a 500 with broken JSON the caller sees the parse
        // error first.
        if (error) *error = AttachUnderlyingError(parseError, *error);
        return Value();
    }
    if (removesNulls_) return http_detail::StripJSONNulls(object, readingOptions_, F::kStripsNullArrayElements);
    return object;
}

template <class F>
void JSONResponseSerializerT<F>::encodeWithCoder(NSCoder& coder) {
    // The base fields go in under their own keys; initWithCoder must read the same key names in
    // this class and in the base.
    HTTPResponseSerializerT<F>::encodeWithCoder(coder);
    coder.encodeObjectForKey(Value::unsignedInteger(readingOptions_), "readingOptions");
    coder.encodeObjectForKey(Value::boolean(removesNulls_), "removesKeysWithNullValues");
}

template <class F>
bool JSONResponseSerializerT<F>::initWithCoder(NSCoder& coder) {
    if (!HTTPResponseSerializerT<F>::initWithCoder(coder)) return false;
    readingOptions_ = coder.decodeObjectOfClassForKey("NSNumber", "readingOptions").unsignedValue();
    removesNulls_ = coder.decodeObjectOfClassForKey("NSNumber", "removesKeysWithNullValues").boolValue();
    return true;
}

template <class F>
std::shared_ptr<HTTPResponseSerializerT<F>> JSONResponseSerializerT<F>::copy() const {
    // The base copy carries only status codes and content types, so a field added to this class
    // has to be copied here as well as archived above.
    auto other = std::dynamic_pointer_cast<JSONResponseSerializerT>(this->copyBase());
    if (!other) return nullptr;
    other->readingOptions_ = readingOptions_;
    other->removesNulls_ = removesNulls_;
    return other;
}

// --- XML ----------------------------------------------------------------------------

template <class F>
std::shared_ptr<XMLParserResponseSerializerT<F>> XMLParserResponseSerializerT<F>::serializer() {
    auto s = make<XMLParserResponseSerializerT>();
    s->init();
    return s;
}

template <class F>
void XMLParserResponseSerializerT<F>::init() {
    HTTPResponseSerializerT<F>::init();
    this->setAcceptableContentTypes(Value::set({"application/xml", "text/xml"}));
}

template <class F>
Value XMLParserResponseSerializerT<F>::responseObjectForResponseDataError(
    const std::shared_ptr<NSURLResponse>& response, const Value& data, Value* error) const {
    if (!passesForParsing(*this, response, data, error)) return Value();
    // Only a parser object is handed back. Nothing is parsed here, so malformed XML shows up when
    // the caller runs the parser and not in *error.
    auto parser = NSXMLParser::parserWithData(data);
    return parser ? Value(parser) : Value();
}

template <class F>
std::shared_ptr<HTTPResponseSerializerT<F>> XMLParserResponseSerializerT<F>::copy() const {
    // No further fields are copied here, so the base copy is enough.
    return std::dynamic_pointer_cast<HTTPResponseSerializerT<F>>(this->copyBase());
}

// --- property list ------------------------------------------------------------------

template <class F>
std::shared_ptr<PropertyListResponseSerializerT<F>> PropertyListResponseSerializerT<F>::serializerWithFormatReadOptions(
    uint64_t format, uint64_t readOptions) {
    auto s = make<PropertyListResponseSerializerT>();
    s->init();
    s->format_ = format;
    s->readOptions_ = readOptions;
    return s;
}

template <class F>
void PropertyListResponseSerializerT<F>::init() {
    HTTPResponseSerializerT<F>::init();
    this->setAcceptableContentTypes(Value::set({"application/x-plist"}));
}

template <class F>
Value PropertyListResponseSerializerT<F>::responseObjectForResponseDataError(
    const std::shared_ptr<NSURLResponse>& response, const Value& data, Value* error) const {
    if (!passesForParsing(*this, response, data, error)) return Value();
    // Only a body that is not data stops here. An empty one still goes to the property list
    // parser, unlike in the JSON serializer.
    if (!data.isData()) return Value();
    Value parseError;
    Value object =
        NSPropertyListSerialization::propertyListWithDataOptionsFormatError(data, readOptions_, nullptr, &parseError);
    if (object.isNil()) {
        // Same order as for JSON: parse failure outside, validation failure beneath.
        if (error) *error = AttachUnderlyingError(parseError, *error);
        return Value();
    }
    return object;
}

template <class F>
void PropertyListResponseSerializerT<F>::encodeWithCoder(NSCoder& coder) {
    HTTPResponseSerializerT<F>::encodeWithCoder(coder);
    coder.encodeObjectForKey(Value::unsignedInteger(format_), "format");
    coder.encodeObjectForKey(Value::unsignedInteger(readOptions_), "readOptions");
}

template <class F>
bool PropertyListResponseSerializerT<F>::initWithCoder(NSCoder& coder) {
    if (!HTTPResponseSerializerT<F>::initWithCoder(coder)) return false;
    format_ = coder.decodeObjectOfClassForKey("NSNumber", "format").unsignedValue();
    readOptions_ = coder.decodeObjectOfClassForKey("NSNumber", "readOptions").unsignedValue();
    return true;
}

template <class F>
std::shared_ptr<HTTPResponseSerializerT<F>> PropertyListResponseSerializerT<F>::copy() const {
    auto other = std::dynamic_pointer_cast<PropertyListResponseSerializerT>(this->copyBase());
    if (!other) return nullptr;
    other->format_ = format_;
    other->readOptions_ = readOptions_;
    return other;
}

// --- image --------------------------------------------------------------------------

template <class F>
std::shared_ptr<UIImage> http_detail::safeImageWithData(const Value& data) {
    // The static belongs to one template instantiation, so each flavour has its own lock. Within a
    // flavour, only one thread at a time runs UIImage::imageWithData through this function.
    static std::mutex lock;
    std::lock_guard guard(lock);
    return UIImage::imageWithData(data);
}

namespace {
// The limit itself is still inflated: 1024 by 1024 gives 1048576 and passes, while 1025 by 1024
// gives 1049600 and is left undrawn.
constexpr size_t kMaxInflatedPixels = 1024 * 1024;

template <class F>
std::shared_ptr<UIImage> plainImageAtScale(const Value& data, double scale) {
    auto image = http_detail::safeImageWithData<F>(data);
    if (!image) return nullptr;
    // An animated image is returned as decoded, without applying scale, because rebuilding it from
    // a single CGImage would lose its other frames.
    if (image->images().size() > 1) return image;
    return UIImage::imageWithCGImage(image->CGImage(), scale, image->imageOrientation());
}

// Draws the decoded picture into a bitmap now, on the processing queue, so
// the completion gets an image that needs no decoding when first shown.
template <class F>
std::shared_ptr<UIImage> inflateResponseImage(const std::shared_ptr<NSURLResponse>& response, const Value& data,
                                              double scale) {
    if (!data.isData() || data.bytes().empty()) return nullptr;
    CGImageRef bitmap;
    {
        // The provider only lives in this block, so it can borrow the body.
        const auto& bytes = data.bytes();
        // The last argument is the release callback; with none given, the bytes stay owned by
        // data.
        auto provider = CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
        Value mime = response ? response->MIMEType() : Value();
        if (mime.isString() && mime.str() == "image/png")
            bitmap = CGImageCreateWithPNGDataProvider(provider, nullptr, true, kCGRenderingIntentDefault);
        else if (mime.isString() && mime.str() == "image/jpeg")
            bitmap = CGImageCreateWithJPEGDataProvider(provider, nullptr, true, kCGRenderingIntentDefault);
    }
    // Decoded even when a bitmap already exists, since it is the fallback for the exits below and
    // the source of the orientation.
    auto plain = plainImageAtScale<F>(data, scale);
    // No bitmap means that the type was neither PNG nor JPEG, or that its decoder failed. Animated
    // images leave here untouched; a still one lends its own CGImage for drawing.
    if (!bitmap) {
        if (!plain || plain->images().size() > 1) return plain;
        bitmap = CGImageCreateCopy(plain->CGImage());
        if (!bitmap) return nullptr;
    }
    size_t width = CGImageGetWidth(bitmap), height = CGImageGetHeight(bitmap);
    size_t bitsPerComponent = CGImageGetBitsPerComponent(bitmap);
    // Large pictures and those with more than 8 bits per component skip the drawing, which bounds
    // the extra bitmap memory, and are returned undrawn.
    if (width * height > kMaxInflatedPixels || bitsPerComponent > 8) return plain;

    CGBitmapInfo info = CGImageGetBitmapInfo(bitmap);
    const CGColorSpaceRef& space = CGImageGetColorSpace(bitmap);
    // RGB bitmap contexts accept neither a plain "no alpha" layout nor unpremultiplied alpha, so
    // the source layout is mapped to a supported one. None becomes NoneSkipFirst, the two skip
    // layouts stay as they are, and others such as Last become PremultipliedFirst.
    if (space && CGColorSpaceGetModel(space) == kCGColorSpaceModelRGB) {
        CGBitmapInfo alpha = info & kCGBitmapAlphaInfoMask;
        if (alpha == kCGImageAlphaNone) alpha = kCGImageAlphaNoneSkipFirst;
        else if (alpha != kCGImageAlphaNoneSkipLast && alpha != kCGImageAlphaNoneSkipFirst)
            alpha = kCGImageAlphaPremultipliedFirst;
        // Only the alpha bits are replaced; the byte order and other flags of the source are kept.
        info = (info & ~kCGBitmapAlphaInfoMask) | alpha;
    }
    // The null buffer and zero row size let Core Graphics allocate the memory and choose the
    // stride. If it rejects the combination, the undrawn image is returned.
    auto context =
        CGBitmapContextCreate(nullptr, width, height, bitsPerComponent, 0, CGColorSpaceCreateDeviceRGB(), info);
    if (!context) return plain;
    CGContextDrawImage(context, CGRectMake(0, 0, double(width), double(height)), bitmap);
    CGImageRef drawn = CGBitmapContextCreateImage(context);
    if (!drawn) return plain;
    // A CGImage carries no orientation, so it is taken from the plain image; otherwise a rotated
    // photo would lose its rotation. Without a plain image, up is assumed.
    return UIImage::imageWithCGImage(drawn, scale, plain ? plain->imageOrientation() : UIImageOrientationUp);
}
}  // namespace

template <class F>
std::shared_ptr<ImageResponseSerializerT<F>> ImageResponseSerializerT<F>::serializer() {
    auto s = make<ImageResponseSerializerT>();
    s->init();
    return s;
}

template <class F>
void ImageResponseSerializerT<F>::init() {
    HTTPResponseSerializerT<F>::init();
    this->setAcceptableContentTypes(
        Value::set({"image/tiff", "image/jpeg", "image/gif", "image/png", "image/ico", "image/x-icon", "image/bmp",
                    "image/x-bmp", "image/x-xbitmap", "image/x-win-bitmap"}));
    // The scale defaults to that of the device screen, so pixel dimensions map to points as on
    // this display.
    imageScale_ = DeviceProfile::shared()->screenScale();
    inflates_ = true;
}

template <class F>
Value ImageResponseSerializerT<F>::responseObjectForResponseDataError(const std::shared_ptr<NSURLResponse>& response,
                                                                      const Value& data, Value* error) const {
    // Past this point no error is written: when decoding fails, *error still holds just what
    // validation left there.
    if (!passesForParsing(*this, response, data, error)) return Value();
    if (inflates_) return Value::object(inflateResponseImage<F>(response, data, imageScale_));
    return Value::object(plainImageAtScale<F>(data, imageScale_));
}

template <class F>
void ImageResponseSerializerT<F>::encodeWithCoder(NSCoder& coder) {
    HTTPResponseSerializerT<F>::encodeWithCoder(coder);
    coder.encodeObjectForKey(Value::real(imageScale_), "imageScale");
    coder.encodeBoolForKey(inflates_, "automaticallyInflatesResponseImage");
}

template <class F>
bool ImageResponseSerializerT<F>::initWithCoder(NSCoder& coder) {
    if (!HTTPResponseSerializerT<F>::initWithCoder(coder)) return false;
    // The archived scale replaces the one init() took from the current device.
    imageScale_ = coder.decodeObjectOfClassForKey("NSNumber", "imageScale").doubleValue();
    inflates_ = coder.decodeBoolForKey("automaticallyInflatesResponseImage");
    return true;
}

template <class F>
std::shared_ptr<HTTPResponseSerializerT<F>> ImageResponseSerializerT<F>::copy() const {
    auto other = std::dynamic_pointer_cast<ImageResponseSerializerT>(this->copyBase());
    if (!other) return nullptr;
    other->imageScale_ = imageScale_;
    other->inflates_ = inflates_;
    return other;
}

// --- compound -----------------------------------------------------------------------

template <class F>
std::shared_ptr<CompoundResponseSerializerT<F>>
CompoundResponseSerializerT<F>::compoundSerializerWithResponseSerializers(List serializers) {
    auto s = make<CompoundResponseSerializerT>();
    s->init();
    s->serializers_ = std::move(serializers);
    return s;
}

// The first child to return a non-nil object wins, so order matters. With a JSON child before an
// image child, a PNG body fails the JSON type check and then reaches the image child. A plain base
// serializer returns the body itself, so children after it get a turn only when the body is nil.
template <class F>
Value CompoundResponseSerializerT<F>::responseObjectForResponseDataError(const std::shared_ptr<NSURLResponse>& response,
                                                                         const Value& data, Value* error) const {
    for (const auto& serializer : serializers_) {
        if (!serializer) continue;
        // Each child gets a fresh error, so a rejected attempt leaves no trace. It is passed even
        // when the caller gave no slot, because parsing serializers stop at a status failure if
        // they have nowhere to report it.
        Value serializerError;
        Value object = serializer->responseObjectForResponseDataError(response, data, &serializerError);
        if (!object.isNil()) {
            if (error) *error = AttachUnderlyingError(serializerError, *error);
            return object;
        }
    }
    // No child produced anything: the compound's own checks now run for the first time, and the
    // raw body is returned.
    return HTTPResponseSerializerT<F>::responseObjectForResponseDataError(response, data, error);
}

template <class F>
void CompoundResponseSerializerT<F>::encodeWithCoder(NSCoder& coder) {
    HTTPResponseSerializerT<F>::encodeWithCoder(coder);
    std::vector<Value> list;
    // Null children are skipped, so the archived list can be shorter than the one in memory; the
    // order is kept.
    for (const auto& s : serializers_)
        if (s) list.push_back(Value(s));
    coder.encodeObjectForKey(Value::array(std::move(list)), "responseSerializers");
}

template <class F>
bool CompoundResponseSerializerT<F>::initWithCoder(NSCoder& coder) {
    if (!HTTPResponseSerializerT<F>::initWithCoder(coder)) return false;
    serializers_.clear();
    // Decoding is limited to arrays and the serializer classes of this flavour, nested compounds
    // included. A new serializer class must be added to this list before it can be restored as a
    // child.
    Value list = coder.decodeObjectOfClassesForKey({"NSArray", http_detail::flavouredName<F>("HTTPResponseSerializer"),
                                                    http_detail::flavouredName<F>("JSONResponseSerializer"),
                                                    http_detail::flavouredName<F>("XMLParserResponseSerializer"),
                                                    http_detail::flavouredName<F>("PropertyListResponseSerializer"),
                                                    http_detail::flavouredName<F>("ImageResponseSerializer"),
                                                    http_detail::flavouredName<F>("CompoundResponseSerializer")},
                                                   "responseSerializers");
    for (const Value& item : list.items())
        if (auto s = item.as<HTTPResponseSerializerT<F>>()) serializers_.push_back(s);
    return true;
}

template <class F>
std::shared_ptr<HTTPResponseSerializerT<F>> CompoundResponseSerializerT<F>::copy() const {
    auto other = std::dynamic_pointer_cast<CompoundResponseSerializerT>(this->copyBase());
    if (!other) return nullptr;
    // The list is assigned as it stands; the children are not duplicated through their own copy().
    other->serializers_ = serializers_;
    return other;
}

// The template bodies live in this source file, so other sources can link only against the
// flavours instantiated here. A new flavour or serializer class needs its own lines.
template class HTTPResponseSerializerT<CRFlavour>;
template class HTTPResponseSerializerT<SDPFlavour>;
template class JSONResponseSerializerT<CRFlavour>;
template class JSONResponseSerializerT<SDPFlavour>;
template class XMLParserResponseSerializerT<CRFlavour>;
template class XMLParserResponseSerializerT<SDPFlavour>;
template class PropertyListResponseSerializerT<CRFlavour>;
template class PropertyListResponseSerializerT<SDPFlavour>;
template class ImageResponseSerializerT<CRFlavour>;
template class ImageResponseSerializerT<SDPFlavour>;
template class CompoundResponseSerializerT<CRFlavour>;
template class CompoundResponseSerializerT<SDPFlavour>;

// Uses the same instantiation, and so the same lock, as the CR image serializer's call to
// safeImageWithData.
std::shared_ptr<UIImage> UIImage_CorvaneSafeImageLoading::cr_safeImageWithData(const Value& data) {
    return http_detail::safeImageWithData<CRFlavour>(data);
}

std::shared_ptr<UIImage> UIImage_SDPNetworkingSafeImageLoading::SDP_safeImageWithData(const Value& data) {
    return http_detail::safeImageWithData<SDPFlavour>(data);
}
