// NSCoder and NSCoding: how a runtime class writes itself into a keyed
// archive and reads itself back (see NSKeyedArchiver.h for the archive).
//
// A codable class derives from NSObject (registered with RT_CLASS /
// RT_REGISTER, default-constructible) and from NSCoding:
//
//     class TQUserInfo : public NSObject, public NSCoding {
//         RT_CLASS(TQUserInfo, NSObject)
//         RT_PROPERTY_COPY(userId, setUserId, rt::objectTypeCode("NSString"))
//     public:
//         void encodeWithCoder(NSCoder& c) override { c.encodeObjectForKey(userId(), "_userId"); }
//         bool initWithCoder(NSCoder& c) override {
//             setUserId(c.decodeObjectOfClassForKey("NSString", "_userId"));
//             return true;
//         }
//     };
//
// Decoding creates the instance through the class's factory, then calls
// initWithCoder on it; returning false (or a decoding failure inside) makes
// the whole unarchiving fail with an error.
//
// A coder is used by one thread, for one archive, and not kept afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Value.h"

class NSCoder;

class NSCoding {
public:
    virtual ~NSCoding() = default;
    // Writes the object's fields by key.
    virtual void encodeWithCoder(NSCoder& coder) = 0;
    // Reads the fields into this freshly created object; false refuses it.
    virtual bool initWithCoder(NSCoder& coder) = 0;
};

// The keyed coder's interface. Encoding calls are for an archiver, decoding
// calls for an unarchiver; calling the other side's operations does nothing
// (encoding) or reads as absent (decoding).
class NSCoder {
public:
    virtual ~NSCoder() = default;

    // --- encoding --------------------------------------------------------------
    // Any archivable Value: nil, the null object, numbers, strings, data,
    // dates, URLs, arrays, dictionaries, sets and NSCoding objects.
    virtual void encodeObjectForKey(const Value& object, std::string_view key);
    virtual void encodeBoolForKey(bool value, std::string_view key);
    virtual void encodeInt64ForKey(int64_t value, std::string_view key);
    void encodeInt32ForKey(int32_t value, std::string_view key) { encodeInt64ForKey(value, key); }
    void encodeIntegerForKey(int64_t value, std::string_view key) { encodeInt64ForKey(value, key); }
    virtual void encodeDoubleForKey(double value, std::string_view key);
    virtual void encodeFloatForKey(float value, std::string_view key);

    // --- decoding --------------------------------------------------------------
    // The object under the key, nil when absent. Classes are checked against
    // the unarchiver's allowed classes.
    virtual Value decodeObjectForKey(std::string_view key);
    // As decodeObjectForKey, with `className` allowed too; an object of
    // another class is a decoding failure.
    virtual Value decodeObjectOfClassForKey(std::string_view className, std::string_view key);
    virtual Value decodeObjectOfClassesForKey(const std::vector<std::string>& classNames, std::string_view key);
    // Numbers under the key; 0 / false when absent or not a number.
    virtual bool decodeBoolForKey(std::string_view key);
    virtual int64_t decodeInt64ForKey(std::string_view key);
    int32_t decodeInt32ForKey(std::string_view key) { return static_cast<int32_t>(decodeInt64ForKey(key)); }
    int64_t decodeIntegerForKey(std::string_view key) { return decodeInt64ForKey(key); }
    virtual double decodeDoubleForKey(std::string_view key);
    virtual float decodeFloatForKey(std::string_view key);
    virtual bool containsValueForKey(std::string_view key) const;

    // --- state -----------------------------------------------------------------
    bool allowsKeyedCoding() const { return true; }
    // The first failure met so far (nil when none).
    const Value& error() const { return error_; }
    // Marks the coding as failed; the first error is kept.
    void failWithError(Value error);

protected:
    Value error_;
};
