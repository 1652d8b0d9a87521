// JSON and property-list request serializers: the form serializer with the
// parameters of body methods sent as a JSON document ("application/json") or
// an XML/binary property list ("application/x-plist"). URI methods keep the
// query string. Without parameters a body method gets neither body nor
// content type from these serializers.
//
// The CR copy checks JSON validity first and answers nil on any writer
// failure; the SDP copy hands the parameters straight to the writer and
// returns the request without body when the writer fails (the error slot
// tells). Same threading rules as the form serializer.
#pragma once

#include "http/HTTPRequestSerializer.h"

template <class F>
class JSONRequestSerializerT : public HTTPRequestSerializerT<F> {
    RT_CLASS_NAMED(JSONRequestSerializerT, HTTPRequestSerializerT<F>,
                   ::http_detail::flavouredName<F>("JSONRequestSerializer"))

    static std::shared_ptr<JSONRequestSerializerT> serializer() { return serializerWithWritingOptions(0); }
    static std::shared_ptr<JSONRequestSerializerT> serializerWithWritingOptions(uint64_t options);

    uint64_t writingOptions() const { return writingOptions_; }
    void setWritingOptions(uint64_t o) { writingOptions_ = o; }

    std::shared_ptr<NSMutableURLRequest> requestBySerializingRequestWithParametersError(
        const std::shared_ptr<NSURLRequest>& request, const Value& parameters, Value* error) override;
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
    std::shared_ptr<HTTPRequestSerializerT<F>> copy() const override;

private:
    uint64_t writingOptions_ = 0;
};

template <class F>
class PropertyListRequestSerializerT : public HTTPRequestSerializerT<F> {
    RT_CLASS_NAMED(PropertyListRequestSerializerT, HTTPRequestSerializerT<F>,
                   ::http_detail::flavouredName<F>("PropertyListRequestSerializer"))

    static std::shared_ptr<PropertyListRequestSerializerT> serializer() {
        return serializerWithFormatWriteOptions(100, 0);
    }
    static std::shared_ptr<PropertyListRequestSerializerT> serializerWithFormatWriteOptions(uint64_t format,
                                                                                            uint64_t writeOptions);

    uint64_t format() const { return format_; }
    void setFormat(uint64_t f) { format_ = f; }
    uint64_t writeOptions() const { return writeOptions_; }
    void setWriteOptions(uint64_t o) { writeOptions_ = o; }

    std::shared_ptr<NSMutableURLRequest> requestBySerializingRequestWithParametersError(
        const std::shared_ptr<NSURLRequest>& request, const Value& parameters, Value* error) override;
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
    std::shared_ptr<HTTPRequestSerializerT<F>> copy() const override;

private:
    uint64_t format_ = 100;
    uint64_t writeOptions_ = 0;
};

using CRJSONRequestSerializer = JSONRequestSerializerT<CRFlavour>;
using SDPJSONRequestSerializer = JSONRequestSerializerT<SDPFlavour>;
using CRPropertyListRequestSerializer = PropertyListRequestSerializerT<CRFlavour>;
using SDPPropertyListRequestSerializer = PropertyListRequestSerializerT<SDPFlavour>;
