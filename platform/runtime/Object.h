// Object: the root object of the runtime (NSObject), how classes declare
// themselves, their properties and operations, and the rules that protocols
// and class operations follow.
//
// Creating objects: always through make<T>(args...), which gives a
// std::shared_ptr<T>. Objects are shared; weak references are std::weak_ptr.
// An object's class is its most-derived class that declares RT_CLASS.
//
// Declaring a class (header). A property is declared once, in the class body:
// the declaration makes the storage, the getter, the setter (which sends the
// key-value observing notices) and the registration, in declaration order.
//
//     class TQRoleResult : public MPModel {
//         RT_CLASS(TQRoleResult, MPModel)               // first in the body; leaves access public
//         RT_PROPERTY_COPY(RoleId, setRoleId, rt::objectTypeCode("NSString"))  // "T@\"NSString\",C,N,V_RoleId"
//         RT_PROPERTY(int64_t, count, setCount)          // scalar: "Tq,N,V_count"
//         RT_PROPERTY(CGRect, frame, setFrame)           // struct, boxed as NSValue in KVC and KVO
//         RT_PROPERTY_WEAK(UIView, owner, setOwner)      // weak object: "W"
//         RT_PROPERTY_DIDSET(Value, title, setTitle, titleDidChange)  // calls titleDidChange(old)
//         RT_PROPERTY_COMPUTED(isReady)                  // over `bool isReady() const`, read-only
//     public:
//         Value refresh(int64_t times);
//         static Value sharedInstance(rt::ReceivingClass cls);
//     };
//
// Registering it (one line in the .cpp, run before main): the class is then
// found by name, its factory (when default-constructible) and its operations
// are known. Properties are never listed here.
//
//     RT_REGISTER(TQRoleResult,
//         RT_OP("refresh:", &TQRoleResult::refresh),
//         RT_CLASS_OP("sharedInstance", &TQRoleResult::sharedInstance));
//
// The macros, their type codes and the conversions between Value and C++
// types are in ObjectBinding.h. Models keep texts (and every other object
// value they map) in Value properties, so that an absent value (nil) and the
// null object stay apart; a std::string property reads both as "".
//
// Class operations know their receiving class: a class operation whose first
// parameter is rt::ReceivingClass gets the class it was sent to, so that an
// inherited factory called on a subclass makes an instance of the subclass
// (rt::makeInstance<T>(cls)) and a shared instance is kept per receiving
// class (rt::sharedInstance<T>(cls)). C++ callers pass the class themselves
// (`ProgressHUD::HUDForView(MyHUD::staticClass(), view)`).
//
// "Does it answer X": respondsToSelector looks in the operation tables of the
// class and its superclasses (property getters and setters count), then asks
// the virtual respondsToSelectorOverride, which a class overrides to answer
// dynamically. It serves operations called by name only: plug-ins,
// performSelector, and the places where the system's code itself branches on
// "answers X".
//
// Protocols are abstract classes. An optional protocol method is a virtual
// whose base body is what the platform does when the method is absent (call
// the completion handler with the default disposition, return the default
// value, do nothing). Callers always call it and never ask respondsToSelector
// for a protocol method, so an override can never be missed. A class that
// answers only sometimes (a manager whose block may be unset) calls the base
// body when it does not. Where a caller must know whether the method was
// implemented, because its absence changes the flow in a way no default body
// can express, the method returns rt::Optional<R>, whose base answers
// rt::notImplemented:
//
//     class NSURLSessionDelegate {
//     public:
//         // Absent: the task's challenge goes to the task-level method.
//         virtual rt::Optional<void> URLSessionDidReceiveChallengeCompletionHandler(...) {
//             return rt::notImplemented;
//         }
//     };
//
// Threads: an object is not locked; its owner decides which thread uses it.
// Key-value observing and associated slots are locked and may be used from any
// thread; notifications are delivered synchronously on the changing thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

namespace rt {
template <int N>
struct Rank;
template <int N, class Owner>
struct Count;
}  // namespace rt

// Options of addObserverForKeyPathOptionsContext.
enum NSKeyValueObservingOptions : unsigned {
    NSKeyValueObservingOptionNew = 1,
    NSKeyValueObservingOptionOld = 2,
    NSKeyValueObservingOptionInitial = 4,
    NSKeyValueObservingOptionPrior = 8,
};
// Keys of the change dictionary.
inline constexpr const char* NSKeyValueChangeKindKey = "kind";
inline constexpr const char* NSKeyValueChangeNewKey = "new";
inline constexpr const char* NSKeyValueChangeOldKey = "old";
inline constexpr const char* NSKeyValueChangeNotificationIsPriorKey = "notificationIsPrior";
inline constexpr int64_t NSKeyValueChangeSetting = 1;

struct NSObjectExtras;

class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject();
    virtual ~NSObject();
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    // --- class ---------------------------------------------------------------
    static Class staticClass();
    virtual Class getClass() const;
    std::string className() const;
    bool isKindOfClass(Class cls) const;
    bool isKindOfClass(std::string_view className) const;
    bool isMemberOfClass(Class cls) const;

    // --- operations by name --------------------------------------------------
    bool respondsToSelector(std::string_view selector) const;
    // Override to answer dynamically; `inherited` is what the tables say.
    virtual bool respondsToSelectorOverride(std::string_view selector, bool inherited) const;
    // Calls an operation from the tables; logs and gives nil when there is none.
    Value performSelector(std::string_view selector, const std::vector<Value>& args = {});

    // --- identity ------------------------------------------------------------
    virtual bool isEqual(const NSObject* other) const;  // identity by default
    virtual size_t hash() const;                        // the address by default
    virtual std::string description() const;            // "<ClassName: 0x...>"
    // This object as a Value; nil when it is not owned by a shared_ptr.
    Value selfValue();

    // --- key-value coding ----------------------------------------------------
    // Properties by name (own and inherited), then zero-argument operations
    // named like the key, then valueForUndefinedKey.
    Value valueForKey(std::string_view key);
    // Numbers and texts are converted into scalar properties by the number
    // readings; nil or null into a scalar calls setNilValueForKey; nil and
    // null are stored as they are into object properties.
    void setValueForKey(const Value& value, std::string_view key);
    // Dotted paths through objects and dictionaries; an array applies the
    // rest of the path to each element.
    Value valueForKeyPath(std::string_view keyPath);
    void setValueForKeyPath(const Value& value, std::string_view keyPath);
    virtual Value valueForUndefinedKey(std::string_view key);                        // logs, nil
    virtual void setValueForUndefinedKey(const Value& value, std::string_view key);  // logs
    virtual void setNilValueForKey(std::string_view key);                            // logs
    // The null object in the dictionary stands for nil.
    void setValuesForKeysWithDictionary(const Value& keyedValues);
    // nil values are given as the null object.
    Value dictionaryWithValuesForKeys(const std::vector<std::string>& keys);

    // --- key-value observing -------------------------------------------------
    // `observer` must be owned by a shared_ptr; it is held weakly and dropped
    // silently once gone. Key paths are observed as a whole: a dotted path is
    // told of changes of its first key made through this object.
    void addObserverForKeyPathOptionsContext(NSObject* observer, std::string_view keyPath, unsigned options,
                                             void* context);
    // Removes the most recent matching registration; an unknown one is logged.
    void removeObserverForKeyPath(NSObject* observer, std::string_view keyPath);
    void removeObserverForKeyPathContext(NSObject* observer, std::string_view keyPath, void* context);
    // Delivered synchronously on the changing thread. `change` is a dictionary
    // with "kind" (1), "new", "old" (the null object for nil) and
    // "notificationIsPrior" as asked by the options. Default: logs.
    virtual void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object,
                                                             const Value& change, void* context);
    // Manual change notices. Pairs may nest and interleave: each
    // didChangeValueForKey closes the latest open willChangeValueForKey of
    // the same key.
    void willChangeValueForKey(std::string_view key);
    void didChangeValueForKey(std::string_view key);
    // Whether generated setters send change notices for the key (default true).
    virtual bool automaticallyNotifiesObserversForKey(std::string_view key) const;
    // Keys whose changes count as changes of `key` (default none).
    virtual std::vector<std::string> keyPathsForValuesAffectingValueForKey(std::string_view key) const;
    // Whether anybody observes this object (cheap).
    bool hasObservers() const { return observed_.load(std::memory_order_acquire); }

    // --- associated slots ----------------------------------------------------
    Value associatedValue(const void* key) const;
    void setAssociatedValue(const void* key, Value value);  // nil clears

    // Where the numbering of property declarations starts (ObjectBinding.h).
    static ::rt::Count<0, NSObject> rtCount(::rt::Rank<0>);

protected:
    // Used by the generated setters.
    void rtWillSet(std::string_view key) {
        if (hasObservers() && automaticallyNotifiesObserversForKey(key)) willChangeValueForKey(key);
    }
    void rtDidSet(std::string_view key) {
        if (hasObservers() && automaticallyNotifiesObserversForKey(key)) didChangeValueForKey(key);
    }

private:
    NSObjectExtras& extras() const;  // caller holds mutex_
    mutable std::mutex mutex_;
    mutable std::unique_ptr<NSObjectExtras> extras_;
    std::atomic<bool> observed_{false};
};

// The one way to create objects.
template <class T, class... Args>
std::shared_ptr<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

// A block held as an object, so that blocks travel in Values and slots.
class NSBlock : public NSObject {
public:
    static Class staticClass();
    Class getClass() const override { return staticClass(); }
};

namespace rt {

// The first parameter of a class operation that wants the class it was sent
// to. Converts from and to Class.
struct ReceivingClass {
    ReceivingClass(Class c) : cls(c) {}
    operator Class() const { return cls; }
    const ClassInfo* operator->() const { return cls; }
    Class cls;
};

// A new instance of `cls` as a T: null when `cls` is null, is not T or a
// subclass of T, or has no factory.
template <class T>
std::shared_ptr<T> makeInstance(Class cls) {
    if (!cls || !cls->isSubclassOfClass(T::staticClass())) return nullptr;
    return std::dynamic_pointer_cast<T>(cls->createInstance());
}

// The shared instance of `cls` as a T, one per class: made by makeInstance
// the first time it is asked for (once, even when threads race) and kept for
// the life of the process. Null when makeInstance gives none.
template <class T>
std::shared_ptr<T> sharedInstance(Class cls) {
    static const char key = 0;  // one slot per T
    if (!cls) return nullptr;
    return cls->associatedValueOnce(&key, [cls] { return Value(makeInstance<T>(cls)); }).template as<T>();
}

// What an optional protocol method answers when its caller must know whether
// it is implemented (see the rule above): the base returns notImplemented, an
// override returns its answer.
struct NotImplemented {};
inline constexpr NotImplemented notImplemented{};

template <class R>
class Optional {
public:
    Optional(NotImplemented) {}
    Optional(R answer) : answer_(std::move(answer)) {}
    bool isImplemented() const { return answer_.has_value(); }
    // Requires isImplemented().
    const R& value() const { return *answer_; }
    R valueOr(R fallback) const { return answer_ ? *answer_ : std::move(fallback); }

private:
    std::optional<R> answer_;
};

// For a method without an answer: `return rt::implemented;` from an override.
struct Implemented {};
inline constexpr Implemented implemented{};

template <>
class Optional<void> {
public:
    Optional(NotImplemented) {}
    Optional(Implemented) : implemented_(true) {}
    bool isImplemented() const { return implemented_; }

private:
    bool implemented_ = false;
};

}  // namespace rt

// The machinery behind the declarations: conversions, bindings, macros.
#include "platform/runtime/ObjectBinding.h"
