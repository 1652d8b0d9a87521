// Class: the runtime's classes, registered by name with their superclass.
//
// A ClassInfo describes one class: its name, superclass, factory, the
// properties it declares itself (in declaration order, with their type codes
// and attribute texts), and its operations by selector name. Classes are found
// by name with NSClassFromString (nullptr when absent) and are never freed.
//
// Registration happens before threads start: through the static registrars
// written by RT_REGISTER (see Object.h), or from the start-up sequence. After
// that, reading class tables is thread-safe without locks. Per-class
// associated slots are locked and may be used from any thread at any time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/runtime/Value.h"

class NSObject;

// An operation by selector name: `self` is the receiver (nullptr for a class
// operation), `args` its arguments. Missing arguments read as nil.
using Operation = std::function<Value(NSObject* self, const std::vector<Value>& args)>;

// A declared property.
struct PropertyInfo {
    std::string name;
    std::string typeCode;    // "@\"NSString\"", "q", "B", "@?", "{CGRect={CGPoint=dd}{CGSize=dd}}"
    std::string attributes;  // "T@\"NSString\",C,N,V_RoleId"
    bool readOnly = false;
    std::string getterName;  // the name
    std::string setterName;  // "setName:"; empty when read-only
    bool isObject() const { return !typeCode.empty() && typeCode[0] == '@'; }
    bool isScalar() const { return !isObject(); }
    // The class name in an object type code ("NSString"), or "".
    std::string objectClassName() const;

    // Accessors by key. `set` returns false when the value could not be
    // converted to the property's type (nil or null into a scalar).
    std::function<Value(const NSObject&)> get;
    std::function<bool(NSObject&, const Value&)> set;
};

struct ClassInfo {
    std::string name;
    Class superclass = nullptr;
    std::function<std::shared_ptr<NSObject>()> factory;  // absent for abstract classes
    std::vector<PropertyInfo> properties;                // own, in declaration order
    std::unordered_map<std::string, Operation> instanceOperations;
    std::unordered_map<std::string, Operation> classOperations;

    bool isSubclassOfClass(Class other) const;  // true for itself
    // An own or inherited instance operation / property getter or setter.
    bool instancesRespondToSelector(std::string_view selector) const;
    // An own or inherited class operation.
    bool respondsToSelector(std::string_view selector) const;
    const Operation* instanceOperation(std::string_view selector) const;
    const Operation* classOperation(std::string_view selector) const;
    // Calls a class operation; nil when the class does not answer it.
    Value performClassSelector(std::string_view selector, const std::vector<Value>& args = {}) const;
    // A new instance through the factory; null when the class has none.
    std::shared_ptr<NSObject> createInstance() const;

    // The property named so, declared here or by a superclass; nullptr when none.
    const PropertyInfo* propertyNamed(std::string_view property) const;
    // Own properties of this class, then the superclass's, up to the root.
    std::vector<const PropertyInfo*> allProperties() const;

    // Per-class slots. `inheritedAssociatedValue` walks up the superclasses
    // and answers the first slot that is set.
    Value associatedValue(const void* key) const;
    void setAssociatedValue(const void* key, Value value) const;
    Value inheritedAssociatedValue(const void* key) const;

private:
    mutable std::mutex slotsMutex_;
    mutable std::map<const void*, Value> slots_;
};

// nullptr when no class of that name is registered.
Class NSClassFromString(std::string_view name);
// "" for nullptr.
std::string NSStringFromClass(Class cls);
// Every registered class (unordered), e.g. for listing subclasses.
std::vector<Class> RuntimeAllClasses();

namespace rt {

// Finds or creates the class record; the superclass is set when given.
// Thread-safe.
ClassInfo* ensureClass(std::string_view name, Class superclass);
// Mutable access to a registered class's tables, for registration only.
ClassInfo* mutableClass(Class cls);

}  // namespace rt
