// Class: the runtime's classes, registered by name with their superclass.
//
// A ClassInfo describes one class: its name, superclass, factory, the
// properties it declares itself (in declaration order, with their type codes
// and attribute texts), and its operations by selector name. Classes are found
// by name with NSClassFromString (nullptr when absent) and are never freed:
// the registry is intentionally immortal, so that threads still running while
// the process exits (dispatch workers delivering a callback) never meet a
// destroyed class.
//
// A class record is made the first time its staticClass() runs (RT_CLASS, see
// Object.h); RT_REGISTER makes that happen before main, so that the class is
// found by name, and adds the factory and the operations. The properties a
// class declares in its body are read into the record on the first question
// about properties (once, thread-safe). Operations are registered before
// threads start; after that, reading class tables is thread-safe without
// locks. Per-class associated slots are locked and may be used from any
// thread at any time.
#pragma once

#include <atomic>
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
namespace rt {
struct PropertyBinding;
struct ClassEditor;
}

// An instance operation by selector name: `self` is the receiver, `args` its
// arguments. Missing arguments read as nil.
using Operation = std::function<Value(NSObject* self, const std::vector<Value>& args)>;
// A class operation by selector name: `cls` is the receiving class (the one
// it was sent to, possibly a subclass of the class that declared it).
using ClassOperation = std::function<Value(Class cls, const std::vector<Value>& args)>;
// The properties a class declares in its body, in declaration order (made by
// RT_CLASS from the property declarations; see ObjectBinding.h).
using DeclaredProperties = std::vector<rt::PropertyBinding> (*)();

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
    std::unordered_map<std::string, Operation> instanceOperations;
    std::unordered_map<std::string, ClassOperation> classOperations;

    // The properties this class declares itself, in declaration order.
    const std::vector<PropertyInfo>& properties() const;

    bool isSubclassOfClass(Class other) const;  // true for itself
    // An own or inherited instance operation / property getter or setter.
    bool instancesRespondToSelector(std::string_view selector) const;
    // An own or inherited class operation.
    bool respondsToSelector(std::string_view selector) const;
    const Operation* instanceOperation(std::string_view selector) const;
    const ClassOperation* classOperation(std::string_view selector) const;
    // Calls a class operation with this class as its receiving class; nil
    // (and a log line) when the class does not answer it.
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
    // The slot's value; when the slot is empty, `make` fills it first. `make`
    // runs once per class and key even when threads race (the others wait);
    // it may itself ask for other slots of any class.
    Value associatedValueOnce(const void* key, const std::function<Value()>& make) const;

private:
    friend struct rt::ClassEditor;  // registration (Class.cpp)

    mutable std::mutex slotsMutex_;
    mutable std::map<const void*, Value> slots_;

    DeclaredProperties declared_ = nullptr;
    mutable std::once_flag propertiesOnce_;
    std::atomic<bool> propertiesRead_{false};
    std::vector<PropertyInfo> properties_;
};

// nullptr when no class of that name is registered.
Class NSClassFromString(std::string_view name);
// "" for nullptr.
std::string NSStringFromClass(Class cls);
// Every registered class (unordered), e.g. for listing subclasses.
std::vector<Class> RuntimeAllClasses();

namespace rt {

// Finds or creates the class record; the superclass and the declared
// properties are set when given. Thread-safe.
ClassInfo* ensureClass(std::string_view name, Class superclass, DeclaredProperties declared = nullptr);
// Mutable access to a registered class's tables, for registration only.
ClassInfo* mutableClass(Class cls);

}  // namespace rt
