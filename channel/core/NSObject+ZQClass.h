// NSObject(ZQClass): the mapping kit's walks over a class and its
// superclasses, and the allowed and ignored property-name lists of a class
// (for conversion and for archiving), each computed once and cached per class
// until its setup changes. Any thread (the caches are under the kit's lock).
#pragma once

#include <functional>

#include "platform/runtime/Object.h"

namespace NSObject_ZQClass {

using ClassVisitor = std::function<void(Class cls, bool& stop)>;

// The class, then its superclasses, ending before the first Foundation class.
void kv_enumerateClasses(Class cls, const ClassVisitor& visit);
// The class and all its superclasses up to the root.
void kv_enumerateAllClasses(Class cls, const ClassVisitor& visit);

// Arrays of names: what the class answers to its list operation
// ("kv_allowedPropertyNames", ...) followed by the names set up on it and its
// superclasses; duplicates stay.
Value kv_totalAllowedPropertyNames(Class cls);
Value kv_totalIgnoredPropertyNames(Class cls);
Value kv_totalAllowedCodingPropertyNames(Class cls);
Value kv_totalIgnoredCodingPropertyNames(Class cls);

// Stores the callback's array on the class (a missing callback clears it)
// and empties that list's cache for every class.
void kv_setupAllowedPropertyNames(Class cls, const std::function<Value()>& names);
void kv_setupIgnoredPropertyNames(Class cls, const std::function<Value()>& names);
void kv_setupAllowedCodingPropertyNames(Class cls, const std::function<Value()>& names);
void kv_setupIgnoredCodingPropertyNames(Class cls, const std::function<Value()>& names);

}  // namespace NSObject_ZQClass
