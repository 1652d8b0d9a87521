// Printf-style formatting with "%@", type-safe, and NSLog.
//
// NSStringWithFormat(fmt, args...) takes Values, std::string, string views,
// C strings, integers, floating-point numbers, Booleans and pointers, and
// formats them with the platform's conversions:
//   %@            the value's text form (Value::description(); text as is;
//                 nil, nullptr and a missing argument give "(null)")
//   %d %i %u %x %X %o %c, with the length modifiers h hh l ll q z t j
//                 (no modifier: 32-bit, as on the original platform)
//   %f %F %e %E %g %G %a %A, %s, %p, %%
// with flags (- + space # 0), width and precision (also "*"), and positional
// arguments ("%1$@"). A mismatched argument is converted (a number for %s
// prints its text, text for %d reads its leading integer); a missing one
// prints "(null)" for %@ and %s and 0 otherwise. Never undefined behaviour.
//
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

// One argument of a format, captured by reference for the call's duration.
struct FormatArg {
    enum class Kind { Missing, Nil, Int, UInt, Double, Text, CString, ValueRef, Pointer };
    Kind kind = Kind::Missing;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string_view text;
    const char* cstr = nullptr;
    const Value* value = nullptr;
    const void* ptr = nullptr;
    bool isFloat = false;  // a float widened to double
    Value owned;           // a runtime object wrapped for the call

    FormatArg() = default;
    FormatArg(std::nullptr_t) : kind(Kind::Nil) {}
    FormatArg(const Value& v) : kind(Kind::ValueRef), value(&v) {}
    FormatArg(const std::string& s) : kind(Kind::Text), text(s) {}
    FormatArg(std::string_view s) : kind(Kind::Text), text(s) {}
    FormatArg(const char* s) : kind(Kind::CString), cstr(s) {}
    FormatArg(char* s) : kind(Kind::CString), cstr(s) {}
    FormatArg(bool b) : kind(Kind::Int), i(b) {}
    FormatArg(char c) : kind(Kind::Int), i(c) {}
    FormatArg(float f) : kind(Kind::Double), d(f), isFloat(true) {}
    FormatArg(double f) : kind(Kind::Double), d(f) {}
    FormatArg(long double f) : kind(Kind::Double), d(static_cast<double>(f)) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, char> &&
                                            !std::is_same_v<T, bool>,
                                        int> = 0>
    FormatArg(T v) : kind(Kind::Int), i(v) {}
    template <class T,
              std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T v) : kind(Kind::UInt), u(v) {}
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    template <class T, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>, int> = 0>
    FormatArg(T* p) : kind(Kind::Pointer), ptr(p) {}
    // Runtime objects format as values ("%@" is their description); other
    // shared pointers as their address.
    template <class T>
    FormatArg(const std::shared_ptr<T>& p) {
        if constexpr (std::is_base_of_v<NSObject, T>) {
            owned = Value(p);
            kind = Kind::ValueRef;
            value = &owned;
        } else {
            kind = Kind::Pointer;
            ptr = p.get();
        }
    }
    FormatArg(const FormatArg& o) : FormatArg() { *this = o; }
    FormatArg& operator=(const FormatArg& o) {
        kind = o.kind;
        i = o.i;
        u = o.u;
        d = o.d;
        text = o.text;
        cstr = o.cstr;
        ptr = o.ptr;
        isFloat = o.isFloat;
        owned = o.owned;
        value = o.value == &o.owned ? &owned : o.value;
        return *this;
    }
};

// Formats with an argument list (the engine under NSStringWithFormat).
std::string NSStringWithFormatArgs(std::string_view format, std::span<const FormatArg> args);

template <class... Args>
std::string NSStringWithFormat(std::string_view format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return NSStringWithFormatArgs(format, {});
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return NSStringWithFormatArgs(format, std::span<const FormatArg>(list, sizeof...(Args)));
    }
}

// Writes one formatted line through the platform log (time stamp added there).
void NSLogText(std::string_view text);

template <class... Args>
void NSLog(std::string_view format, const Args&... args) {
    NSLogText(NSStringWithFormat(format, args...));
}
