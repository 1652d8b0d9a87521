// Object: the root object of the runtime (NSObject) and the macros that
// register classes, their properties and their operations.
//
// Creating objects: always through make<T>(args...), which gives a
// std::shared_ptr<T>. Objects are shared; weak references are std::weak_ptr.
// An object's class is its most-derived class that declares RT_CLASS.
//
// Declaring a class (header):
//
//     class TQRoleResult : public MPModel {
//         RT_CLASS(TQRoleResult, MPModel)          // first in the body; leaves access public
//         RT_PROPERTY_COPY(RoleId, setRoleId)      // Value, copied on set: "C"
//         RT_PROPERTY(int64_t, count, setCount)     // scalar: type code "q"
//         RT_PROPERTY_WEAK(UIView, owner, setOwner) // weak object: "W"
//     public:
//         Value refresh(int64_t times);
//         static Value sharedInstance();
//     };
//
// Registering it (one block in the .cpp; the registrar runs before main):
//
//     RT_REGISTER(TQRoleResult,
//         RT_PROP(RoleId, "NSString"),             // declaration order = listing order
//         RT_PROP(count),
//         RT_PROP(owner),
//         RT_COMPUTED(isReady),                    // `bool isReady() const`, read-only
//         RT_ACCESSORS(timeout, timeout, setTimeout), // hand-written accessors
//         RT_OP("refresh:", &TQRoleResult::refresh),
//         RT_CLASS_OP("sharedInstance", &TQRoleResult::sharedInstance));
//
// Arguments and results of bound operations convert from and to Value
// automatically (bool, integers, floating point, std::string, Value,
// std::shared_ptr<T>, std::function blocks).
//
// "Does it answer X": respondsToSelector looks in the operation tables of the
// class and its superclasses (property getters and setters count), then asks
// the virtual respondsToSelectorOverride, which a class overrides to answer
// dynamically:
//
//     bool respondsToSelectorOverride(std::string_view sel, bool inherited) const override {
//         if (sel == "URLSession:task:didReceiveChallenge:completionHandler:")
//             return challengeBlock_ != nullptr;
//         return inherited;
//     }
//
// Protocols are abstract classes whose optional operations are virtuals with
// defaults; a class that implements one lists it with RT_OP so that callers
// can ask respondsToSelector before calling the virtual.
//
// Threads: an object is not locked; its owner decides which thread uses it.
// Key-value observing and associated slots are locked and may be used from any
// thread; notifications are delivered synchronously on the changing thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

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

template <class Sig>
class BlockObject : public NSBlock {
public:
    explicit BlockObject(std::function<Sig> fn) : fn(std::move(fn)) {}
    std::function<Sig> fn;
};

// ---------------------------------------------------------------------------
// Conversions between Value and C++ types, used by properties and operations.
// Specialise ValueTraits for your own types (a struct gets its encoding as
// type code, e.g. "{CGRect={CGPoint=dd}{CGSize=dd}}").
//   typeCode()      the type code
//   flag()          "" for scalars, "&" for shared objects, "W" weak, "C" copied
//   toValue(x)      the boxed form
//   fromValue(v,x)  false when `v` cannot become a T (nil/null into a scalar,
//                   a container into a number, an object of the wrong class)
template <class T, class = void>
struct ValueTraits;

template <class T>
struct NumberTraits {
    static std::string typeCode() {
        if constexpr (std::is_same_v<T, bool>) return "B";
        else if constexpr (std::is_floating_point_v<T>) return sizeof(T) == 4 ? "f" : "d";
        else if constexpr (std::is_signed_v<T>)
            return sizeof(T) == 1 ? "c" : sizeof(T) == 2 ? "s" : sizeof(T) == 4 ? "i" : "q";
        else return sizeof(T) == 1 ? "C" : sizeof(T) == 2 ? "S" : sizeof(T) == 4 ? "I" : "Q";
    }
    static const char* flag() { return ""; }
    static Value toValue(T x) {
        if constexpr (std::is_same_v<T, bool>) return Value::boolean(x);
        else if constexpr (std::is_same_v<T, float>) return Value::realFloat(x);
        else if constexpr (std::is_floating_point_v<T>) return Value::real(static_cast<double>(x));
        else if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) return Value::unsignedInteger(x);
        else return Value::integer(static_cast<int64_t>(x));
    }
    static bool fromValue(const Value& v, T& out) {
        if (!v.isNumber() && !v.isString()) return false;
        if constexpr (std::is_same_v<T, bool>) out = v.boolValue();
        else if constexpr (std::is_same_v<T, float>) out = v.floatValue();
        else if constexpr (std::is_floating_point_v<T>) out = static_cast<T>(v.doubleValue());
        else if constexpr (std::is_unsigned_v<T>) out = static_cast<T>(v.unsignedValue());
        // Up to 32 bits a text reads as a 32-bit integer (held at its limits)
        // and a number keeps its low bits, as int-typed key-value access does.
        else if constexpr (sizeof(T) <= 4) out = static_cast<T>(v.intValue());
        else out = static_cast<T>(v.integerValue());
        return true;
    }
};
template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_arithmetic_v<T>>> : NumberTraits<T> {};

// Enumerations travel as their underlying integer.
template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    static std::string typeCode() { return NumberTraits<U>::typeCode(); }
    static const char* flag() { return ""; }
    static Value toValue(T x) { return NumberTraits<U>::toValue(static_cast<U>(x)); }
    static bool fromValue(const Value& v, T& out) {
        U u{};
        if (!NumberTraits<U>::fromValue(v, u)) return false;
        out = static_cast<T>(u);
        return true;
    }
};

template <>
struct ValueTraits<Value> {
    static std::string typeCode() { return "@"; }
    static const char* flag() { return "&"; }
    static Value toValue(const Value& v) { return v; }
    static bool fromValue(const Value& v, Value& out) {
        out = v;
        return true;
    }
};

// Texts kept as std::string: nil and null read as "", numbers as their text.
template <>
struct ValueTraits<std::string> {
    static std::string typeCode() { return "@\"NSString\""; }
    static const char* flag() { return "C"; }
    static Value toValue(const std::string& s) { return Value::string(s); }
    static bool fromValue(const Value& v, std::string& out) {
        if (v.isNilOrNull()) out.clear();
        else if (v.isString()) out = v.str();
        else if (v.isNumber()) out = v.description();
        else return false;
        return true;
    }
};

template <class T>
struct ValueTraits<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<NSObject, T>>> {
    static std::string typeCode() { return "@\"" + NSStringFromClass(T::staticClass()) + "\""; }
    static const char* flag() { return "&"; }
    static Value toValue(const std::shared_ptr<T>& p) { return Value(p); }
    static bool fromValue(const Value& v, std::shared_ptr<T>& out) {
        if (v.isNilOrNull()) {
            out.reset();
            return true;
        }
        auto p = v.as<T>();
        if (!p) return false;
        out = std::move(p);
        return true;
    }
};

template <class T>
struct ValueTraits<std::weak_ptr<T>, std::enable_if_t<std::is_base_of_v<NSObject, T>>> {
    static std::string typeCode() { return ValueTraits<std::shared_ptr<T>>::typeCode(); }
    static const char* flag() { return "W"; }
    static Value toValue(const std::weak_ptr<T>& p) { return Value(p.lock()); }
    static bool fromValue(const Value& v, std::weak_ptr<T>& out) {
        std::shared_ptr<T> strong;
        if (!ValueTraits<std::shared_ptr<T>>::fromValue(v, strong)) return false;
        out = strong;
        return true;
    }
};

template <class Sig>
struct ValueTraits<std::function<Sig>> {
    static std::string typeCode() { return "@?"; }
    static const char* flag() { return "C"; }
    static Value toValue(const std::function<Sig>& fn) {
        if (!fn) return Value();
        return Value(make<BlockObject<Sig>>(fn));
    }
    static bool fromValue(const Value& v, std::function<Sig>& out) {
        if (v.isNilOrNull()) {
            out = nullptr;
            return true;
        }
        auto block = v.as<BlockObject<Sig>>();
        if (!block) return false;
        out = block->fn;
        return true;
    }
};

// A Value as a C++ argument; unconvertible values give T{}.
template <class T>
std::decay_t<T> fromValueOr(const Value& v) {
    std::decay_t<T> out{};
    ValueTraits<std::decay_t<T>>::fromValue(v, out);
    return out;
}
template <class T>
Value toValue(const T& x) {
    return ValueTraits<std::decay_t<T>>::toValue(x);
}

// ---------------------------------------------------------------------------
// Property bindings, produced by the RT_PROPERTY macros.
struct PropertyBinding {
    std::string name;
    std::string setterName;  // the C++ setter's name, "setCount"
    std::string typeCode;
    std::string flag;  // "", "&", "W", "C"
    bool readOnly = false;
    std::function<Value(const NSObject&)> get;
    std::function<bool(NSObject&, const Value&)> set;
};

template <class Self, class T, class Getter, class Setter>
PropertyBinding bindProperty(const char* name, const char* setter, Getter getter, Setter setFn, const char* flag,
                             bool readOnly) {
    PropertyBinding b;
    b.name = name;
    b.setterName = setter;
    b.typeCode = ValueTraits<T>::typeCode();
    b.flag = flag ? flag : ValueTraits<T>::flag();
    b.readOnly = readOnly;
    b.get = [getter](const NSObject& o) { return ValueTraits<T>::toValue((static_cast<const Self&>(o).*getter)()); };
    b.set = [setFn](NSObject& o, const Value& v) {
        T x{};
        if (!ValueTraits<T>::fromValue(v, x)) return false;
        (static_cast<Self&>(o).*setFn)(std::move(x));
        return true;
    };
    return b;
}

// A property with hand-written accessors: `R getter() const` and
// `void setter(T)`; the setter sends its own change notices if it wants them.
template <class Self, class R, class A>
PropertyBinding bindAccessors(const char* name, R (Self::*getter)() const, void (Self::*setter)(A)) {
    using T = std::decay_t<R>;
    PropertyBinding b;
    b.name = name;
    b.typeCode = ValueTraits<T>::typeCode();
    b.flag = ValueTraits<T>::flag();
    b.get = [getter](const NSObject& o) { return ValueTraits<T>::toValue((static_cast<const Self&>(o).*getter)()); };
    b.set = [setter](NSObject& o, const Value& v) {
        std::decay_t<A> x{};
        if (!ValueTraits<std::decay_t<A>>::fromValue(v, x)) return false;
        (static_cast<Self&>(o).*setter)(std::move(x));
        return true;
    };
    return b;
}

// Read-only property computed by a member function.
template <class Self, class R>
PropertyBinding bindComputed(const char* name, R (Self::*getter)() const) {
    using T = std::decay_t<R>;
    PropertyBinding b;
    b.name = name;
    b.typeCode = ValueTraits<T>::typeCode();
    b.flag = ValueTraits<T>::flag();
    b.readOnly = true;
    b.get = [getter](const NSObject& o) { return ValueTraits<T>::toValue((static_cast<const Self&>(o).*getter)()); };
    return b;
}

// ---------------------------------------------------------------------------
// Operation bindings.
template <class R, class Tuple, class F, size_t... I>
Value callWithValues(F&& f, const std::vector<Value>& args, std::index_sequence<I...>) {
    static const Value nil;
    auto arg = [&](size_t i) -> const Value& { return i < args.size() ? args[i] : nil; };
    if constexpr (std::is_void_v<R>) {
        f(fromValueOr<std::tuple_element_t<I, Tuple>>(arg(I))...);
        return Value();
    } else {
        return toValue(f(fromValueOr<std::tuple_element_t<I, Tuple>>(arg(I))...));
    }
}

template <class Self, class R, class... A>
Operation op(R (Self::*fn)(A...)) {
    return [fn](NSObject* self, const std::vector<Value>& args) -> Value {
        auto* s = dynamic_cast<Self*>(self);
        if (!s) return Value();
        return callWithValues<R, std::tuple<A...>>(
            [&](auto&&... a) -> decltype(auto) { return (s->*fn)(std::forward<decltype(a)>(a)...); }, args,
            std::index_sequence_for<A...>{});
    };
}
template <class Self, class R, class... A>
Operation op(R (Self::*fn)(A...) const) {
    return [fn](NSObject* self, const std::vector<Value>& args) -> Value {
        auto* s = dynamic_cast<const Self*>(self);
        if (!s) return Value();
        return callWithValues<R, std::tuple<A...>>(
            [&](auto&&... a) -> decltype(auto) { return (s->*fn)(std::forward<decltype(a)>(a)...); }, args,
            std::index_sequence_for<A...>{});
    };
}
// A free or static function (a class operation).
template <class R, class... A>
Operation op(R (*fn)(A...)) {
    return [fn](NSObject*, const std::vector<Value>& args) -> Value {
        return callWithValues<R, std::tuple<A...>>(
            [&](auto&&... a) -> decltype(auto) { return fn(std::forward<decltype(a)>(a)...); }, args,
            std::index_sequence_for<A...>{});
    };
}
// An already-untyped operation is taken as it is.
inline Operation op(Operation fn) { return fn; }

// One line of a registration table.
struct Member {
    enum class Kind { Property, InstanceOp, ClassOp } kind;
    PropertyBinding property;
    std::string objectClass;  // for Value properties: "NSString"
    std::string selector;
    Operation operation;

    static Member prop(PropertyBinding b, std::string objectClass = "") {
        return Member{Kind::Property, std::move(b), std::move(objectClass), {}, {}};
    }
    static Member instanceOp(std::string sel, Operation fn) {
        return Member{Kind::InstanceOp, {}, {}, std::move(sel), std::move(fn)};
    }
    static Member classOp(std::string sel, Operation fn) {
        return Member{Kind::ClassOp, {}, {}, std::move(sel), std::move(fn)};
    }
};

void registerMembers(Class cls, std::function<std::shared_ptr<NSObject>()> factory, const std::vector<Member>& members);

template <class T>
std::function<std::shared_ptr<NSObject>()> factoryFor() {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        return [] { return std::static_pointer_cast<NSObject>(make<T>()); };
    else return nullptr;
}

template <class T>
struct Registrar {
    explicit Registrar(const std::vector<Member>& members) {
        registerMembers(T::staticClass(), factoryFor<T>(), members);
    }
};

}  // namespace rt

#define RT_CONCAT_INNER_(a, b) a##b
#define RT_CONCAT_(a, b) RT_CONCAT_INNER_(a, b)

// In the class body, first. Leaves the access public.
#define RT_CLASS(Name, Super)                                                    \
public:                                                                          \
    using RtSelf = Name;                                                         \
    using RtSuper = Super;                                                       \
    static Class staticClass() {                                                 \
        static const Class cls = ::rt::ensureClass(#Name, Super::staticClass()); \
        return cls;                                                              \
    }                                                                            \
    Class getClass() const override { return staticClass(); }

#define RT_PROPERTY_WITH_(Type, name, setter, flag, readOnly, access, store)                                     \
private:                                                                                                         \
    Type name##_{};                                                                                              \
                                                                                                                 \
public:                                                                                                          \
    Type name() const { return name##_; }                                                                        \
    static ::rt::PropertyBinding rtProperty_##name() {                                                           \
        return ::rt::bindProperty<RtSelf, Type>(#name, #setter, &RtSelf::name, &RtSelf::setter, flag, readOnly); \
    }                                                                                                            \
    access:                                                                                                      \
    void setter(Type v) {                                                                                        \
        rtWillSet(#name);                                                                                        \
        name##_ = store;                                                                                         \
        rtDidSet(#name);                                                                                         \
    }                                                                                                            \
                                                                                                                 \
public:

// A stored property with getter `name()` and setter `setter(v)`; the setter
// sends change notices. Value properties are shared references ("&").
#define RT_PROPERTY(Type, name, setter) RT_PROPERTY_WITH_(Type, name, setter, nullptr, false, public, std::move(v))
// A Value property copied on set ("C"): a mutable text or container is stored
// as an immutable copy.
#define RT_PROPERTY_COPY(name, setter) RT_PROPERTY_WITH_(Value, name, setter, "C", false, public, v.copy())
// Read-only to others ("R"): the setter is protected.
#define RT_PROPERTY_READONLY(Type, name, setter) \
    RT_PROPERTY_WITH_(Type, name, setter, nullptr, true, protected, std::move(v))
// A weak object reference ("W"): getter gives shared_ptr<T> (null once gone).
#define RT_PROPERTY_WEAK(T, name, setter)                                                                            \
private:                                                                                                             \
    std::weak_ptr<T> name##_;                                                                                        \
                                                                                                                     \
public:                                                                                                              \
    std::shared_ptr<T> name() const { return name##_.lock(); }                                                       \
    std::weak_ptr<T> rtWeak_##name() const { return name##_; }                                                       \
    void setter(std::weak_ptr<T> v) {                                                                                \
        rtWillSet(#name);                                                                                            \
        name##_ = std::move(v);                                                                                      \
        rtDidSet(#name);                                                                                             \
    }                                                                                                                \
    static ::rt::PropertyBinding rtProperty_##name() {                                                               \
        return ::rt::bindProperty<RtSelf, std::weak_ptr<T>>(#name, #setter, &RtSelf::rtWeak_##name, &RtSelf::setter, \
                                                            "W", false);                                             \
    }

// Registration table lines.
// RT_PROP(name) or RT_PROP(name, "NSString") for a Value property's class.
#define RT_PROP(name, ...) ::rt::Member::prop(RtSelf::rtProperty_##name() __VA_OPT__(, ) __VA_ARGS__)
// A read-only property computed by `Type name() const`.
#define RT_COMPUTED(name) ::rt::Member::prop(::rt::bindComputed<RtSelf>(#name, &RtSelf::name))
// A property over hand-written accessors.
#define RT_ACCESSORS(name, getter, setter) \
    ::rt::Member::prop(::rt::bindAccessors<RtSelf>(#name, &RtSelf::getter, &RtSelf::setter))
#define RT_OP(selector, fn) ::rt::Member::instanceOp(selector, ::rt::op(fn))
#define RT_CLASS_OP(selector, fn) ::rt::Member::classOp(selector, ::rt::op(fn))

// Registers a class and its table. At file scope in the class's .cpp.
#define RT_REGISTER(Name, ...)                                                                                        \
    namespace {                                                                                                       \
    struct RT_CONCAT_(RtRegistration_, __LINE__) {                                                                    \
        static std::vector<::rt::Member> members() {                                                                  \
            using RtSelf [[maybe_unused]] = Name;                                                                     \
            return {__VA_ARGS__};                                                                                     \
        }                                                                                                             \
    };                                                                                                                \
    const ::rt::Registrar<Name> RT_CONCAT_(rtRegistrar_, __LINE__){RT_CONCAT_(RtRegistration_, __LINE__)::members()}; \
    }
