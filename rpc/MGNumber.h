// MGNumber: a number that also says which JSON type it stands for, so that a
// model or a typed collection can declare an element as a 16-bit integer or a
// Boolean, and its subclasses, one per type, each made from a number or a
// numeric text by a factory that narrows the value as the type does.
//
// Narrowing is defined for every input: integer types take the 32-bit (or
// 64-bit) reading of the value (texts and reals held at that type's limits,
// NaN as 0) and keep its low bits, so "70000" becomes the 16-bit 4464.
//
// Immutable once made; any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSCoder.h"
#include "platform/runtime/Object.h"

class MGNumber : public NSObject, public NSCoding {
    RT_CLASS_DECLARED(MGNumber, NSObject)
    RT_PROPERTY_COPY(number, setNumber, rt::objectTypeCode("NSNumber"))

public:
    // Each stores a number made from the value with the same type.
    void initWithChar(int8_t v) { setNumber(Value::integer(v)); }
    void initWithUnsignedChar(uint8_t v) { setNumber(Value::integer(v)); }
    void initWithShort(int16_t v) { setNumber(Value::integer(v)); }
    void initWithUnsignedShort(uint16_t v) { setNumber(Value::integer(v)); }
    void initWithInt(int32_t v) { setNumber(Value::integer(v)); }
    void initWithUnsignedInt(uint32_t v) { setNumber(Value::integer(v)); }
    void initWithLong(int64_t v) { setNumber(Value::integer(v)); }
    void initWithUnsignedLong(uint64_t v) { setNumber(Value::unsignedInteger(v)); }
    void initWithLongLong(int64_t v) { setNumber(Value::integer(v)); }
    void initWithUnsignedLongLong(uint64_t v) { setNumber(Value::unsignedInteger(v)); }
    void initWithFloat(float v) { setNumber(Value::realFloat(v)); }
    void initWithDouble(double v) { setNumber(Value::real(v)); }
    void initWithBool(bool v) { setNumber(Value::boolean(v)); }
    void initWithInteger(int64_t v) { setNumber(Value::integer(v)); }
    void initWithUnsignedInteger(uint64_t v) { setNumber(Value::unsignedInteger(v)); }

    int8_t charValue() const { return static_cast<int8_t>(number().intValue()); }
    uint8_t unsignedCharValue() const { return static_cast<uint8_t>(number().intValue()); }
    int16_t shortValue() const { return static_cast<int16_t>(number().intValue()); }
    uint16_t unsignedShortValue() const { return static_cast<uint16_t>(number().intValue()); }
    int32_t intValue() const { return number().intValue(); }
    uint32_t unsignedIntValue() const { return static_cast<uint32_t>(number().unsignedValue()); }
    int64_t longValue() const { return number().integerValue(); }
    uint64_t unsignedLongValue() const { return number().unsignedValue(); }
    int64_t longLongValue() const { return number().integerValue(); }
    uint64_t unsignedLongLongValue() const { return number().unsignedValue(); }
    float floatValue() const { return number().floatValue(); }
    double doubleValue() const { return number().doubleValue(); }
    bool boolValue() const { return number().boolValue(); }
    int64_t integerValue() const { return number().integerValue(); }
    uint64_t unsignedIntegerValue() const { return number().unsignedValue(); }
    std::string stringValue() const { return number().description(); }
    std::string description() const override { return number().description(); }

    // -1, 0 or 1 as the two numbers compare.
    int compare(const MGNumber& other) const;
    bool isEqualToNumber(const MGNumber& other) const { return number().isEqual(other.number()); }
    // Asks the number whether it equals `other` itself: a plain number of the
    // same value, never another MGNumber.
    bool isEqualToValue(const Value& other) const { return number().isEqual(other); }

    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;

    // A number, or a text whose leading part reads as a number (after blanks:
    // a sign, then digits or a "." and a digit).
    static bool isNumberOrNumericText(const Value& v);

protected:
    template <class T>
    static std::shared_ptr<T> madeWith(const Value& number) {
        auto n = make<T>();
        n->setNumber(number);
        return n;
    }
};

class MGBoolean : public MGNumber {
    RT_CLASS_DECLARED(MGBoolean, MGNumber)
public:
    static std::shared_ptr<MGBoolean> booleanWithObject(const Value& v);
};

class MGByte : public MGNumber {
    RT_CLASS_DECLARED(MGByte, MGNumber)
public:
    static std::shared_ptr<MGByte> byteWithObject(const Value& v);
};

class MGCharacter : public MGNumber {
    RT_CLASS_DECLARED(MGCharacter, MGNumber)
public:
    static std::shared_ptr<MGCharacter> characterWithObject(const Value& v);
};

class MGShort : public MGNumber {
    RT_CLASS_DECLARED(MGShort, MGNumber)
public:
    static std::shared_ptr<MGShort> shortWithObject(const Value& v);
};

class MGInteger : public MGNumber {
    RT_CLASS_DECLARED(MGInteger, MGNumber)
public:
    static std::shared_ptr<MGInteger> integerWithObject(const Value& v);
};

class MGLong : public MGNumber {
    RT_CLASS_DECLARED(MGLong, MGNumber)
public:
    static std::shared_ptr<MGLong> longWithObject(const Value& v);
};

class MGFloat : public MGNumber {
    RT_CLASS_DECLARED(MGFloat, MGNumber)
public:
    static std::shared_ptr<MGFloat> floatWithObject(const Value& v);
};

class MGDouble : public MGNumber {
    RT_CLASS_DECLARED(MGDouble, MGNumber)
public:
    static std::shared_ptr<MGDouble> doubleWithObject(const Value& v);
};
