// MGJsonEncoder: compact JSON text of arrays, dictionaries, texts, numbers
// and model objects, the last written by walking their declared properties
// (the superclass's first, each class's in declaration order).
//
// The text is the wire form the RPC gateway reads: Booleans as 1 and 0,
// numbers as their description, "/" and non-ASCII text unescaped, control
// characters, quotes and backslashes escaped (keys too), dates as
// milliseconds since 1970, non-finite numbers as null. Absent and null
// model properties are left out; a null in an array is written null.
//
// One encoder serves one encoding (the text accumulates); use it on one
// thread. Class-wide tables are made once, safely.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class MGJsonEncoder : public NSObject {
    RT_CLASS_DECLARED(MGJsonEncoder, NSObject)
public:
    static std::shared_ptr<MGJsonEncoder> encoder() { return make<MGJsonEncoder>(); }

    // Appends the object's JSON (nothing for nil or a date) and answers the
    // whole text so far.
    const std::string& encodeObject(const Value& object);
    void encodeArray(const Value& array);
    void encodeDictionary(const Value& dictionary);
    // Writes the object's properties as declared by `cls` and its ancestors;
    // `nested` continues an object already opened.
    void encodeObjectOfClassRecursive(const Value& object, Class cls, bool nested);
    // The quoted, escaped text followed by ",".
    static std::string jsonValueFrom(std::string_view text);
    // "isOpen" -> "open"; other names unchanged.
    static std::string normalizePropertyName(std::string_view name);

    const std::string& JSONRepresentation() const { return json_; }

    MGJsonEncoder() { json_.reserve(128); }

private:
    enum class Place { Array, Dictionary, Property };
    // Writes one member value followed by ","; false when it is left out.
    void writeMember(const Value& value, Place place);
    void closeWith(char bracket);

    std::string json_;
};
