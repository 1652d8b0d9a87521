/*
 * Turns a printf-style format string and a list of typed arguments into text.
 * NSStringWithFormatArgs walks the format once, gathers one conversion at a time into a
 * Conversion, picks its argument by position or in sequence, and passes both to formatOne. Since
 * an argument carries its own kind, it is first converted to the type the conversion calls for;
 * then either a small C format is rebuilt for vsnprintf, or ready text is padded here.
 */
#include "platform/foundation/Format.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/foundation/NSString.h"
#include "platform/runtime/NeverDestroyed.h"

#if __has_include("platform/runtime/Log.h")
#include "platform/runtime/Log.h"
#define FORMAT_HAVE_LOG 1
#endif

namespace {

// One parsed conversion. A width or precision of -1 means that the format gave none, which differs
// from an explicit 0.
struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;  // h hh l ll q z t j L
    char conv = 0;
};

std::string cformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string cformat(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return {};
    // n leaves out the terminating zero, so a result of exactly 512 characters does not fit and
    // takes the second pass.
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again before the
    // second.
    va_start(ap, fmt);
    vsnprintf(out.data(), out.size(), fmt, ap);
    va_end(ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Rebuilds the start of a C format without length or letter, which the callers append to suit the
// type they pass. Flags "-", width 8 and precision 3 give "%-8.3".
std::string conversionPrefix(const Conversion& s) {
    std::string f = "%" + s.flags;
    if (s.width >= 0) f += std::to_string(s.width);
    if (s.precision >= 0) f += "." + std::to_string(s.precision);
    return f;
}

// Reads an argument as a 64-bit integer, whatever its kind. An unsigned value above INT64_MAX
// wraps, so 18446744073709551615 becomes -1; formatInteger casts it back for unsigned conversions.
int64_t asSigned(const FormatArg& a) {
    switch (a.kind) {
        case FormatArg::Kind::Int: return a.i;
        case FormatArg::Kind::UInt: return static_cast<int64_t>(a.u);
        case FormatArg::Kind::Double: {
            double d = a.d;
            // NaN is the one value that differs from itself; it has no integer form and counts as
            // 0.
            if (!(d == d)) return 0;
            // Casting a double outside the int64_t range is undefined in C++. 9.2e18 lies just
            // under 2^63 (about 9.223e18), so values from there on are clamped before the cast.
            if (d >= 9.2e18) return INT64_MAX;
            if (d <= -9.2e18) return INT64_MIN;
            return static_cast<int64_t>(d);
        }
        case FormatArg::Kind::Text: return NSString::integerValue(a.text);
        case FormatArg::Kind::CString: return a.cstr ? NSString::integerValue(a.cstr) : 0;
        case FormatArg::Kind::ValueRef: return a.value->integerValue();
        case FormatArg::Kind::Pointer: return static_cast<int64_t>(reinterpret_cast<uintptr_t>(a.ptr));
        default: return 0;
    }
}

double asDouble(const FormatArg& a) {
    switch (a.kind) {
        case FormatArg::Kind::Int: return static_cast<double>(a.i);
        case FormatArg::Kind::UInt: return static_cast<double>(a.u);
        case FormatArg::Kind::Double: return a.d;
        case FormatArg::Kind::Text: return NSString::doubleValue(a.text);
        case FormatArg::Kind::CString: return a.cstr ? NSString::doubleValue(a.cstr) : 0;
        case FormatArg::Kind::ValueRef: return a.value->doubleValue();
        default: return 0;
    }
}

std::string numberText(const FormatArg& a) {
    switch (a.kind) {
        case FormatArg::Kind::Int: return std::to_string(a.i);
        case FormatArg::Kind::UInt: return std::to_string(a.u);
        case FormatArg::Kind::Double:
            // A float that was widened for storage is narrowed again, so that it is described as a
            // float and not as a double.
            return a.isFloat ? Value::realFloat(static_cast<float>(a.d)).description() : Value::real(a.d).description();
        default: return {};
    }
}

// The "%@" text of an argument.
std::string objectText(const FormatArg& a) {
    switch (a.kind) {
        case FormatArg::Kind::Missing:
        case FormatArg::Kind::Nil: return "(null)";
        case FormatArg::Kind::Text: return std::string(a.text);
        case FormatArg::Kind::CString: return a.cstr ? a.cstr : "(null)";
        case FormatArg::Kind::ValueRef: return a.value->description();
        case FormatArg::Kind::Pointer: return a.ptr ? cformat("%p", a.ptr) : "(null)";
        default: return numberText(a);
    }
}

// Pads a text to the width in characters (UTF-16 units), as the platform
// counts them.
std::string padded(std::string text, const Conversion& s) {
    // Covers both an absent width (-1) and 0, and keeps a negative number out of the size_t cast
    // below.
    if (s.width <= 0) return text;
    size_t len = NSString::length(text);
    if (len >= static_cast<size_t>(s.width)) return text;
    std::string pad(static_cast<size_t>(s.width) - len, ' ');
    return s.flags.find('-') != std::string::npos ? text + pad : pad + text;
}

// Narrows the value to the size its length modifier names, then prints it as a 64-bit integer. The
// narrowing happens here, so a wrongly sized argument never reaches the C library.
std::string formatInteger(const Conversion& s, const FormatArg& a) {
    bool isSignedConv = s.conv == 'd' || s.conv == 'i' || s.conv == 'D';
    bool wide = s.length == "l" || s.length == "ll" || s.length == "q" || s.length == "z" || s.length == "t" ||
                s.length == "j" || s.conv == 'D' || s.conv == 'U' || s.conv == 'O';
    std::string f = conversionPrefix(s);
    // The capital forms D, U and O count as long above and are printed with their lower-case
    // letters; x and X stay as they are.
    char conv = s.conv == 'D' ? 'd' : (s.conv == 'U' ? 'u' : (s.conv == 'O' ? 'o' : s.conv));
    if (a.kind == FormatArg::Kind::Missing || a.kind == FormatArg::Kind::Nil) {
        // No "ll" is added on this path, because the zero passed below is a plain int or unsigned.
        f += conv;
        return isSignedConv ? cformat(f.c_str(), 0) : cformat(f.c_str(), 0u);
    }
    int64_t v = a.kind == FormatArg::Kind::UInt ? static_cast<int64_t>(a.u) : asSigned(a);
    if (isSignedConv) {
        if (!wide) {
            // Keeps the low bits: 4294967297 is 2^32 + 1, so "%d" prints 1 while "%ld" prints it
            // whole.
            if (s.length == "h") v = static_cast<int16_t>(v);
            else if (s.length == "hh") v = static_cast<int8_t>(v);
            else v = static_cast<int32_t>(v);
        }
        f += "ll";
        f += conv;
        return cformat(f.c_str(), static_cast<long long>(v));
    }
    uint64_t u = static_cast<uint64_t>(v);
    // Cutting to size also removes the sign extension: -1 for "%x" prints ffffffff, not sixteen f
    // digits.
    if (!wide) {
        if (s.length == "h") u = static_cast<uint16_t>(u);
        else if (s.length == "hh") u = static_cast<uint8_t>(u);
        else u = static_cast<uint32_t>(u);
    }
    // "ll" must match the long long passed below, whatever length the format itself gave.
    f += "ll";
    f += conv;
    return cformat(f.c_str(), static_cast<unsigned long long>(u));
}

std::string formatOne(const Conversion& s, const FormatArg& a) {
    switch (s.conv) {
        case '@': return padded(objectText(a), s);
        case 'd':
        case 'i':
        case 'D':
        case 'u':
        case 'U':
        case 'x':
        case 'X':
        case 'o':
        case 'O': return formatInteger(s, a);
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            // The length modifier is left out on purpose: asDouble returns a double, and an "L"
            // would make the C library read a long double.
            std::string f = conversionPrefix(s) + s.conv;
            return cformat(f.c_str(), asDouble(a));
        }
        case 'c':
        case 'C': {
            char32_t c = static_cast<char32_t>(asSigned(a));
            // "%c" keeps one byte, "%C" the whole code point.
            if (s.conv == 'c') c &= 0xFF;
            // A zero character gives empty text, so no zero byte ends up inside the result.
            std::string text = c == 0 ? std::string() : NSString::fromCodePoint(c);
            return padded(text, s);
        }
        case 's':
        case 'S': {
            std::string text;
            // A pointer of some other type is not read as characters; it prints "(null)" like a
            // missing argument.
            if (a.kind == FormatArg::Kind::CString || a.kind == FormatArg::Kind::Missing ||
                a.kind == FormatArg::Kind::Nil || a.kind == FormatArg::Kind::Pointer) {
                text = (a.kind == FormatArg::Kind::CString && a.cstr) ? a.cstr : "(null)";
            } else {
                text = objectText(a);
            }
            // Precision is counted in bytes here, while padded counts the width in UTF-16 units.
            if (s.precision >= 0 && static_cast<size_t>(s.precision) < text.size()) text.resize(s.precision);
            return padded(text, s);
        }
        case 'p': {
            const void* p = a.kind == FormatArg::Kind::Pointer ? a.ptr : nullptr;
            // What the C library prints for a null "%p" varies, so that case is spelled out.
            // Arguments that are not pointers also end up here.
            std::string text = p ? cformat("%p", p) : "0x0";
            return padded(text, s);
        }
        default: return {};
    }
}

}  // namespace

std::string NSStringWithFormatArgs(std::string_view fmt, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(fmt.size() + 16 * args.size());
    size_t next = 0;  // the next sequential argument
    // Stands in for an index past the list, so that argAt can return a reference in both cases.
    static const NeverDestroyed<FormatArg> missing;
    auto argAt = [&](size_t index) -> const FormatArg& { return index < args.size() ? args[index] : *missing; };
    size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // Remembers where the "%" stood, so that a conversion that turns out incomplete or unknown
        // can be copied as written.
        size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Conversion s;
        // Positional argument "n$".
        std::optional<size_t> position;
        {
            // Looks ahead with k and moves i only if a "$" follows the digits. In "%05d" none
            // does, so "05" is read again below as the flag 0 and the width 5. The bound on n
            // stops long digit runs from overflowing.
            size_t k = i;
            size_t n = 0;
            while (k < fmt.size() && fmt[k] >= '0' && fmt[k] <= '9' && n < 100000) n = n * 10 + (fmt[k++] - '0');
            // Positions count from 1, so "%2$@" takes index 1 and a position of 0 is not accepted.
            if (k > i && k < fmt.size() && fmt[k] == '$' && n > 0) {
                position = n - 1;
                i = k + 1;
            }
        }
        while (i < fmt.size() && std::string_view("-+ #0'").find(fmt[i]) != std::string_view::npos) {
            // The apostrophe is read past but not passed on, so digits are not grouped.
            if (fmt[i] != '\'') s.flags += fmt[i];
            ++i;
        }
        // Reads a width or precision, as digits or as "*", which takes the next sequential
        // argument. The target stays at -1 if neither is there.
        auto readNumber = [&](int& target) {
            if (i < fmt.size() && fmt[i] == '*') {
                ++i;
                int64_t v = asSigned(argAt(next++));
                // As in C, a negative "*" width means left alignment: -4 becomes the flag "-" and
                // the width 4. Comparing addresses tells the width from the precision.
                if (v < 0 && &target == &s.width) {
                    s.flags += '-';
                    v = -v;
                }
                target = v < 0 ? -1 : static_cast<int>(std::min<int64_t>(v, 4096));
                return;
            }
            int v = -1;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                v = (v < 0 ? 0 : v) * 10 + (fmt[i] - '0');
                // Capping at each digit keeps v from overflowing and limits how much padding a
                // format can ask for.
                if (v > 4096) v = 4096;
                ++i;
            }
            target = v;
        };
        readNumber(s.width);
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            readNumber(s.precision);
            // A bare "." means precision 0, so "%.f" prints 9.6 as 10.
            if (s.precision < 0) s.precision = 0;
        }
        while (i < fmt.size() && std::string_view("hlqztjL").find(fmt[i]) != std::string_view::npos)
            s.length += fmt[i++];
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));  // dangling "%": kept as written
            break;
        }
        s.conv = fmt[i++];
        if (std::string_view("@diDuUxXoOfFeEgGaAcCsSp").find(s.conv) == std::string_view::npos) {
            out.append(fmt.substr(start, i - start));  // unknown conversion: kept as written
            continue;
        }
        // Reached only for known conversions, so an unknown one uses up no value argument. A
        // positional conversion leaves next alone: in "%1$d %d" both read the first argument.
        size_t index = position ? *position : next++;
        out += formatOne(s, argAt(index));
    }
    return out;
}

void NSLogText(std::string_view text) {
#ifdef FORMAT_HAVE_LOG
    LogWrite(text);
#else
    // The precision passes the length, because a string_view need not end in a zero byte.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
#endif
}
