// MGJsonDecoder: builds an object of a named class from a parsed JSON value,
// filling its declared properties by name (the superclass's first),
// converting numbers and numeric texts to the property's scalar type,
// turning millisecond numbers into dates, and recursing into nested model
// classes and typed arrays and dictionaries (see MGJsonHelper).
//
// Failures raise NSException (the RPC client turns any of them into its
// decoding error): a dictionary expected but something else given
// ("NSClassCastExpcetion"), a dictionary element that decodes to nothing, no
// value for an object, a class that cannot be made. Typed-array elements
// that decode to nothing are dropped. Every numeric conversion is defined
// for every input: integer properties keep the low bits of the 32- or 64-bit
// reading (texts and reals held at that type's limits first), reals beyond
// single precision become infinities.
//
// Stateless; one decoder may be used from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/Object.h"

class MGJsonDecoder : public NSObject {
    RT_CLASS_DECLARED(MGJsonDecoder, NSObject)
public:
    static std::shared_ptr<MGJsonDecoder> decoder() { return make<MGJsonDecoder>(); }

    // "B" is MGBoolean; "@\"Name\"" or a bare name the class of that name.
    // nil when no class answers to the name.
    Value decodeWithClassNameElementClassFromJSONObject(std::string_view typeCode, Class elementClass,
                                                        const Value& json);
    Value decodeWithClassElementClassFromJSONObject(Class cls, Class elementClass, const Value& json);
    // Parses the text first; a parse failure is logged and raised.
    Value decodeWithClassElementClassFromJSONString(Class cls, Class elementClass, std::string_view json);

    Value decodeArrayWithElementClassFromJSONObject(Class elementClass, const Value& json);
    Value decodeDictionaryWithElementClassFromJSONObject(Class elementClass, const Value& json);
    Value decodeObjectOfClassFromJSONObject(Class cls, const Value& json);
    void setupObjectOfClassLookupDictionary(NSObject& object, Class cls, const Value& json);
    void setPropertyOfObjectLookupDictionary(const PropertyInfo& property, NSObject& object, const Value& json);

    // Single-property setters (a number, or a text read as a 32-bit
    // integer; a text; seconds since 1970 as a date). Anything else raises.
    void setNumberValueToPropertyOfObject(const Value& value, std::string_view property, NSObject& object);
    void setStringValueToPropertyOfObject(const Value& value, std::string_view property, NSObject& object);
    void setDateValueToPropertyOfObject(const Value& value, std::string_view property, NSObject& object);

    // The value a scalar property of type code `type` receives from a text
    // (nil when the type takes no text).
    static Value scalarFromText(std::string_view type, const std::string& text);
};
