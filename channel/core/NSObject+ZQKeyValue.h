// NSObject(ZQKeyValue): the mapping kit's conversions between dictionaries
// (or JSON text or data, or property-list files) and model objects, arrays of
// either, JSON, and archives.
//
// A model is any runtime class with declared properties (RT_PROPERTY...);
// the reflection (which properties, which key paths, which element classes,
// which names are allowed or ignored) is NSObject+ZQProperty.h's and
// NSObject+ZQClass.h's. Optional hooks on a model, found by selector name:
// instance operations "kv_keyValuesDidFinishConvertingToObject" and
// "kv_objectDidFinishConvertingToKeyValues".
//
// Errors are never raised: each entry operation clears the class's error
// slot (kv_error), records what went wrong there (code 250, the message as
// the domain) and answers the receiver, absent or partial results. A value a
// property refuses (a dictionary into a number, say) is recorded likewise
// and the next property follows. No managed-object path.
//
// Runs on the caller's thread; the error slot is shared by every conversion
// of a class.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSCoder.h"
#include "platform/runtime/Object.h"

namespace NSObject_ZQKeyValue {

inline constexpr int64_t kErrorCode = 250;

Value kv_error(Class cls);
void setKv_error(Class cls, const Value& error);
// Whether object-to-dictionary conversion writes along the replaced key
// paths (default yes, inherited from the nearest class that set it).
void kv_referenceReplacedKeyWhenCreatingKeyValues(Class cls, bool reference);
bool kv_isReferenceReplacedKeyWhenCreatingKeyValues(Class cls);

// --- dictionary to object ------------------------------------------------------
// Fills `object` from a dictionary, JSON text or JSON data.
NSObject& kv_setKeyValues(NSObject& object, const Value& keyValues);
std::shared_ptr<NSObject> kv_objectWithKeyValues(Class cls, const Value& keyValues);
template <class T>
std::shared_ptr<T> kv_objectWithKeyValues(const Value& keyValues) {
    return std::dynamic_pointer_cast<T>(kv_objectWithKeyValues(T::staticClass(), keyValues));
}
std::shared_ptr<NSObject> kv_objectWithFilename(Class cls, const Value& filename);  // main-bundle resource
std::shared_ptr<NSObject> kv_objectWithFile(Class cls, const Value& path);          // a property list
// A new mutable array (absent on error); elements that do not convert are left out.
Value kv_objectArrayWithKeyValuesArray(Class cls, const Value& keyValuesArray);
Value kv_objectArrayWithFilename(Class cls, const Value& filename);
Value kv_objectArrayWithFile(Class cls, const Value& path);

// --- object to dictionary ------------------------------------------------------
// `object` is a model (an object value) or a plain value, which comes back
// unchanged with an error. Empty `keys` means every property.
Value kv_keyValues(const Value& object);
Value kv_keyValuesWithKeys(const Value& object, const Value& keys);
Value kv_keyValuesWithIgnoredKeys(const Value& object, const Value& ignoredKeys);
Value kv_keyValuesWithKeysIgnoredKeys(const Value& object, const Value& keys, const Value& ignoredKeys);
Value kv_keyValuesArrayWithObjectArray(Class cls, const Value& objectArray);
Value kv_keyValuesArrayWithObjectArrayKeys(Class cls, const Value& objectArray, const Value& keys);
Value kv_keyValuesArrayWithObjectArrayIgnoredKeys(Class cls, const Value& objectArray, const Value& ignoredKeys);
Value kv_keyValuesArrayWithObjectArrayKeysIgnoredKeys(Class cls, const Value& objectArray, const Value& keys,
                                                      const Value& ignoredKeys);

// --- JSON ----------------------------------------------------------------------
// Text and data are parsed; a model gives its key values; anything else itself.
Value kv_JSONObject(const Value& object);
Value kv_JSONData(const Value& object);
Value kv_JSONString(const Value& object);

// --- archiving (NSObject(ZQCoding)) ------------------------------------------------
void kv_encode(NSObject& object, NSCoder& coder);
void kv_decode(NSObject& object, NSCoder& coder);

}  // namespace NSObject_ZQKeyValue
