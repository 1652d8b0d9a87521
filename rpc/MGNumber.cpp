/*
 * Wraps a number in the class of its declared type. The per-type factories share one path: the
 * input must be a number or text that starts like one, Value reads it at a given width, a cast or
 * helper narrows it, and madeWith stores it in a new object. Rejected input gives a null pointer,
 * so unusable text differs from zero. Comparison and archiving use the stored number and ignore
 * which subclass holds it.
 */
#include "rpc/MGNumber.h"

#include <cfloat>
#include <cmath>

RT_REGISTER(MGNumber)
RT_CLASS_DEFINED(MGNumber)
RT_REGISTER(MGBoolean, RT_CLASS_OP("booleanWithObject:", &MGBoolean::booleanWithObject))
RT_CLASS_DEFINED(MGBoolean)
RT_REGISTER(MGByte, RT_CLASS_OP("byteWithObject:", &MGByte::byteWithObject))
RT_CLASS_DEFINED(MGByte)
RT_REGISTER(MGCharacter, RT_CLASS_OP("characterWithObject:", &MGCharacter::characterWithObject))
RT_CLASS_DEFINED(MGCharacter)
RT_REGISTER(MGShort, RT_CLASS_OP("shortWithObject:", &MGShort::shortWithObject))
RT_CLASS_DEFINED(MGShort)
RT_REGISTER(MGInteger, RT_CLASS_OP("integerWithObject:", &MGInteger::integerWithObject))
RT_CLASS_DEFINED(MGInteger)
RT_REGISTER(MGLong, RT_CLASS_OP("longWithObject:", &MGLong::longWithObject))
RT_CLASS_DEFINED(MGLong)
RT_REGISTER(MGFloat, RT_CLASS_OP("floatWithObject:", &MGFloat::floatWithObject))
RT_CLASS_DEFINED(MGFloat)
RT_REGISTER(MGDouble, RT_CLASS_OP("doubleWithObject:", &MGDouble::doubleWithObject))
RT_CLASS_DEFINED(MGDouble)

namespace {

// A double narrowed to single precision without undefined behaviour: values
// beyond the float range become infinities.
float numberToFloat(double d) {
    // NaN fails both comparisons below, so without this test it would fall through to the cast.
    if (std::isnan(d)) return NAN;
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

}  // namespace

// Checks the start of a text and ignores the rest: " -.5kg" passes, while "", "-", "." and "+-1"
// fail because no digit follows.
bool MGNumber::isNumberOrNumericText(const Value& v) {
    if (v.isNumber()) return true;
    if (!v.isString()) return false;
    std::string_view s = v.str();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i < s.size() && s[i] == '.') ++i;
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// Value settles equality before any conversion; unequal numbers are then ordered as doubles, so 2
// against 2.5 gives -1.
int MGNumber::compare(const MGNumber& other) const {
    Value a = number(), b = other.number();
    if (a.isEqual(b)) return 0;
    return a.doubleValue() < b.doubleValue() ? -1 : 1;
}

void MGNumber::encodeWithCoder(NSCoder& coder) { coder.encodeObjectForKey(number(), "value"); }

bool MGNumber::initWithCoder(NSCoder& coder) {
    Value v = coder.decodeObjectForKey("value");
    // A missing or non-numeric entry leaves the property as it was, and decoding still reports
    // success.
    if (v.isNumber()) setNumber(v);
    return true;
}

// The text test comes first, so "true" gives null and "1" a Boolean.
std::shared_ptr<MGBoolean> MGBoolean::booleanWithObject(const Value& v) {
    if (!isNumberOrNumericText(v)) return nullptr;
    return madeWith<MGBoolean>(Value::boolean(v.boolValue()));
}

// Unsigned, modulo 256: 300 becomes 44 and -1 becomes 255.
std::shared_ptr<MGByte> MGByte::byteWithObject(const Value& v) {
    if (!isNumberOrNumericText(v)) return nullptr;
    return madeWith<MGByte>(Value::integer(static_cast<uint8_t>(v.intValue())));
}

std::shared_ptr<MGCharacter> MGCharacter::characterWithObject(const Value& v) {
    if (!isNumberOrNumericText(v)) return nullptr;
    return madeWith<MGCharacter>(Value::integer(static_cast<uint16_t>(v.intValue())));
}

// Signed 16 bits: 40000 becomes -25536.
std::shared_ptr<MGShort> MGShort::shortWithObject(const Value& v) {
    if (!isNumberOrNumericText(v)) return nullptr;
    return madeWith<MGShort>(Value::integer(static_cast<int16_t>(v.intValue())));
}

std::shared_ptr<MGInteger> MGInteger::integerWithObject(const Value& v) {
    if (!isNumberOrNumericText(v)) return nullptr;
    return madeWith<MGInteger>(Value::integer(v.intValue()));
}

std::shared_ptr<MGLong> MGLong::longWithObject(const Value& v) {
    if (!isNumberOrNumericText(v)) return nullptr;
    return madeWith<MGLong>(Value::integer(v.integerValue()));
}

std::shared_ptr<MGFloat> MGFloat::floatWithObject(const Value& v) {
    if (!isNumberOrNumericText(v)) return nullptr;
    return madeWith<MGFloat>(Value::realFloat(numberToFloat(v.doubleValue())));
}

std::shared_ptr<MGDouble> MGDouble::doubleWithObject(const Value& v) {
    if (!isNumberOrNumericText(v)) return nullptr;
    return madeWith<MGDouble>(Value::real(v.doubleValue()));
}
