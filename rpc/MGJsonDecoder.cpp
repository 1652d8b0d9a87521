/*
 * Turns parsed JSON values into typed objects. A class, or a type code resolved to one, selects
 * the conversion in decodeWithClassElementClassFromJSONObject; the container decoders and the
 * property filler call back into it for elements and nested models, so a whole tree is decoded by
 * recursion. A class matching none of the known kinds is instantiated and filled from the
 * dictionary entries that carry its properties' names. Exceptions raised at depth pass through
 * these methods and abandon the whole decode.
 */
#include "rpc/MGJsonDecoder.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/Format.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/runtime/NSException.h"
#include "rpc/MGJsonHelper.h"
#include "rpc/MGNumber.h"

RT_REGISTER(MGJsonDecoder)
RT_CLASS_DEFINED(MGJsonDecoder)

namespace {

// Converting a double outside float's range is undefined in C++, so the limits are tested before
// the cast: 1e300 becomes infinity. NaN fails both comparisons and is answered first.
float narrowToFloat(double d) {
    if (std::isnan(d)) return NAN;
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

// atof with the C library's reading, on the text's bytes up to a zero byte.
double textToDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool isClass(Class cls, const char* name) {
    Class other = NSClassFromString(name);
    return other && cls->isSubclassOfClass(other);
}

Class classOfTypeCode(std::string_view type) {
    // For @"NSDate", nine characters, this takes the six from index 2. The length test keeps
    // size() - 3 from wrapping and a lone @" from counting its opening quote as the closing one.
    if (type.size() >= 3 && type[0] == '@' && type[1] == '"' && type.back() == '"')
        return NSClassFromString(type.substr(2, type.size() - 3));
    return nullptr;
}

}  // namespace

// Integers are read at 32 or 64 bits, then cut to the property's width: "70000" as s gives 70000 -
// 65536 = 4464, and "300" as c gives 300 - 256 = 44.
Value MGJsonDecoder::scalarFromText(std::string_view type, const std::string& text) {
    const Value reading(text);
    const int32_t i32 = reading.intValue();
    if (type == "c") return Value::integer(static_cast<int8_t>(i32));
    if (type == "C") return Value::integer(static_cast<uint8_t>(i32));
    if (type == "s") return Value::integer(static_cast<int16_t>(i32));
    if (type == "S") return Value::integer(static_cast<uint16_t>(i32));
    if (type == "i" || type == "l") return Value::integer(i32);
    // The 64-bit reading is used because the 32-bit one would hold 3000000000 at 2147483647; "-1"
    // keeps its low 32 bits and gives 4294967295.
    if (type == "I" || type == "L") return Value::integer(static_cast<uint32_t>(reading.integerValue()));
    if (type == "q") return Value::integer(reading.integerValue());
    if (type == "Q") return Value::unsignedInteger(static_cast<uint64_t>(reading.integerValue()));
    if (type == "f") return Value::realFloat(narrowToFloat(textToDouble(text)));
    if (type == "d") return Value::real(textToDouble(text));
    // B has no case, so a text such as "true" answers nil and the property filler leaves a Boolean
    // as it was.
    return Value();
}

Value MGJsonDecoder::decodeWithClassNameElementClassFromJSONObject(std::string_view typeCode, Class elementClass,
                                                                   const Value& json) {
    Class cls;
    if (typeCode == "B") cls = MGBoolean::staticClass();
    else if (typeCode.size() >= 3 && typeCode[0] == '@' && typeCode[1] == '"') cls = classOfTypeCode(typeCode);
    else cls = NSClassFromString(typeCode);
    if (!cls) return Value();
    return decodeWithClassElementClassFromJSONObject(cls, elementClass, json);
}

// The tests run in order and the last line takes whatever is left as a model, so a new special
// class must be added above it. A nil value stops at once; a JSON null goes on to the branch of
// cls.
Value MGJsonDecoder::decodeWithClassElementClassFromJSONObject(Class cls, Class elementClass, const Value& json) {
    if (!cls || json.isNil()) return Value();
    if (isClass(cls, "NSDictionary")) {
        if (!elementClass) return json;
        return decodeDictionaryWithElementClassFromJSONObject(elementClass, json);
    }
    if (isClass(cls, "NSArray")) return decodeArrayWithElementClassFromJSONObject(elementClass, json);
    if (isClass(cls, "NSString")) return json;
    if (isClass(cls, "NSDate")) {
        // JSON dates count milliseconds and Value::date takes seconds: 1500 becomes 1.5.
        if (json.isNumber()) return Value::date(json.doubleValue() / 1000.0);
        return json.isDate() ? json : Value();
    }
    // The factories answer a null pointer for a text without a number, such as "x"; its Value is
    // nil, which makes an array drop the element and a dictionary raise.
    if (cls->isSubclassOfClass(MGBoolean::staticClass())) return Value(MGBoolean::booleanWithObject(json));
    if (cls->isSubclassOfClass(MGByte::staticClass())) return Value(MGByte::byteWithObject(json));
    if (cls->isSubclassOfClass(MGCharacter::staticClass())) return Value(MGCharacter::characterWithObject(json));
    if (cls->isSubclassOfClass(MGShort::staticClass())) return Value(MGShort::shortWithObject(json));
    if (cls->isSubclassOfClass(MGInteger::staticClass())) return Value(MGInteger::integerWithObject(json));
    if (cls->isSubclassOfClass(MGDouble::staticClass())) return Value(MGDouble::doubleWithObject(json));
    if (cls->isSubclassOfClass(MGFloat::staticClass())) return Value(MGFloat::floatWithObject(json));
    if (cls->isSubclassOfClass(MGLong::staticClass())) return Value(MGLong::longWithObject(json));
    return decodeObjectOfClassFromJSONObject(cls, json);
}

Value MGJsonDecoder::decodeWithClassElementClassFromJSONString(Class cls, Class elementClass, std::string_view json) {
    // Empty text answers nil without raising, unlike text that fails to parse.
    if (!cls || json.empty()) return Value();
    Value error;
    Value parsed = NSJSONSerialization::JSONObjectWithBytes(json, NSJSONReadingMutableContainers, &error);
    // The text itself never reaches the log: it is a reply.
    if (parsed.isNil()) {
        NSLog("-JSONValue failed. Error is: %@ %ld", error.domain(), static_cast<long>(error.code()));
        // raise throws, so below this point parsed holds a value.
        NSException::raise(NSGenericException, "The specified string is not a valid JSON string");
    }
    NSLog("dict:%@ of %lu", NSStringFromClass(parsed.classOf()), static_cast<unsigned long>(parsed.count()));
    return decodeWithClassElementClassFromJSONObject(cls, elementClass, parsed);
}

Value MGJsonDecoder::decodeArrayWithElementClassFromJSONObject(Class elementClass, const Value& json) {
    if (!json.isArray()) return Value();
    Value out = Value::mutableArray();
    for (const Value& item : json.items()) {
        Value decoded = decodeWithClassElementClassFromJSONObject(elementClass, nullptr, item);
        // Dropping moves later elements down: [1, "x", {}, "70000"] decoded as MGShort gives two
        // elements, 1 and 4464.
        if (!decoded.isNil()) out.add(decoded);
    }
    return out;
}

Value MGJsonDecoder::decodeDictionaryWithElementClassFromJSONObject(Class elementClass, const Value& json) {
    if (!json.isDictionary())
        NSException::raise("NSClassCastExpcetion", "The parameter 'object' MUST be a subclass of NSDictionary.");
    Value out = Value::mutableDictionary();
    for (const auto& [key, item] : json.entries()) {
        Value decoded = decodeWithClassElementClassFromJSONObject(elementClass, nullptr, item);
        // Unlike in the array decoder, a failed element is an error here, so one bad entry ends
        // the decode of the enclosing model too.
        if (decoded.isNil())
            NSException::raise(NSInvalidArgumentException,
                               NSStringWithFormat("*** setObjectForKey: object cannot be nil (key: %@)", key));
        out.set(key, decoded);
    }
    return out;
}

Value MGJsonDecoder::decodeObjectOfClassFromJSONObject(Class cls, const Value& json) {
    if (json.isNil()) NSException::raise(NSInvalidArgumentException, "The parameter json is nil.");
    if (isClass(cls, "NSNumber") && json.isNumber()) return json;
    std::shared_ptr<NSObject> object = cls->createInstance();
    if (!object)
        NSException::raise(NSMallocException, NSStringWithFormat("The class \"%@\" cannot be initialized.", cls->name));
    // json need not be a dictionary: the number 5 fills nothing and yields the object as
    // createInstance made it.
    setupObjectOfClassLookupDictionary(*object, cls, json);
    return Value(object);
}

void MGJsonDecoder::setupObjectOfClassLookupDictionary(NSObject& object, Class cls, const Value& json) {
    // Ancestors go first, so where a subclass declares the same property name again, its setting
    // comes last. The walk stops before NSObject.
    if (cls->superclass && cls->superclass != NSObject::staticClass())
        setupObjectOfClassLookupDictionary(object, cls->superclass, json);
    for (const PropertyInfo& property : cls->properties()) setPropertyOfObjectLookupDictionary(property, object, json);
}

void MGJsonDecoder::setPropertyOfObjectLookupDictionary(const PropertyInfo& property, NSObject& object,
                                                        const Value& json) {
    const std::string& name = property.name;
    // A null in place of the whole object sets each property to null, while a null or missing
    // entry, tested further down, leaves its property untouched.
    if (json.isNull()) {
        object.setValueForKey(Value::null(), name);
        return;
    }
    if (!json.isDictionary()) return;
    const Value x = json[name];
    const std::string type = MGJsonHelper::typeStringForProperty(property);
    if (type.empty() || x.isNilOrNull()) return;
    if (type.size() > 1) {
        if (type == "@\"NSArray\"" || type == "@\"NSDictionary\"") {
            Class element = MGJsonHelper::elementClassForContainerOfObject(name, object);
            // Without an element class the items cannot be typed, so the property is left as it
            // was.
            if (!element) return;
            object.setValueForKey(type == "@\"NSArray\"" ? decodeArrayWithElementClassFromJSONObject(element, x)
                                                         : decodeDictionaryWithElementClassFromJSONObject(element, x),
                                  name);
        } else if (Class cls = classOfTypeCode(type)) {
            object.setValueForKey(decodeWithClassElementClassFromJSONObject(cls, nullptr, x), name);
        }
        return;
    }
    // A number is passed on unconverted and narrowed when it is set: 70000 ends as 4464 in a
    // 16-bit property.
    if (x.isNumber()) object.setValueForKey(x, name);
    else if (x.isString()) {
        Value converted = scalarFromText(type, x.str());
        if (!converted.isNil()) object.setValueForKey(converted, name);
    }
}

void MGJsonDecoder::setNumberValueToPropertyOfObject(const Value& value, std::string_view property, NSObject& object) {
    if (value.isNumber()) object.setValueForKey(value, property);
    else if (value.isString()) object.setValueForKey(Value::integer(value.intValue()), property);
    else NSException::raise(NSGenericException, "Property type not matched.");
}

void MGJsonDecoder::setStringValueToPropertyOfObject(const Value& value, std::string_view property, NSObject& object) {
    if (!value.isString()) NSException::raise(NSGenericException, "Property type not matched.");
    object.setValueForKey(value, property);
}

void MGJsonDecoder::setDateValueToPropertyOfObject(const Value& value, std::string_view property, NSObject& object) {
    if (!value.isNumber()) NSException::raise(NSGenericException, "Property type not matched.");
    // Takes seconds, unlike the millisecond dates of the class decoder: 1.5 here equals 1500
    // there.
    object.setValueForKey(Value::date(value.doubleValue()), property);
}
