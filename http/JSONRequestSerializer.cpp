/*
 * Builds requests whose body holds the parameters as JSON or as a property list. Each serializer
 * hands requestWithEncodedBody a content type and a block that encodes the parameters, and leaves
 * the rest of the request to that base method. Archiving, unarchiving and copying call the base
 * class first and then carry over the options this level adds. The templates are defined here and
 * instantiated at the end for two flavours.
 */
#include "http/JSONRequestSerializer.h"

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"

RT_REGISTER(CRJSONRequestSerializer);
RT_REGISTER(SDPJSONRequestSerializer);
RT_REGISTER(CRPropertyListRequestSerializer);
RT_REGISTER(SDPPropertyListRequestSerializer);

template <class F>
std::shared_ptr<JSONRequestSerializerT<F>> JSONRequestSerializerT<F>::serializerWithWritingOptions(uint64_t options) {
    auto s = make<JSONRequestSerializerT>();
    s->init();
    // Stored after init(), so nothing that init() sets can replace the caller's options.
    s->writingOptions_ = options;
    return s;
}

template <class F>
std::shared_ptr<NSMutableURLRequest> JSONRequestSerializerT<F>::requestBySerializingRequestWithParametersError(
    const std::shared_ptr<NSURLRequest>& request, const Value& parameters, Value* error) {
    // `this->` is required because the base class depends on F; without it the compiler would not
    // look for the method there.
    return this->requestWithEncodedBody(request, parameters, error, "application/json", [&] {
        // Only flavours with strict bodies check the parameters first. Invalid ones then give an
        // empty value, with error -1016 if the caller passed a place for it. Other flavours go
        // straight to the encoder and report its error.
        if (F::kStrictRequestBodies && !NSJSONSerialization::isValidJSONObject(parameters)) {
            if (error)
                *error = Value::error(kHTTPRequestSerializationErrorDomain, -1016,
                                      D({{NSLocalizedFailureReasonErrorKey,
                                          Value(http_detail::localizedText(
                                              F::kStringTable, "The `parameters` argument is not valid JSON."))}}));
            return Value();
        }
        return NSJSONSerialization::dataWithJSONObjectOptionsError(parameters, static_cast<uint32_t>(writingOptions_),
                                                                   error);
    });
}

template <class F>
void JSONRequestSerializerT<F>::encodeWithCoder(NSCoder& coder) {
    HTTPRequestSerializerT<F>::encodeWithCoder(coder);
    // The key and the number type must match what initWithCoder reads back.
    coder.encodeObjectForKey(Value::unsignedInteger(writingOptions_), "writingOptions");
}

template <class F>
bool JSONRequestSerializerT<F>::initWithCoder(NSCoder& coder) {
    // If the base part fails, decoding stops here and this level's options keep their values.
    if (!HTTPRequestSerializerT<F>::initWithCoder(coder)) return false;
    writingOptions_ = coder.decodeObjectOfClassForKey("NSNumber", "writingOptions").unsignedValue();
    return true;
}

template <class F>
std::shared_ptr<HTTPRequestSerializerT<F>> JSONRequestSerializerT<F>::copy() const {
    auto base = HTTPRequestSerializerT<F>::copy();
    // The base copy returns a base pointer, so the cast is needed to reach writingOptions_. A
    // field added to this class must be carried over here as well.
    if (auto other = std::dynamic_pointer_cast<JSONRequestSerializerT>(base)) other->writingOptions_ = writingOptions_;
    return base;
}

template <class F>
std::shared_ptr<PropertyListRequestSerializerT<F>> PropertyListRequestSerializerT<F>::serializerWithFormatWriteOptions(
    uint64_t format, uint64_t writeOptions) {
    auto s = make<PropertyListRequestSerializerT>();
    s->init();
    s->format_ = format;
    s->writeOptions_ = writeOptions;
    return s;
}

template <class F>
std::shared_ptr<NSMutableURLRequest> PropertyListRequestSerializerT<F>::requestBySerializingRequestWithParametersError(
    const std::shared_ptr<NSURLRequest>& request, const Value& parameters, Value* error) {
    // No check beforehand in either flavour: parameters that cannot be written are left for the
    // encoder to report through `error`.
    return this->requestWithEncodedBody(request, parameters, error, "application/x-plist", [&] {
        return NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(parameters, format_, writeOptions_,
                                                                                   error);
    });
}

template <class F>
void PropertyListRequestSerializerT<F>::encodeWithCoder(NSCoder& coder) {
    HTTPRequestSerializerT<F>::encodeWithCoder(coder);
    // Format and write options have separate keys, and both must stay the same as in
    // initWithCoder.
    coder.encodeObjectForKey(Value::unsignedInteger(format_), "format");
    coder.encodeObjectForKey(Value::unsignedInteger(writeOptions_), "writeOptions");
}

template <class F>
bool PropertyListRequestSerializerT<F>::initWithCoder(NSCoder& coder) {
    if (!HTTPRequestSerializerT<F>::initWithCoder(coder)) return false;
    format_ = coder.decodeObjectOfClassForKey("NSNumber", "format").unsignedValue();
    writeOptions_ = coder.decodeObjectOfClassForKey("NSNumber", "writeOptions").unsignedValue();
    return true;
}

template <class F>
std::shared_ptr<HTTPRequestSerializerT<F>> PropertyListRequestSerializerT<F>::copy() const {
    auto base = HTTPRequestSerializerT<F>::copy();
    if (auto other = std::dynamic_pointer_cast<PropertyListRequestSerializerT>(base)) {
        other->format_ = format_;
        other->writeOptions_ = writeOptions_;
    }
    return base;
}

// Other source files can link only against the flavours listed here, since the member definitions
// are in this file. A new flavour needs its own lines, placed after the definitions.
template class JSONRequestSerializerT<CRFlavour>;
template class JSONRequestSerializerT<SDPFlavour>;
template class PropertyListRequestSerializerT<CRFlavour>;
template class PropertyListRequestSerializerT<SDPFlavour>;
