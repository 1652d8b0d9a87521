// NSObject(Property): the mapping kit's reflection over a model class: the
// listed properties (own declarations in declaration order, then each
// superclass's, up to the first Foundation class), the dictionary key paths
// each is read from, the element class of array properties, the value a
// class substitutes before a property is set, and the per-class setups.
//
// Hooks a model class may answer, looked up by selector name (register them
// with RT_CLASS_OP / RT_OP): class operations "kv_replacedKeyFromPropertyName"
// (dictionary: property name -> key or keys), "kv_replacedKeyFromPropertyName121:"
// (name -> key), "kv_objectClassInArray" (name -> class or class name); the
// instance operation "kv_newValueFromOldValue:property:"; and their older
// names without the prefix.
//
// Everything is computed once per class and cached; a key or element-class
// setup empties the property cache of every class. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/core/ZQProperty.h"

namespace NSObject_ZQProperty {

using PropertyVisitor = std::function<void(const std::shared_ptr<ZQProperty>& property, bool& stop)>;
using KeyBlock = std::function<Value(const std::string& propertyName)>;
using NewValueBlock = std::function<Value(NSObject& object, const Value& oldValue, const ZQProperty& property)>;

std::vector<std::shared_ptr<ZQProperty>> properties(Class cls);
void kv_enumerateProperties(Class cls, const PropertyVisitor& visit);
// The replaced key (text or array of texts) for the name, or the name.
Value propertyKey(Class cls, const std::string& propertyName);
// The element class of the array property, or nullptr.
Class propertyObjectClassInArray(Class cls, const std::string& propertyName);
Value kv_getNewValueFromObjectOldValueProperty(Class cls, NSObject& object, const Value& oldValue,
                                               const ZQProperty& property);

// Where the class's replaced values come from, resolved once for many
// objects: nothing (the old value stays), the instance hook by its new or
// old name, or the first set-up block of the class and its superclasses.
struct NewValueSource {
    enum Kind { None, Hook, OldHook, Block } kind = None;
    NewValueBlock block;
};
NewValueSource newValueSource(Class cls);
Value newValue(const NewValueSource& source, NSObject& object, const Value& oldValue, const ZQProperty& property);

void kv_setupReplacedKeyFromPropertyName(Class cls, const std::function<Value()>& replacements);
void kv_setupReplacedKeyFromPropertyName121(Class cls, KeyBlock block);
void kv_setupObjectClassInArray(Class cls, const std::function<Value()>& classes);
void kv_setupNewValueFromOldValue(Class cls, NewValueBlock block);

}  // namespace NSObject_ZQProperty
