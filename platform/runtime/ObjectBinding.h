// ObjectBinding: the machinery behind Object.h's declarations. How C++ types
// convert to and from Value (ValueTraits), how a property declaration binds
// its accessors and registers itself, how operations are called with Values,
// and the macros that write all of it.
//
// The macros, as a class uses them (all in the class body, after RT_CLASS;
// each leaves the access public):
//
//     RT_PROPERTY(Type, name, setName)            stored; setter sends change notices
//     RT_PROPERTY_COPY(name, setName)             a Value stored as an immutable copy ("C")
//     RT_PROPERTY_READONLY(Type, name, setName)   "R": the setter is protected
//     RT_PROPERTY_WEAK(T, name, setName)          std::weak_ptr<T> ("W"), getter gives shared_ptr<T>
//     RT_PROPERTY_DIDSET(Type, name, setName, hook)       stored; the setter calls hook(old) or
//     RT_PROPERTY_COPY_DIDSET(name, setName, hook)        hook() after storing, inside the notices
//     RT_PROPERTY_COMPUTED(name)                  read-only over `R name() const` declared in the body
//     RT_PROPERTY_GETTER(name, getter)            read-only over `R getter() const` of another name
//                                                 (a Boolean's `isName`)
//     RT_PROPERTY_ACCESSORS(name, getter, setter) over hand-written `R getter() const` / `void setter(A)`;
//                                                 the setter sends its own notices if it wants them
//
// Every form takes an optional last argument, the type code to record
// instead of the C++ type's: rt::objectTypeCode("NSString") for a Value that
// holds texts, kSelectorTypeCode (":"), kIvarTypeCode ("^{objc_ivar=}"),
// kMethodTypeCode ("^{objc_method=}"), kNoTypeCode (""). The attribute text
// is built the platform's way: "T<code>[,R][,C|&|W],N,V_<name>" (the flag
// only for object codes).
//
// Type codes of the C++ types: bool "B", integers "c s i q" / "C S I Q" by
// size, float "f", double "d", enumerations their underlying integer's code,
// Value "@", std::string "@\"NSString\"" (copied), std::shared_ptr<T>
// "@\"T\"", std::function "@?" (copied), boxed structs their encoding
// ("{CGPoint=dd}", see BoxedValueTraits in Value.h).
//
// A class registered in its source file may say RT_CLASS_DECLARED(Name, Super)
// instead of RT_CLASS, and RT_CLASS_DEFINED(Name) beside its RT_REGISTER: its
// property list is then made in that file only (a missing RT_CLASS_DEFINED
// fails the link).
//
// Declaration order is kept: each declaration takes the next number of its
// class (a compile-time count through overload ranks), RT_CLASS names the
// function that lists them, and the class record reads the list on its first
// question about properties. A declaration in a class without its own
// RT_CLASS is refused at compile time (not checked in class templates: give
// them RT_CLASS_NAMED). Two declarations of one name in a class do not
// compile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runtime/Object.h"

namespace rt {

template <class Sig>
class BlockObject : public NSBlock {
public:
    explicit BlockObject(std::function<Sig> fn) : fn(std::move(fn)) {}
    std::function<Sig> fn;
};

// ---------------------------------------------------------------------------
// Conversions between Value and C++ types, used by properties and operations.
// Specialise ValueTraits for your own types (a struct boxed as NSValue
// derives from BoxedValueTraits, see Value.h).
//   typeCode()      the type code
//   flag()          "" for scalars, "&" for shared objects, "W" weak, "C" copied
//   toValue(x)      the boxed form
//   fromValue(v,x)  false when `v` cannot become a T (nil/null into a scalar,
//                   a container into a number, an object of the wrong class)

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
// Type codes a declaration may record instead of its C++ type's.
inline constexpr const char* kSelectorTypeCode = ":";
inline constexpr const char* kIvarTypeCode = "^{objc_ivar=}";
inline constexpr const char* kMethodTypeCode = "^{objc_method=}";
inline constexpr const char* kNoTypeCode = "";
// "@\"NSString\"": an object of the named class.
inline std::string objectTypeCode(std::string_view className) { return "@\"" + std::string(className) + "\""; }

// ---------------------------------------------------------------------------
// Property bindings, produced by the property declarations.
struct PropertyBinding {
    std::string name;
    std::string setterName;  // the C++ setter's name, "setCount"
    std::string typeCode;
    std::string flag;  // "", "&", "W", "C"
    bool readOnly = false;
    std::function<Value(const NSObject&)> get;
    std::function<bool(NSObject&, const Value&)> set;  // empty when read-only
};

template <class Self, class T, class Getter, class Setter>
PropertyBinding bindProperty(const char* name, const char* setter, Getter getter, Setter setFn, const char* flag,
                             bool readOnly, std::optional<std::string> typeCode = std::nullopt) {
    PropertyBinding b;
    b.name = name;
    b.setterName = setter;
    b.typeCode = typeCode ? std::move(*typeCode) : ValueTraits<T>::typeCode();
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
// `void setter(T)`.
template <class Self, class R, class A>
PropertyBinding bindAccessors(const char* name, R (Self::*getter)() const, void (Self::*setter)(A),
                              std::optional<std::string> typeCode = std::nullopt) {
    using T = std::decay_t<R>;
    PropertyBinding b;
    b.name = name;
    b.typeCode = typeCode ? std::move(*typeCode) : ValueTraits<T>::typeCode();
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
PropertyBinding bindComputed(const char* name, R (Self::*getter)() const,
                             std::optional<std::string> typeCode = std::nullopt) {
    using T = std::decay_t<R>;
    PropertyBinding b;
    b.name = name;
    b.typeCode = typeCode ? std::move(*typeCode) : ValueTraits<T>::typeCode();
    b.flag = ValueTraits<T>::flag();
    b.readOnly = true;
    b.get = [getter](const NSObject& o) { return ValueTraits<T>::toValue((static_cast<const Self&>(o).*getter)()); };
    return b;
}

// ---------------------------------------------------------------------------
// Declaration order. Each declaration declares `rtCount(Rank<n>)` returning
// Count<n, Class>; the next declaration asks which rtCount a Rank<kMax>
// argument reaches, which is the highest one declared so far (the best
// derived-to-base conversion), and takes n + 1, or 1 when the highest one
// belongs to a base class. `rtBind(At<n>)` gives the n-th binding.
inline constexpr int kMaxDeclaredProperties = 255;

template <int N>
struct Rank : Rank<N - 1> {};
template <>
struct Rank<0> {};
template <int N, class Owner>
struct Count {};
template <int N>
struct At {};
template <class Owner>
struct PropertyDecl {
    PropertyBinding binding;
};

template <class Self, int N, class Owner>
constexpr int nextPropertyNumber(Count<N, Owner>) {
    return std::is_same_v<Self, Owner> ? N + 1 : 1;
}

// Refuses a declaration whose class has no RT_CLASS of its own (RtSelf would
// name a base class and the property would silently join the base).
template <class Self, class This>
constexpr void checkDeclaringClass(const This*) {
    static_assert(std::is_same_v<Self, This>, "a property declaration needs RT_CLASS in its own class");
}

template <class T, int I>
void collectDeclaredProperties(std::vector<PropertyBinding>& out) {
    if constexpr (requires {
                      { T::rtBind(At<I>{}) } -> std::same_as<PropertyDecl<T>>;
                  }) {
        out.push_back(T::rtBind(At<I>{}).binding);
        collectDeclaredProperties<T, I + 1>(out);
    }
}

// The properties T declares in its own body, in declaration order.
template <class T>
std::vector<PropertyBinding> declaredProperties() {
    std::vector<PropertyBinding> out;
    collectDeclaredProperties<T, 1>(out);
    return out;
}

// Calls a did-set hook with the old value when it takes one.
template <class Self, class Hook, class T>
void callDidSet(Self& self, Hook hook, const T& old) {
    if constexpr (std::is_invocable_v<Hook, Self&, const T&>) (self.*hook)(old);
    else (self.*hook)();
}

// ---------------------------------------------------------------------------
// Operation bindings.
template <class R, class Tuple, class F, size_t... I>
Value callWithValues(F&& f, const std::vector<Value>& args, std::index_sequence<I...>) {
    auto arg = [&](size_t i) -> Value { return i < args.size() ? args[i] : Value(); };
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
// An already-untyped operation is taken as it is.
inline Operation op(Operation fn) { return fn; }

// A class operation: a static or free function. When its first parameter is
// ReceivingClass it gets the class the operation was sent to; the Values
// fill the other parameters.
template <class R, class First, class... A>
ClassOperation classOp(R (*fn)(First, A...)) {
    if constexpr (std::is_same_v<std::decay_t<First>, ReceivingClass>) {
        return [fn](Class cls, const std::vector<Value>& args) -> Value {
            return callWithValues<R, std::tuple<A...>>(
                [&](auto&&... a) -> decltype(auto) { return fn(ReceivingClass(cls), std::forward<decltype(a)>(a)...); },
                args, std::index_sequence_for<A...>{});
        };
    } else {
        return [fn](Class, const std::vector<Value>& args) -> Value {
            return callWithValues<R, std::tuple<First, A...>>(
                [&](auto&&... a) -> decltype(auto) { return fn(std::forward<decltype(a)>(a)...); }, args,
                std::index_sequence_for<First, A...>{});
        };
    }
}
template <class R>
ClassOperation classOp(R (*fn)()) {
    return [fn](Class, const std::vector<Value>&) -> Value {
        if constexpr (std::is_void_v<R>) {
            fn();
            return Value();
        } else {
            return toValue(fn());
        }
    };
}
inline ClassOperation classOp(ClassOperation fn) { return fn; }

// ---------------------------------------------------------------------------
// One line of a registration table: an operation (properties are declared
// in the class body).
struct Member {
    enum class Kind { InstanceOp, ClassOp } kind;
    std::string selector;
    Operation operation;
    ClassOperation classOperation;

    static Member instanceOp(std::string sel, Operation fn) {
        return Member{Kind::InstanceOp, std::move(sel), std::move(fn), {}};
    }
    static Member classOp(std::string sel, ClassOperation fn) {
        return Member{Kind::ClassOp, std::move(sel), {}, std::move(fn)};
    }
};

void registerMembers(Class cls, std::function<std::shared_ptr<NSObject>()> factory, const std::vector<Member>& members,
                     DeclaredProperties declared);

template <class T>
std::function<std::shared_ptr<NSObject>()> factoryFor() {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        return [] { return std::static_pointer_cast<NSObject>(make<T>()); };
    else return nullptr;
}

template <class T>
struct Registrar {
    explicit Registrar(const std::vector<Member>& members) {
        registerMembers(T::staticClass(), factoryFor<T>(), members, &declaredProperties<T>);
    }
};

}  // namespace rt

#define RT_CONCAT_INNER_(a, b) a##b
#define RT_CONCAT_(a, b) RT_CONCAT_INNER_(a, b)

// In the class body, first. Leaves the access public.
#define RT_CLASS(Name, Super) RT_CLASS_NAMED(Name, Super, #Name)

// RT_CLASS with a computed class name (a class template over a flavour:
// `RT_CLASS_NAMED(HTTPSessionManagerT, NSObject, F::kPrefix + std::string("HTTPSessionManager"))`).
#define RT_CLASS_NAMED(Self, Super, nameExpr) RT_CLASS_WITH_(Self, Super, nameExpr, &::rt::declaredProperties<RtSelf>)

// (See the top.) Made once rather than in every file that asks for the class:
// making the list instantiates every declaration's binding, a quarter of a
// screen file's compile time when each file made the lists of the classes it used.
#define RT_CLASS_DECLARED(Name, Super)                                \
    RT_CLASS_WITH_(Name, Super, #Name, &RtSelf::rtDeclaredProperties) \
    static std::vector<::rt::PropertyBinding> rtDeclaredProperties();
#define RT_CLASS_DEFINED(Name) \
    std::vector<::rt::PropertyBinding> Name::rtDeclaredProperties() { return ::rt::declaredProperties<Name>(); }

#define RT_CLASS_WITH_(Self, Super, nameExpr, properties)                                       \
public:                                                                                         \
    using RtSelf = Self;                                                                        \
    using RtSuper = Super;                                                                      \
    static Class staticClass() {                                                                \
        static const Class cls = ::rt::ensureClass(nameExpr, Super::staticClass(), properties); \
        return cls;                                                                             \
    }                                                                                           \
    Class getClass() const override { return staticClass(); }                                   \
    static ::rt::Count<0, RtSelf> rtCount(::rt::Rank<0>);

// The registration half of every property declaration: takes the class's
// next number and binds the property under it.
#define RT_DECLARE_PROPERTY_(name, ...)                                                                    \
public:                                                                                                    \
    static constexpr int rtNumber_##name =                                                                 \
        ::rt::nextPropertyNumber<RtSelf>(decltype(rtCount(::rt::Rank<::rt::kMaxDeclaredProperties>{})){}); \
    static_assert(rtNumber_##name < ::rt::kMaxDeclaredProperties, "too many properties in one class");     \
    static ::rt::Count<rtNumber_##name, RtSelf> rtCount(::rt::Rank<rtNumber_##name>);                      \
    static ::rt::PropertyDecl<RtSelf> rtBind(::rt::At<rtNumber_##name>) { return {__VA_ARGS__}; }          \
    void rtCheckDeclaringClass_##name() const { ::rt::checkDeclaringClass<RtSelf>(this); }

#define RT_STORED_PROPERTY_(Type, name, setter, flag, readOnly, access, store, ...)                                   \
private:                                                                                                              \
    Type name##_{};                                                                                                   \
                                                                                                                      \
public:                                                                                                               \
    Type name() const { return name##_; }                                                                             \
    RT_DECLARE_PROPERTY_(name, ::rt::bindProperty<RtSelf, Type>(#name, #setter, &RtSelf::name, &RtSelf::setter, flag, \
                                                                readOnly __VA_OPT__(, ) __VA_ARGS__))                 \
    access:                                                                                                           \
    void setter(Type v) {                                                                                             \
        rtWillSet(#name);                                                                                             \
        name##_ = store;                                                                                              \
        rtDidSet(#name);                                                                                              \
    }                                                                                                                 \
                                                                                                                      \
public:

#define RT_DIDSET_PROPERTY_(Type, name, setter, hook, flag, store, ...)                                               \
private:                                                                                                              \
    Type name##_{};                                                                                                   \
                                                                                                                      \
public:                                                                                                               \
    Type name() const { return name##_; }                                                                             \
    RT_DECLARE_PROPERTY_(name, ::rt::bindProperty<RtSelf, Type>(#name, #setter, &RtSelf::name, &RtSelf::setter, flag, \
                                                                false __VA_OPT__(, ) __VA_ARGS__))                    \
    void setter(Type v) {                                                                                             \
        rtWillSet(#name);                                                                                             \
        Type rtOld = std::exchange(name##_, store);                                                                   \
        ::rt::callDidSet(*this, &RtSelf::hook, rtOld);                                                                \
        rtDidSet(#name);                                                                                              \
    }

// A stored property with getter `name()` and setter `setter(v)`; the setter
// sends change notices. Value properties are shared references ("&").
#define RT_PROPERTY(Type, name, setter, ...) \
    RT_STORED_PROPERTY_(Type, name, setter, nullptr, false, public, std::move(v) __VA_OPT__(, ) __VA_ARGS__)
// A Value property copied on set ("C"): a mutable text or container is stored
// as an immutable copy.
#define RT_PROPERTY_COPY(name, setter, ...) \
    RT_STORED_PROPERTY_(Value, name, setter, "C", false, public, v.copy() __VA_OPT__(, ) __VA_ARGS__)
// Read-only to others ("R"): the setter is protected.
#define RT_PROPERTY_READONLY(Type, name, setter, ...) \
    RT_STORED_PROPERTY_(Type, name, setter, nullptr, true, protected, std::move(v) __VA_OPT__(, ) __VA_ARGS__)
// A stored property whose setter, after storing and before the did-change
// notice, calls `hook(old)` (or `hook()`): a member function of the class,
// declared anywhere in its body (virtual if subclasses should extend it).
#define RT_PROPERTY_DIDSET(Type, name, setter, hook, ...) \
    RT_DIDSET_PROPERTY_(Type, name, setter, hook, nullptr, std::move(v) __VA_OPT__(, ) __VA_ARGS__)
#define RT_PROPERTY_COPY_DIDSET(name, setter, hook, ...) \
    RT_DIDSET_PROPERTY_(Value, name, setter, hook, "C", v.copy() __VA_OPT__(, ) __VA_ARGS__)
// A weak object reference ("W"): getter gives shared_ptr<T> (null once gone).
#define RT_PROPERTY_WEAK(T, name, setter, ...)                                                                      \
private:                                                                                                            \
    std::weak_ptr<T> name##_;                                                                                       \
                                                                                                                    \
public:                                                                                                             \
    std::shared_ptr<T> name() const { return name##_.lock(); }                                                      \
    std::weak_ptr<T> rtWeak_##name() const { return name##_; }                                                      \
    void setter(std::weak_ptr<T> v) {                                                                               \
        rtWillSet(#name);                                                                                           \
        name##_ = std::move(v);                                                                                     \
        rtDidSet(#name);                                                                                            \
    }                                                                                                               \
    RT_DECLARE_PROPERTY_(                                                                                           \
        name, ::rt::bindProperty<RtSelf, std::weak_ptr<T>>(#name, #setter, &RtSelf::rtWeak_##name, &RtSelf::setter, \
                                                           "W", false __VA_OPT__(, ) __VA_ARGS__))
// A read-only property computed by `R name() const`.
#define RT_PROPERTY_COMPUTED(name, ...) \
    RT_DECLARE_PROPERTY_(name, ::rt::bindComputed<RtSelf>(#name, &RtSelf::name __VA_OPT__(, ) __VA_ARGS__))
// A read-only property whose getter has another name: `R getter() const`
// (a Boolean key "reachable" read by `isReachable()`).
#define RT_PROPERTY_GETTER(name, getter, ...) \
    RT_DECLARE_PROPERTY_(name, ::rt::bindComputed<RtSelf>(#name, &RtSelf::getter __VA_OPT__(, ) __VA_ARGS__))
// A property over hand-written accessors `R getter() const` and `void setter(A)`.
#define RT_PROPERTY_ACCESSORS(name, getter, setter, ...) \
    RT_DECLARE_PROPERTY_(                                \
        name, ::rt::bindAccessors<RtSelf>(#name, &RtSelf::getter, &RtSelf::setter __VA_OPT__(, ) __VA_ARGS__))

// Registration table lines.
#define RT_OP(selector, fn) ::rt::Member::instanceOp(selector, ::rt::op(fn))
#define RT_CLASS_OP(selector, fn) ::rt::Member::classOp(selector, ::rt::classOp(fn))

// Registers a class and its table. At file scope in the class's .cpp. The
// helper's names take a counter, not the line, so that files compiled
// together in one batch never clash.
#define RT_REGISTER(Name, ...) RT_REGISTER_AT_(__COUNTER__, Name, __VA_ARGS__)
#define RT_REGISTER_AT_(n, Name, ...)                                                                   \
    namespace {                                                                                         \
    struct RT_CONCAT_(RtRegistration_, n) {                                                             \
        static std::vector<::rt::Member> members() {                                                    \
            using RtSelf [[maybe_unused]] = Name;                                                       \
            return {__VA_ARGS__};                                                                       \
        }                                                                                               \
    };                                                                                                  \
    const ::rt::Registrar<Name> RT_CONCAT_(rtRegistrar_, n){RT_CONCAT_(RtRegistration_, n)::members()}; \
    }
