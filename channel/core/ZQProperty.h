// ZQProperty, ZQPropertyType, ZQPropertyKey: the mapping kit's description of
// a declared property: its name, its classified type, and per model class the
// key paths it is read from and the element class of an array property.
//
// One ZQProperty exists per declared property and one ZQPropertyType per type
// code, shared for the life of the program. A property declared by a base
// class serves every subclass, so key paths and element classes are kept per
// class name. All shared tables are guarded by the kit's one lock; the
// descriptions may be used from any thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

class ZQPropertyType : public NSObject {
    RT_CLASS_DECLARED(ZQPropertyType, NSObject)

    // The shared type for a type code.
    static std::shared_ptr<ZQPropertyType> cachedTypeWithCode(const std::string& code);
    // Classifies the code (sets every field below).
    void setCode(const std::string& code);

    bool idType() const { return idType_; }
    bool numberType() const { return numberType_; }
    bool boolType() const { return boolType_; }
    bool fromFoundation() const { return fromFoundation_; }
    bool KVCDisabled() const { return kvcDisabled_; }
    // The code, or for an object type with a class the class name.
    const std::string& code() const { return code_; }
    Class typeClass() const { return typeClass_; }

private:
    bool idType_ = false, numberType_ = false, boolType_ = false, fromFoundation_ = false, kvcDisabled_ = false;
    std::string code_;
    Class typeClass_ = nullptr;
};

class ZQPropertyKey : public NSObject {
    RT_CLASS_DECLARED(ZQPropertyKey, NSObject)

    enum Type : int32_t { Dictionary = 0, Array = 1 };
    ZQPropertyKey() = default;
    ZQPropertyKey(std::string name, Type type);
    // Dictionary key, or array index in decimal.
    const std::string& name() const { return name_; }
    Type type() const { return type_; }
    // The name as a dictionary key, and as an index (its leading integer).
    const Value& key() const { return key_; }
    int64_t index() const { return index_; }
    // The entry or element this step leads to, or absent.
    Value valueInObject(const Value& object) const;

private:
    std::string name_;
    Type type_ = Dictionary;
    Value key_;
    int64_t index_ = 0;
};

using ZQKeyPath = std::vector<std::shared_ptr<ZQPropertyKey>>;

class ZQProperty : public NSObject {
    RT_CLASS_DECLARED(ZQProperty, NSObject)

    // The shared description of a declared property.
    static std::shared_ptr<ZQProperty> cachedPropertyWithProperty(const PropertyInfo* property);

    const PropertyInfo* property() const { return property_; }
    const std::string& name() const { return name_; }
    const std::shared_ptr<ZQPropertyType>& type() const { return type_; }
    Class srcClass() const;
    void setSrcClass(Class cls);

    // Read by key; the null object for a property that keys cannot reach.
    Value valueForObject(NSObject& object) const;
    // Written by key unless the value is absent or keys cannot reach the
    // property. False (with the reason) when the property refused the value.
    bool setValueForObject(const Value& value, NSObject& object, std::string* reason = nullptr) const;

    // A key (text) or alternatives (array of texts) for the class.
    void setOriginKeyForClass(const Value& key, Class cls);
    std::vector<ZQKeyPath> propertyKeysForClass(Class cls) const;
    void setObjectClassInArrayForClass(Class elementClass, Class cls);
    Class objectClassInArrayForClass(Class cls) const;

    // The key path of a text: "data.list[0].name" -> data, list, [0], name.
    static ZQKeyPath propertyKeysWithStringKey(const std::string& key);

private:
    const PropertyInfo* property_ = nullptr;
    std::string name_;
    std::shared_ptr<ZQPropertyType> type_;
    Class srcClass_ = nullptr;
    std::map<Class, std::vector<ZQKeyPath>> propertyKeysDict_;  // by class (names are unique)
    std::map<Class, Class> objectClassInArrayDict_;
};

namespace zq_kit {
// The kit's one lock over its caches and shared descriptions.
std::mutex& lock();
// Counts the set-ups of any class (keys, element classes, name lists,
// replaced values): a conversion plan built under an older count is stale.
uint64_t settingsGeneration();
void settingsChanged();
}  // namespace zq_kit
