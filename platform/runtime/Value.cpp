// Value: kinds, containers, equality, number readings, copies and the
// description form. The built-in classes are registered here, because this
// file is always linked.
#include "platform/runtime/Value.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/runtime/Class.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/ValueDescription.h"
#include "platform/runtime/ValueStorage.h"

namespace {

using Kind = Value::Kind;

// Answers of the readers for the wrong kind. Threads may read them while the
// process exits, so they are never destroyed (an empty user-written destructor
// would still be one that runs at exit); built on first use, so that another
// unit's start-up code may read them too.
const ValueText kEmptyString;
// Returned by reference from bytes() and boxedBytes() for a value of another kind, so those
// readers need no null case. Both share the one object.
const Bytes& emptyBytes() {
    static const NeverDestroyed<Bytes> bytes;
    return *bytes;
}
// A null shared_ptr that obj() can return by reference when the value holds no object.
const std::shared_ptr<NSObject>& nullObject() {
    static const NeverDestroyed<std::shared_ptr<NSObject>> object;
    return *object;
}

// --- built-in classes --------------------------------------------------------

struct BuiltinClasses {
    // NSObject_ carries the underscore because the plain name would hide the class NSObject, whose
    // staticClass() the constructor calls.
    Class NSObject_, NSNull, NSValue, NSNumber, Boolean, NSDecimalNumber, NSString, NSMutableString, NSAttributedString,
        NSData, NSMutableData, NSDate, NSArray, NSMutableArray, NSDictionary, NSMutableDictionary, NSSet, NSMutableSet,
        NSOrderedSet, NSIndexSet, NSMutableIndexSet, NSURL, NSError;

    // A parent is set before the classes that name it as their superclass: NSValue, then NSNumber,
    // then __NSCFBoolean. Moving a line above its parent's would pass a handle that has not been
    // filled in yet.
    BuiltinClasses() {
        using rt::ensureClass;
        NSObject_ = NSObject::staticClass();
        NSNull = ensureClass("NSNull", NSObject_);
        NSValue = ensureClass("NSValue", NSObject_);
        NSNumber = ensureClass("NSNumber", NSValue);
        Boolean = ensureClass("__NSCFBoolean", NSNumber);
        NSDecimalNumber = ensureClass("NSDecimalNumber", NSNumber);
        NSString = ensureClass("NSString", NSObject_);
        NSMutableString = ensureClass("NSMutableString", NSString);
        NSAttributedString = ensureClass("NSAttributedString", NSObject_);
        NSData = ensureClass("NSData", NSObject_);
        NSMutableData = ensureClass("NSMutableData", NSData);
        NSDate = ensureClass("NSDate", NSObject_);
        NSArray = ensureClass("NSArray", NSObject_);
        NSMutableArray = ensureClass("NSMutableArray", NSArray);
        NSDictionary = ensureClass("NSDictionary", NSObject_);
        NSMutableDictionary = ensureClass("NSMutableDictionary", NSDictionary);
        NSSet = ensureClass("NSSet", NSObject_);
        NSMutableSet = ensureClass("NSMutableSet", NSSet);
        NSOrderedSet = ensureClass("NSOrderedSet", NSObject_);
        NSIndexSet = ensureClass("NSIndexSet", NSObject_);
        NSMutableIndexSet = ensureClass("NSMutableIndexSet", NSIndexSet);
        NSURL = ensureClass("NSURL", NSObject_);
        NSError = ensureClass("NSError", NSObject_);
        // The result is dropped: no value kind here maps to NSBlock, and the call alone is wanted.
        NSBlock::staticClass();
    }
};

// The table is built by whichever caller comes first, and classOf() reads the same one. C++ guards
// the initialisation of a local static, so two first callers on different threads do not build it
// twice.
const BuiltinClasses& builtins() {
    static const NeverDestroyed<BuiltinClasses> classes;
    return *classes;
}

// Registered before main so that lookups by name find them.
const BuiltinClasses& kBuiltinRegistrar = builtins();

// --- number readings from text ----------------------------------------------

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Index of the first non-blank at or after `i`, or s.size() when the rest is blank; callers
// compare with the size before they read s[i].
size_t skipBlanks(std::string_view s, size_t i = 0) {
    while (i < s.size() && isBlank(s[i])) ++i;
    return i;
}

// Leading integer after blanks and a sign; clamps on overflow.
int64_t readInteger(std::string_view s) {
    // Reading stops at the first character that is not a digit and ignores what follows, so "
    // -42abc" gives -42, while "abc" and empty text give 0.
    size_t i = skipBlanks(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        unsigned digit = static_cast<unsigned>(s[i] - '0');
        // Tested before the multiplication, since an unsigned product would wrap silently. With
        // magnitude 1844674407370955161 a digit 5 still fits (18446744073709551615) and a digit 6
        // does not. The flag stays set, so later digits cannot undo it.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
        else magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // limit is 2^63, the magnitude of INT64_MIN. That value is returned directly, because 2^63
        // does not fit int64_t and could not be negated after the cast.
        constexpr uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + 1;
        if (overflow || magnitude >= limit) return std::numeric_limits<int64_t>::min();
        return -static_cast<int64_t>(magnitude);
    }
    if (overflow || magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(magnitude);
}

// Like readInteger, but a positive value may use the whole unsigned range.
uint64_t readUnsigned(std::string_view s) {
    size_t i = skipBlanks(s);
    // A minus sign goes through the signed reader and the result is reinterpreted, so "-1" gives
    // 18446744073709551615 and a text below the signed range gives 2^63.
    if (i < s.size() && s[i] == '-') return static_cast<uint64_t>(readInteger(s));
    if (i < s.size() && s[i] == '+') ++i;
    uint64_t magnitude = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        unsigned digit = static_cast<unsigned>(s[i] - '0');
        // Past 18446744073709551615 the answer is that maximum, whatever digits follow.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::numeric_limits<uint64_t>::max();
        magnitude = magnitude * 10 + digit;
    }
    return magnitude;
}

// Leading real: blanks, sign, digits, one ".", digits, an exponent.
double readReal(std::string_view s) {
    size_t i = skipBlanks(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // The sign is kept out of the range handed to from_chars, which rejects a leading '+', and is
    // put back at the end.
    size_t start = i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    // The count covers both sides of the point, so ".5" and "5." are numbers, while "." or "-"
    // alone gives 0.
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // j runs ahead and i follows only when the exponent has a digit. In "3em" the "e" is left
        // as trailing text and the value is 3; in "1e-3x" the slice ends after the 3.
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            i = j;
        }
    }
    double value = 0;
    std::string_view text = s.substr(start, i - start);
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero (the mantissa decides).
        bool tiny = text.find_first_of("eE") != std::string_view::npos &&
                    text.find('-', text.find_first_of("eE")) != std::string_view::npos;
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc()) {
        value = 0;
    }
    (void)ptr;
    // The sign is applied last, so "-0" gives negative zero and "-1e999" gives negative infinity.
    return negative ? -value : value;
}

// Skips blanks, one sign and leading zeros, then decides on a single character. "YES", "true" and
// "-007" are true; "no", "000" and empty text are false.
bool readBool(std::string_view s) {
    size_t i = skipBlanks(s);
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

template <class I>
I clampToInteger(double d) {
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (d >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(d);
}

// --- description -------------------------------------------------------------

// The shortest digits that read back as the same number, laid out as "%g"
// would with 17 digits of precision: plain unless the exponent is below -4
// or at least 17.
template <class F>
std::string shortestNumber(F x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buf[64];
    // The scientific form has one digit before the point, so digits and exponent can be read off
    // it: 123.45 comes as "1.2345e+02". Taking F as it is matters, since the shortest digits of a
    // float are fewer than those of the same value as a double.
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    size_t e = sci.find('e');
    int exponent = std::atoi(sci.c_str() + e + 1);
    if (exponent < -4 || exponent >= 17) return sci;
    std::string sign = sci[0] == '-' ? "-" : "";
    std::string digits;
    for (size_t i = sign.size(); i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    // For 0.00012 the text is "1.2e-04": three zeros follow "0.", then the digits "12".
    if (exponent < 0) return sign + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    size_t whole = static_cast<size_t>(exponent) + 1;
    // "1.5e+03" has whole = 4 and digits "15", padded to "1500". "1.2345e+02" has whole = 3, which
    // splits "12345" into "123.45".
    if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

// Two functions, so that a float is not widened on the way: 0.1f prints "0.1", while the same
// value as a double would print "0.10000000149011612".
std::string shortestReal(double d) { return shortestNumber(d); }
std::string shortestFloat(float f) { return shortestNumber(f); }

// Seconds since 1970 as UTC text. Rounding down rather than toward zero keeps times before 1970 in
// the right second: -0.5 becomes -1, printed as 1969-12-31 23:59:59 +0000.
std::string dateText(double seconds) {
    if (!std::isfinite(seconds)) return "(invalid date)";
    double whole = std::floor(seconds);
    // Tested before the cast, since converting a double outside the range of time_t is undefined.
    if (whole < -6.2e10 || whole > 2.5e11) return "(invalid date)";
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return buf;
}

// Lowercase hex with a space between groups of four bytes: five bytes 01 to 05 give "<01020304
// 05>", and empty data gives "<>".
std::string dataText(const Bytes& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out = "<";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += ' ';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    out += '>';
    return out;
}

// Empty text has to be quoted, or an empty string would leave no trace in a listing.
bool needsQuotes(std::string_view s) {
    if (s.empty()) return true;
    for (unsigned char c : s) {
        // Only ASCII letters and digits stand bare: "Content-Type", "a_b",
        // "1.5" and "<null>" are all quoted.
        if (c >= 0x80 || !std::isalnum(c)) return true;
    }
    return false;
}

// Writes four lowercase hex digits; the mask keeps the number within them, so the small buffer is
// enough.
void appendHex4(std::string& out, unsigned unit) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", unit & 0xffff);
    out += buf;
}

// Quoted text inside containers: quotes and backslashes escaped, control
// characters as C escapes, everything beyond ASCII as \Uxxxx UTF-16 units.
std::string quoted(std::string_view s) {
    if (!needsQuotes(s)) return std::string(s);
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                default: out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // Decode one UTF-8 sequence; a bad byte is shown as U+FFFD.
        uint32_t cp = 0xfffd;
        size_t len = 1;
        // The lead byte gives the length and the top bits of the code point. For 0xc3 0xa9 cp
        // starts as 3 and the second byte adds 0x29, giving 0xe9, which is written "\U00e9".
        if ((c & 0xe0) == 0xc0) len = 2, cp = c & 0x1f;
        else if ((c & 0xf0) == 0xe0) len = 3, cp = c & 0x0f;
        else if ((c & 0xf8) == 0xf0) len = 4, cp = c & 0x07;
        // A stray continuation byte leaves len at 1 and fails here. So does a sequence cut off by
        // the end of the text, before a byte past the end is read.
        bool ok = len > 1 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3f);
        }
        if (!ok) {
            // Only the bad byte is skipped, so decoding picks up again at the very next one.
            cp = 0xfffd;
            len = 1;
        }
        out += "\\U";
        if (cp >= 0x10000) {
            // A code point above U+FFFF becomes a surrogate pair: for U+1F600 the remainder is
            // 0xf600, whose upper bits give d83d and whose lower ten bits give de00.
            cp -= 0x10000;
            appendHex4(out, 0xd800 + (cp >> 10));
            out += "\\U";
            appendHex4(out, 0xdc00 + (cp & 0x3ff));
        } else {
            appendHex4(out, cp);
        }
        i += len;
    }
    out += '"';
    return out;
}

std::string pad(int level) { return std::string(static_cast<size_t>(level) * 4, ' '); }

// Declared ahead because describe() and describeElement() call each other. Nested arrays and
// dictionaries are laid out by this pair without asking ContainerDescriptionHook() again.
void describe(const Value& v, int level, std::string& out);

// An element inside a container: containers nest, data stands bare, the
// rest (numbers and the null object included) is quoted as needed.
void describeElement(const Value& v, int level, std::string& out) {
    switch (v.kind()) {
        case Kind::Array:
        case Kind::Dictionary:
        case Kind::Set: describe(v, level, out); return;
        case Kind::Data: out += v.description(); return;
        default: out += quoted(v.description());
    }
}

// One key that is not text turns sorting off for the whole dictionary, which is then listed in
// entry order. An empty dictionary passes, with nothing to sort.
bool allStringKeys(ValueEntries entries) {
    return std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e.first.isString(); });
}

void describe(const Value& v, int level, std::string& out) {
    switch (v.kind()) {
        case Kind::Array:
        case Kind::Set: {
            bool isSet = v.kind() == Kind::Set;
            // For a nested container the caller has already indented, so the opening line is
            // indented twice: at level 1 the bracket stands after 8 spaces, the members after 8
            // and the closing bracket after 4. As a dictionary value it follows " = " and 4
            // spaces.
            out += pad(level);
            out += isSet ? "{(\n" : "(\n";
            const auto& items = v.items();
            for (size_t i = 0; i < items.size(); ++i) {
                out += pad(level + 1);
                describeElement(items[i], level + 1, out);
                out += i + 1 < items.size() ? ",\n" : "\n";
            }
            out += pad(level);
            out += isSet ? ")}" : ")";
            return;
        }
        case Kind::Dictionary: {
            // Text keys are listed in ascending order, as the platform does.
            std::vector<const std::pair<Value, Value>*> order;
            // Pointers are sorted instead of the entries, so the dictionary keeps its own order
            // and no Value is copied.
            for (const auto& e : v.entries()) order.push_back(&e);
            if (allStringKeys(v.entries()))
                std::stable_sort(order.begin(), order.end(),
                                 [](auto* a, auto* b) { return a->first.str() < b->first.str(); });
            out += pad(level);
            out += "{\n";
            for (const auto* e : order) {
                out += pad(level + 1);
                describeElement(e->first, level + 1, out);
                out += " = ";
                describeElement(e->second, level + 1, out);
                out += ";\n";
            }
            out += pad(level);
            out += "}";
            return;
        }
        default: out += v.description();
    }
}

// Ranges are half-open in storage and shown closed: [1,4) and [7,8) print as "[number of indexes:
// 4 (in 2 ranges), indexes: (1-3 7)]" after the head. `address` is only printed, not read.
std::string indexSetText(const IndexSetStorage& s, const void* address) {
    char head[64];
    std::snprintf(head, sizeof head, "<NSIndexSet: %p>", address);
    std::string out = head;
    out += "[number of indexes: " + std::to_string(s.count()) + " (in " + std::to_string(s.ranges.size()) +
           (s.ranges.size() == 1 ? " range" : " ranges") + "), indexes: (";
    bool first = true;
    for (const auto& [start, end] : s.ranges) {
        if (!first) out += ' ';
        first = false;
        out += std::to_string(start);
        if (end - start > 1) {
            out += '-';
            out += std::to_string(end - 1);
        }
    }
    out += ")]";
    return out;
}

// Without an NSLocalizedDescription entry the quoted text is "(null)". The userInfo is then listed
// in entry order, that entry included: `Error Domain=net Code=5 "lost"
// UserInfo={NSLocalizedDescription=lost}`. A nil userInfo counts as empty and is left out.
std::string errorText(const ErrorStorage& e) {
    std::string out = "Error Domain=" + e.domain + " Code=" + std::to_string(e.code) + " \"";
    Value message = e.userInfo["NSLocalizedDescription"];
    out += message ? message.description() : "(null)";
    out += '"';
    if (e.userInfo.count() > 0) {
        out += " UserInfo={";
        bool first = true;
        for (const auto& [k, val] : e.userInfo.entries()) {
            if (!first) out += ", ";
            first = false;
            out += k.description() + "=" + val.description();
        }
        out += '}';
    }
    return out;
}

// --- numbers -----------------------------------------------------------------

bool isIntegral(Kind k) { return k == Kind::Bool || k == Kind::Int || k == Kind::UInt; }

// Mixes a second hash into a first one; swapping the arguments changes the result.
size_t hashCombine(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

// Equal numbers of different kinds must hash alike: integral reals hash as
// the integer they equal.
size_t hashReal(double d) {
    // The bounds are -2^63 and 2^63, both exact as doubles, so the cast is defined. -0.0 passes
    // and hashes as the integer 0, which it equals. NaN fails the comparison and infinity the
    // range, and both end at the hash of a double.
    if (d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return std::hash<int64_t>()(static_cast<int64_t>(d));
    // From 2^63 up to 2^64 only an unsigned integer can be equal, so the hash of that type is
    // used, as in hash().
    if (d == std::floor(d) && d >= 0 && d < 18446744073709551616.0)
        return std::hash<uint64_t>()(static_cast<uint64_t>(d));
    return std::hash<double>()(d);
}

// --- decimals ----------------------------------------------------------------

using DecimalParts = Value::DecimalParts;

// Digits without leading or trailing zeros; zero is "0", exponent 0, positive.
DecimalParts normalized(DecimalParts p) {
    if (p.isNaN) return p;
    size_t first = p.digits.find_first_not_of('0');
    // Zeros only, no digits at all, or any other character in the text: the answer is
    // default-constructed parts.
    if (first == std::string::npos || p.digits.find_first_not_of("0123456789") != std::string::npos) return {};
    p.digits.erase(0, first);
    size_t last = p.digits.find_last_not_of('0');
    // `last` is taken after the leading zeros are gone, so size - 1 - last is the number of
    // trailing zeros. They move into the exponent: "1200" with exponent 0 becomes "12" with
    // exponent 2. The sum is made in 64 bits so that it can be clamped afterwards.
    int64_t exponent = int64_t(p.exponent) + int64_t(p.digits.size() - 1 - last);
    p.digits.resize(last + 1);
    p.exponent = static_cast<int32_t>(std::clamp<int64_t>(exponent, INT32_MIN, INT32_MAX));
    return p;
}

// A decimal text of the kinds numbers print: "-12", "0.1", "1.5e-07", "1e+20".
DecimalParts partsOfText(std::string_view s) {
    // Each digit after the point lowers the exponent by one and a written exponent is added on
    // top: "1.5e-07" gives the digits "15" and the exponent -1 - 7 = -8.
    DecimalParts p;
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) p.negative = s[i++] == '-';
    std::string digits;
    int64_t exponent = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) digits += s[i];
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) digits += s[i], --exponent;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) exponent += readInteger(s.substr(i + 1));
    p.digits = digits.empty() ? "0" : digits;
    p.exponent = static_cast<int32_t>(std::clamp<int64_t>(exponent, INT32_MIN, INT32_MAX));
    return normalized(std::move(p));
}

// The exact value of any number, as a decimal; a real as its shortest text.
// nullopt for a real that is not finite.
std::optional<DecimalParts> decimalOf(const Value& v) {
    switch (v.kind()) {
        case Kind::Decimal: return v.decimalParts() ? std::optional(normalized(*v.decimalParts())) : std::nullopt;
        // Kept apart from the signed kinds, because a value above INT64_MAX would come out
        // negative through integerValue().
        case Kind::UInt: return partsOfText(std::to_string(v.unsignedValue()));
        case Kind::Bool:
        case Kind::Int: return partsOfText(std::to_string(v.integerValue()));
        default: {
            // A float is widened first, so 0.1f becomes 0.10000000149011612 and does not equal the
            // decimal 0.1, while the double 0.1 does.
            double d = v.doubleValue();
            if (!std::isfinite(d)) return std::nullopt;
            char buf[64];
            auto res = std::to_chars(buf, buf + sizeof buf, d);
            return partsOfText(std::string_view(buf, size_t(res.ptr - buf)));
        }
    }
}

// Compares field by field, which is right for normalized parts only: "10" with exponent -1 and "1"
// with exponent 0 are the same value in different fields.
bool sameDecimal(const DecimalParts& a, const DecimalParts& b) {
    return a.isNaN == b.isNaN && a.negative == b.negative && a.digits == b.digits && a.exponent == b.exponent;
}

// The integral part of a normalized decimal as a magnitude; false on overflow.
bool decimalMagnitude(const DecimalParts& n, uint64_t& out) {
    out = 0;
    if (n.isNaN) return true;
    // keep is how many of the digits stand before the point, zeros how many must be added. 1.75
    // ("175", -2) keeps one digit and gives 1; 0.05 ("5", -2) has keep = -1 and gives 0; 12e3
    // keeps two digits, adds three zeros and gives 12000.
    int64_t keep = int64_t(n.digits.size()) + std::min<int64_t>(n.exponent, 0);
    int64_t zeros = std::max<int64_t>(n.exponent, 0);
    // UINT64_MAX has 20 digits, so a longer number cannot fit. One of exactly 20 digits may still
    // overflow, which push catches.
    if (keep + zeros > 20) return false;
    auto push = [&](unsigned digit) {
        if (out > (UINT64_MAX - digit) / 10) return false;
        out = out * 10 + digit;
        return true;
    };
    for (int64_t i = 0; i < keep; ++i)
        if (!push(unsigned(n.digits[size_t(i)] - '0'))) return false;
    for (int64_t i = 0; i < zeros; ++i)
        if (!push(0)) return false;
    return true;
}

// Truncates toward zero and clamps: -2.9 gives -2 and 1e30 gives INT64_MAX. NaN gives 0, because
// decimalMagnitude() reports a magnitude of 0 for it.
int64_t decimalInteger(const DecimalParts& n) {
    uint64_t m = 0;
    bool fits = decimalMagnitude(n, m);
    constexpr uint64_t limit = uint64_t(INT64_MAX);
    // A magnitude of exactly 2^63 takes the INT64_MIN branch as well, which is the right value for
    // it and avoids negating a number that does not fit.
    if (n.negative) return !fits || m > limit ? INT64_MIN : -int64_t(m);
    return !fits || m > limit ? INT64_MAX : int64_t(m);
}

// A negative value is read as signed and reinterpreted, the same way as for text and reals: -1
// gives UINT64_MAX.
uint64_t decimalUnsigned(const DecimalParts& n) {
    if (n.negative) return static_cast<uint64_t>(decimalInteger(n));
    uint64_t m = 0;
    return decimalMagnitude(n, m) ? m : UINT64_MAX;
}

// Goes through text and from_chars instead of multiplying by powers of ten, so the result is
// rounded once: "15" with exponent -1 is read as "15e-1" and gives 1.5.
double decimalReal(const DecimalParts& n) {
    if (n.isNaN) return std::numeric_limits<double>::quiet_NaN();
    std::string text = n.digits + "e" + std::to_string(n.exponent);
    double d = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), d);
    if (res.ec == std::errc::result_out_of_range) d = n.exponent > 0 ? HUGE_VAL : 0.0;
    return n.negative ? -d : d;
}

// Must agree with hash() of an equal number of another kind. An integral value that fits 64 bits
// hashes as that integer; otherwise the double decides, so the decimal 0.5 and the double 0.5 hash
// alike.
size_t decimalHash(const DecimalStorage& d) {
    const DecimalParts& n = d.normal;
    if (n.isNaN) return 0x4e614e;
    bool integral = n.exponent >= 0;
    uint64_t m = 0;
    if (integral && decimalMagnitude(n, m)) {
        if (!n.negative && m > uint64_t(INT64_MAX)) return std::hash<uint64_t>()(m);
        if (m <= uint64_t(INT64_MAX)) return std::hash<int64_t>()(n.negative ? -int64_t(m) : int64_t(m));
    }
    return hashReal(d.real);
}

// --- boxes -------------------------------------------------------------------

// A type code read as a struct: '{' name '=' members '}' with scalar members
// c C B s S i I l L f q Q d (l and L 32-bit, as the encoding means).
struct Encoding {
    char code = 0;  // '{' for a struct
    // Name and members are filled for a struct only; a scalar is told by its letter in `code`.
    std::string name;
    std::vector<Encoding> members;
};

// Reads one encoding from `i` on and leaves `i` just past it, so the caller can see whether text
// is left over. After a failure `i` and `out` may be half changed. "{CGPoint=dd}" gives the name
// CGPoint and two members with the code d.
bool parseEncoding(std::string_view s, size_t& i, Encoding& out, int depth = 0) {
    // The depth limit bounds the recursion for deeply nested braces.
    if (i >= s.size() || depth > 8) return false;
    if (s[i] != '{') {
        if (std::string_view("cCBsSiIlLfqQd").find(s[i]) == std::string_view::npos) return false;
        out.code = s[i++];
        return true;
    }
    out.code = '{';
    // ++i steps over the '{' before the search begins. A struct may also end without '=', as in
    // "{Name}", and then has no members.
    size_t end = s.find_first_of("=}", ++i);
    if (end == std::string_view::npos) return false;
    out.name = std::string(s.substr(i, end - i));
    i = end;
    if (s[i] == '=') {
        ++i;
        while (i < s.size() && s[i] != '}') {
            Encoding member;
            if (!parseEncoding(s, i, member, depth + 1)) return false;
            out.members.push_back(std::move(member));
        }
    }
    if (i >= s.size() || s[i] != '}') return false;
    ++i;
    return true;
}

// parseEncoding() admits no other letters, so the default stands for q, Q and d.
size_t scalarSize(char code) {
    switch (code) {
        case 'c':
        case 'C':
        case 'B': return 1;
        case 's':
        case 'S': return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f': return 4;
        default: return 8;
    }
}

// A scalar is aligned to its own size and a struct to its widest member, so "{S=cd}" is aligned to
// 8. A struct without members is aligned to 1, which leaves the offset alone.
size_t alignmentOf(const Encoding& e) {
    if (e.code != '{') return scalarSize(e.code);
    size_t a = 1;
    for (const auto& m : e.members) a = std::max(a, alignmentOf(m));
    return a;
}

// Appends the members' texts in order; false when the bytes run out.
bool readMembers(const Encoding& e, const Bytes& bytes, size_t& offset, std::vector<std::string>& out) {
    // Rounds the offset up as a C compiler does when it lays out a struct: in "{S=cd}" the c is
    // read at 0, the offset becomes 1, and the d is read at 8.
    size_t align = alignmentOf(e);
    offset = (offset + align - 1) / align * align;
    if (e.code == '{') {
        for (const auto& m : e.members)
            if (!readMembers(m, bytes, offset, out)) return false;
        // Tail padding: in "{S=dc}" the members end at 9 but the struct takes 16 bytes. boxBody()
        // compares the final offset with the size of the box, and a padded struct would fail that
        // test without this step.
        offset = (offset + align - 1) / align * align;
        return true;
    }
    size_t size = scalarSize(e.code);
    if (offset + size > bytes.size()) return false;
    const uint8_t* p = bytes.data() + offset;
    offset += size;
    char buf[64];
    // The value passed in is not used; its type tells how many bytes to copy and how to read them.
    // memcpy does not need the buffer to be aligned for that type. to_string() promotes the small
    // types to int, so a c prints as a number and not as a character.
    auto integral = [&](auto x) {
        std::memcpy(&x, p, sizeof x);
        out.push_back(std::to_string(x));
    };
    switch (e.code) {
        case 'c': integral(int8_t{}); break;
        case 'C':
        case 'B': integral(uint8_t{}); break;
        case 's': integral(int16_t{}); break;
        case 'S': integral(uint16_t{}); break;
        case 'i':
        case 'l': integral(int32_t{}); break;
        case 'I':
        case 'L': integral(uint32_t{}); break;
        case 'q': integral(int64_t{}); break;
        case 'Q': integral(uint64_t{}); break;
        case 'f': {
            float f;
            std::memcpy(&f, p, sizeof f);
            // Nine significant digits tell any two floats apart, and 17 any two doubles. The texts
            // are longer than those of plain numbers: the float 0.1 prints as 0.100000001 here and
            // the double 0.1 as 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.9g", double(f));
            out.push_back(buf);
            break;
        }
        default: {
            double d;
            std::memcpy(&d, p, sizeof d);
            std::snprintf(buf, sizeof buf, "%.17g", d);
            out.push_back(buf);
        }
    }
    return true;
}

// Puts a run of flat parts into one pair of braces: for the parts 1 to 6, from = 4 and count = 2
// give "{5, 6}". The caller makes sure that from + count does not pass the end.
std::string joined(const std::vector<std::string>& parts, size_t from, size_t count) {
    std::string out = "{";
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        out += parts[from + i];
    }
    return out + "}";
}

// "{1, 2}" for a flat struct, nested braces for nested structs.
std::string structText(const Encoding& e, const std::vector<std::string>& parts, size_t& next) {
    // `next` runs through the parts in the order in which readMembers() appended them, one per
    // scalar, so the two must walk the members alike. For "{CGRect={CGPoint=dd}{CGSize=dd}}" with
    // 1 to 4 the text is "{{1, 2}, {3, 4}}".
    if (e.code != '{') return parts[next++];
    std::string out = "{";
    for (size_t i = 0; i < e.members.size(); ++i) {
        if (i) out += ", ";
        out += structText(e.members[i], parts, next);
    }
    return out + "}";
}

// Pairs the struct name found in a type code with the label that description() prints before the
// text. A struct missing from the table is printed as bytes.
struct BoxLabel {
    const char* structName;
    const char* label;
};
constexpr BoxLabel kBoxLabels[] = {
    {"CGPoint", "NSPoint"},
    {"CGSize", "NSSize"},
    {"CGRect", "NSRect"},
    {"_NSRange", "NSRange"},
    {"NSRange", "NSRange"},
    {"UIEdgeInsets", "UIEdgeInsets"},
    {"CGAffineTransform", "CGAffineTransform"},
    {"CATransform3D", "CATransform3D"},
    {"CGVector", "CGVector"},
    {"UIOffset", "UIOffset"},
};

// The struct's text without its label ("{3, 4}"), or "" for a struct the
// platform prints as bytes.
std::string boxBody(const BoxStorage& box, const char** label) {
    Encoding e;
    size_t i = 0;
    // The whole code must be one struct: text after the closing brace, or a lone scalar, sends the
    // box to the byte form.
    if (!parseEncoding(box.typeCode, i, e) || i != box.typeCode.size() || e.code != '{') return "";
    const BoxLabel* known = nullptr;
    for (const auto& l : kBoxLabels)
        if (e.name == l.structName) known = &l;
    std::vector<std::string> parts;
    size_t offset = 0;
    // An unknown name is given up before the bytes are read. The bytes must be used up exactly, so
    // a box with too few or too many prints as bytes and not with wrong members.
    if (!known || !readMembers(e, box.bytes, offset, parts) || offset != box.bytes.size()) return "";
    // Set only when a body follows, so description() can use the label whenever the body is not
    // empty.
    if (label) *label = known->label;
    // The members are flat in the type code but shown in two groups: 1 to 6 print as "{{1, 2, 3,
    // 4}, {5, 6}}". With another number of parts the plain form below is used.
    if (e.name == "CGAffineTransform" && parts.size() == 6)
        return "{" + joined(parts, 0, 4) + ", " + joined(parts, 4, 2) + "}";
    if (e.name == "CATransform3D" && parts.size() == 16)
        return "{" + joined(parts, 0, 4) + ", " + joined(parts, 4, 4) + ", " + joined(parts, 8, 4) + ", " +
               joined(parts, 12, 4) + "}";
    size_t next = 0;
    return structText(e, parts, next);
}

}  // namespace

// --- nodes and arenas ---------------------------------------------------------

namespace {

// Casts the node to the type its tag names, so that the delete in destroyValueNode() runs the
// right destructor. A new NodeType needs a case here; without one it would be taken for a
// SharedBox. `f` must return the same type for each of them.
template <class F>
decltype(auto) withNodeType(ValueNode* node, F&& f) {
    switch (node->type) {
        case NodeType::String: return f(static_cast<OwnedStringStorage*>(node));
        case NodeType::Data: return f(static_cast<DataStorage*>(node));
        case NodeType::Array: return f(static_cast<ArrayStorage*>(node));
        case NodeType::Dictionary: return f(static_cast<DictionaryStorage*>(node));
        case NodeType::Set: return f(static_cast<SetStorage*>(node));
        case NodeType::IndexSet: return f(static_cast<IndexSetStorage*>(node));
        case NodeType::Error: return f(static_cast<ErrorStorage*>(node));
        case NodeType::Object: return f(static_cast<ObjectBox*>(node));
        case NodeType::Boxed: return f(static_cast<BoxStorage*>(node));
        case NodeType::Decimal: return f(static_cast<DecimalStorage*>(node));
        case NodeType::Shared: break;
    }
    return f(static_cast<SharedBox*>(node));
}

}  // namespace

// For nodes allocated one by one. A node inside an arena is not deleted this way; releaseNode()
// lets the arena go as a whole.
void destroyValueNode(ValueNode* node) noexcept {
    withNodeType(node, [](auto* n) { delete n; });
}

// A node in an arena is counted on the arena and not on itself, so one remaining counted handle
// keeps the whole tree. Relaxed order is enough, because the caller already has a reference that
// keeps the node alive.
void Value::retainNode(ValueNode* node) noexcept {
    std::atomic<uint32_t>& refs = node->inArena ? node->arena()->refs : node->refs;
    refs.fetch_add(1, std::memory_order_relaxed);
}

// fetch_sub returns the count before the subtraction, so 1 means that this was the last handle.
// The acquire and release order makes what other threads did to the node visible to the one that
// deletes it.
void Value::releaseNode(ValueNode* node) noexcept {
    if (node->inArena) {
        ValueArena* arena = node->arena();
        if (arena->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete arena;
        return;
    }
    if (node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroyValueNode(node);
}

namespace {

// Large chunks of trees that went, kept for the next large tree: faulting
// tens of megabytes in afresh costs more than building the tree into them.
// At most kMaxChunks and kMaxBytes; a chunk kept longer than kIdle goes at
// the next use of the cache. (Handing the kept pages to the system lazily
// with MADV_FREE brings the faults back on the machines measured.)
class ChunkCache {
public:
    // give() frees a chunk outside kMinBytes to kMaxBytes, and ValueArena asks the cache only from
    // kMinBytes up. Sizes here include the chunk header.
    static constexpr size_t kMinBytes = size_t(1) << 20;
    static constexpr size_t kMaxBytes = size_t(64) << 20;
    static constexpr size_t kMaxChunks = 4;
    static constexpr std::chrono::seconds kIdle{10};
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kSanitized = true;
#elif defined(__has_feature)
    static constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
    static constexpr bool kSanitized = false;
#endif

    // Outlives every thread that may drop a tree.
    static ChunkCache& shared() {
        static NeverDestroyed<ChunkCache> cache;
        return *cache;
    }

    // The smallest kept chunk of at least `bytes` (its size in `size`), or null.
    void* take(size_t bytes, size_t& size) {
        std::lock_guard lock(mutex_);
        // Stale chunks go before the search, so one idle for longer than kIdle is freed and not
        // handed out, even if it would fit.
        expire(std::chrono::steady_clock::now());
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->size >= bytes && (best == kept_.end() || it->size < best->size)) best = it;
        if (best == kept_.end()) return nullptr;
        void* chunk = best->chunk;
        // The chunk may be larger than what was asked for. The caller has to take over this size,
        // because give() needs the true one when the chunk comes back.
        size = best->size;
        bytes_ -= best->size;
        kept_.erase(best);
        return chunk;
    }

    // Keeps `chunk` (`size` bytes from operator new) or frees it. Under the
    // address sanitizer nothing is kept, so that it still sees a tree used
    // after it went.
    void give(void* chunk, size_t size) {
        // kMaxBytes limits both a single chunk and the sum, so the loop below can make room for
        // any chunk let in here: once the list is empty, bytes_ is 0 and the chunk fits.
        if (size >= kMinBytes && size <= kMaxBytes && !kSanitized) {
            std::lock_guard lock(mutex_);
            auto now = std::chrono::steady_clock::now();
            expire(now);
            while (!kept_.empty() && (kept_.size() >= kMaxChunks || bytes_ + size > kMaxBytes)) drop(kept_.begin());
            // Appended with the time of this call, which keeps the list ordered by age. expire()
            // relies on that and looks only at the front.
            kept_.push_back({chunk, size, now});
            bytes_ += size;
            return;
        }
        ::operator delete(chunk);
    }

private:
    struct Kept {
        void* chunk;
        // The full size passed to operator new, chunk header included.
        size_t size;
        std::chrono::steady_clock::time_point since;
    };

    void expire(std::chrono::steady_clock::time_point now) {
        while (!kept_.empty() && now - kept_.front().since > kIdle) drop(kept_.begin());
    }
    // The iterator is not valid afterwards, so the loops that call this start again from begin().
    // The size is subtracted before the erase, which destroys the record.
    void drop(std::vector<Kept>::iterator it) {
        ::operator delete(it->chunk);
        bytes_ -= it->size;
        kept_.erase(it);
    }

    std::mutex mutex_;
    std::vector<Kept> kept_;  // oldest first
    size_t bytes_ = 0;
};

}  // namespace

// Allocates no chunk: that is left to the first grow(), unless make() places one behind the arena.
ValueArena::ValueArena(size_t expectedBytes) : nextSize_(std::clamp<size_t>(expectedBytes, 1024, kMaxChunk)) {}

// Puts a small arena and its first chunk into one allocation: the ValueArena, padded to the
// alignment of Chunk, then the chunk header and its bytes. A first chunk large enough for the
// ChunkCache is left to grow(), since a chunk can only be kept there when it is an allocation of
// its own.
ValueArena* ValueArena::make(size_t expectedBytes) {
    size_t size = (std::clamp<size_t>(expectedBytes, 1024, kMaxChunk) + kAlign - 1) / kAlign * kAlign;
    if (Chunk::header() + size >= ChunkCache::kMinBytes) return new ValueArena(expectedBytes);
    constexpr size_t self = (sizeof(ValueArena) + alignof(Chunk) - 1) / alignof(Chunk) * alignof(Chunk);
    void* block = ::operator new(self + Chunk::header() + size);
    auto* arena = new (block) ValueArena(expectedBytes);
    auto* chunk = reinterpret_cast<Chunk*>(static_cast<unsigned char*>(block) + self);
    chunk->arena = arena;
    chunk->next = nullptr;
    chunk->used = 0;
    chunk->size = size;
    // inline_ marks the chunk that lies in the arena's own block, so that the destructor does not
    // hand it to the cache.
    arena->head_ = arena->inline_ = chunk;
    arena->nextSize_ = std::min(size * 2, kMaxChunk);
    return arena;
}

// Freeing a chunk runs no destructors, so what owns memory elsewhere is ended by hand first: the
// copies in own_, and the dictionaries in large_, whose destructor deletes their index. Both must
// go before the chunks, because they may refer to nodes inside them.
ValueArena::~ValueArena() {
    for (ValueNode* n : own_) destroyValueNode(n);
    for (DictionaryNode* d : large_) d->~DictionaryNode();
    while (head_) {
        // Read before give(), which may free the chunk together with its link.
        Chunk* next = head_->next;
        if (head_ != inline_) ChunkCache::shared().give(head_, Chunk::header() + head_->size);
        head_ = next;
    }
}

// A request above the planned size gets a chunk that fits it, while the plan for the next one only
// doubles, up to kMaxChunk.
void ValueArena::grow(size_t atLeast) {
    size_t size = std::max(nextSize_, atLeast);
    nextSize_ = std::min(nextSize_ * 2, kMaxChunk);
    Chunk* chunk = nullptr;
    if (Chunk::header() + size >= ChunkCache::kMinBytes) {
        size_t kept = 0;
        chunk = static_cast<Chunk*>(ChunkCache::shared().take(Chunk::header() + size, kept));
        // A kept chunk may be longer than asked for; its whole length without the header becomes
        // usable.
        if (chunk) size = kept - Chunk::header();
    }
    if (!chunk) chunk = static_cast<Chunk*>(::operator new(Chunk::header() + size));
    chunk->arena = this;
    chunk->next = head_;
    chunk->used = 0;
    chunk->size = size;
    head_ = chunk;
}

// The first change of an arena array makes a growable copy. Later calls return the same copy, so
// changes made through different handles meet in one place.
ArrayStorage* ValueArena::ownArray(ArenaArray* node) {
    if (node->own) return node->own;
    auto* copy = new ArrayStorage();
    copy->items.reserve(node->count);
    // The members are borrowed, not counted. A counted handle in here would hold the arena that
    // owns this copy, and neither would ever go.
    for (size_t i = 0; i < node->count; ++i) copy->items.push_back(ValueAccess::borrowed(node->members()[i]));
    std::lock_guard lock(ownMutex_);
    // The arena owns the copy and deletes it in its destructor; node->own only refers to it.
    own_.push_back(copy);
    node->own = copy;
    return copy;
}

DictionaryStorage* ValueArena::ownDictionary(DictionaryNode* node) {
    if (node->own) return node->own;
    auto* copy = new DictionaryStorage();
    ValueEntries from = node->all();
    copy->entries.reserve(from.size());
    // Keys and values are both borrowed, for the same reason as in ownArray(): the copy must not
    // keep its own arena alive.
    for (const auto& [k, v] : from) copy->entries.emplace_back(ValueAccess::borrowed(k), ValueAccess::borrowed(v));
    std::lock_guard lock(ownMutex_);
    own_.push_back(copy);
    node->own = copy;
    return copy;
}

// Makes a counted handle into this very arena a borrowed one before it is stored in one of the
// arena's containers, which would otherwise keep the arena alive in a cycle. Handles to other
// arenas or to single nodes keep their count.
void ValueArena::adoptMember(Value& v) {
    ValueNode* n = ValueAccess::node(v);
    // The container's own handle keeps the arena while the count goes.
    if (n && n->inArena && ValueAccess::counted(v) && n->arena() == this) v = ValueAccess::borrowed(v);
}

namespace {

// Where a change of a mutable array or dictionary goes: its own storage, or
// for a container of a tree read in one block, the copy that takes its
// place. `member` (if any) is readied to be put into it.
ArrayStorage* changeableArray(const Value& container, Value* member = nullptr) {
    ValueNode* node = ValueAccess::node(container);
    // A container outside an arena already has storage of its own and is changed in place;
    // `member` then keeps its count.
    if (!node->inArena) return static_cast<ArrayStorage*>(node);
    ValueArena* arena = node->arena();
    if (member) arena->adoptMember(*member);
    return arena->ownArray(static_cast<ArenaArray*>(node));
}

// The key needs the same care as the value, since either may be a handle into the tree that is
// about to hold it.
DictionaryStorage* changeableDictionary(const Value& container, Value* key = nullptr, Value* member = nullptr) {
    ValueNode* node = ValueAccess::node(container);
    if (!node->inArena) return static_cast<DictionaryStorage*>(node);
    ValueArena* arena = node->arena();
    if (key) arena->adoptMember(*key);
    if (member) arena->adoptMember(*member);
    return arena->ownDictionary(static_cast<DictionaryNode*>(node));
}

}  // namespace

// --- DictionaryStorage / SetStorage / IndexSetStorage -------------------------

// Open addressing over entry positions; each slot keeps part of the key's
// hash so that most misses never touch the entries.
struct DictionaryNode::Index {
    struct Slot {
        uint32_t hash;
        uint32_t position;  // entry position + 1; 0 is empty
    };
    std::vector<Slot> slots;
    // Slots in use. The constructor and put() keep this at no more than half of the table, so a
    // probe meets an empty slot and ends.
    size_t used = 0;

    // Doubles from 16 until at least half of the slots stay empty: for 20 keys 16 and 32 are below
    // 40, so it takes 64. The size stays a power of two, which mask() needs.
    explicit Index(size_t capacityFor) {
        size_t n = 16;
        while (n < capacityFor * 2) n *= 2;
        slots.assign(n, Slot{0, 0});
    }
    size_t mask() const { return slots.size() - 1; }
};

// The same string node is the same key without reading the text. Other kinds go to isEqual(),
// where numbers match across kinds, so 1 and 1.0 are one key.
bool DictionaryNode::sameKey(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) {
        const ValueNode* na = ValueAccess::node(a);
        return na == ValueAccess::node(b) || a.str() == b.str();
    }
    return a.isEqual(b);
}

// Built by the first lookup that needs it. A lookup counts as reading, and several threads may do
// it at once, which is why index_ is atomic. The release half of the exchange publishes the filled
// table to the acquire load at the top.
const DictionaryNode::Index* DictionaryNode::index() const {
    Index* current = index_.load(std::memory_order_acquire);
    if (current) return current;
    ValueEntries list = all();
    auto* fresh = new Index(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        size_t h = list[i].first.hash();
        // Linear probing: a taken slot sends the key on to the next one, and the mask wraps it
        // round the end.
        size_t slot = h & fresh->mask();
        while (fresh->slots[slot].position) slot = (slot + 1) & fresh->mask();
        fresh->slots[slot] = {static_cast<uint32_t>(h), static_cast<uint32_t>(i + 1)};
    }
    fresh->used = list.size();
    // Readers may race to build it; the first one wins, the others drop theirs.
    if (index_.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) return fresh;
    // The failed exchange has stored the winner's pointer in `current`.
    delete fresh;
    return current;
}

size_t DictionaryNode::position(const Value& key) const {
    ValueEntries list = all();
    // A short list is scanned from the front, which needs neither a hash nor an index.
    if (list.size() <= kLinearLimit) {
        for (size_t i = 0; i < list.size(); ++i)
            if (sameKey(list[i].first, key)) return i;
        return kNotFound;
    }
    const Index* idx = index();
    size_t h = key.hash();
    // The walk may stop at the first empty slot, because the key would have been put there. That
    // holds only as long as single slots are not emptied again, so erase() drops the whole index
    // instead.
    for (size_t slot = h & idx->mask();; slot = (slot + 1) & idx->mask()) {
        const Index::Slot& s = idx->slots[slot];
        if (!s.position) return kNotFound;
        if (s.hash == static_cast<uint32_t>(h) && sameKey(list[s.position - 1].first, key)) return s.position - 1;
    }
}

DictionaryNode::~DictionaryNode() { delete index_.load(std::memory_order_relaxed); }

// For writers only: the table is deleted at once, so no other thread may be looking something up
// in this dictionary at that time.
void DictionaryNode::dropIndex() { delete index_.exchange(nullptr, std::memory_order_relaxed); }

const Value* DictionaryNode::find(const Value& key) const {
    // Once an arena dictionary has been changed, its copy holds the current entries and the lookup
    // belongs there.
    if (inArena && own) return own->find(key);
    size_t pos = position(key);
    return pos == kNotFound ? nullptr : &all()[pos].second;
}

void DictionaryStorage::put(Value key, Value value) {
    size_t pos = position(key);
    // A key already present stays with its place in the order; only its value is replaced, so the
    // index remains right.
    if (pos != kNotFound) {
        entries[pos].second = std::move(value);
        return;
    }
    // Hashed now, because the next line moves the key away.
    size_t h = key.hash();
    entries.emplace_back(std::move(key), std::move(value));
    Index* idx = index_.load(std::memory_order_relaxed);
    // No index means that the list was short enough to be scanned so far; position() builds one
    // when it is needed.
    if (!idx) return;
    if ((idx->used + 1) * 2 > idx->slots.size()) {
        dropIndex();  // rebuilt larger on the next lookup
        return;
    }
    size_t slot = h & idx->mask();
    while (idx->slots[slot].position) slot = (slot + 1) & idx->mask();
    // After the append, entries.size() is the position of the new entry plus 1, which is what a
    // slot stores.
    idx->slots[slot] = {static_cast<uint32_t>(h), static_cast<uint32_t>(entries.size())};
    ++idx->used;
}

// Removing an entry moves the later ones down by one, so the positions in the index would be
// wrong. It is dropped, and a later lookup builds a new one if the list is still long.
bool DictionaryStorage::erase(const Value& key) {
    size_t pos = position(key);
    if (pos == kNotFound) return false;
    entries.erase(entries.begin() + static_cast<ptrdiff_t>(pos));
    dropIndex();
    return true;
}

void DictionaryStorage::clear() {
    entries.clear();
    dropIndex();
}

// `index` maps a member to its position in `items`. The size is read before the push_back, so it
// is the position the new member gets. A duplicate is ignored and the first one stays.
void SetStorage::add(Value v) {
    if (contains(v)) return;
    index.emplace(v, items.size());
    items.push_back(std::move(v));
}

void SetStorage::clear() {
    items.clear();
    index.clear();
}

// The ranges are half-open, keyed by their start, and kept apart, so that touching ones are merged
// into one. contains() and remove() rely on at most one range holding an index.
void IndexSetStorage::add(uint64_t location, uint64_t length) {
    if (length == 0) return;
    uint64_t start = location;
    // Where location + length would wrap round, the end is capped at the largest value.
    uint64_t end = length > std::numeric_limits<uint64_t>::max() - location ? std::numeric_limits<uint64_t>::max()
                                                                            : location + length;
    // Merge with every range that touches [start, end).
    auto it = ranges.upper_bound(start);
    // As the ranges are disjoint, only the one just before can reach `start`. With [1,3) and
    // [5,8), adding location 3 and length 2 starts at [1,3), takes in [5,8) because 5 <= 5, and
    // leaves [1,8).
    if (it != ranges.begin()) {
        auto prev = std::prev(it);
        if (prev->second >= start) it = prev;
    }
    while (it != ranges.end() && it->first <= end) {
        start = std::min(start, it->first);
        end = std::max(end, it->second);
        it = ranges.erase(it);
    }
    ranges.emplace(start, end);
}

// upper_bound finds the first range that starts after `index`, so only the one before it can hold
// the index. Taking 4 out of [1,8) leaves [1,4) and [5,8); taking out 1 leaves [2,8); a range of
// one index disappears.
void IndexSetStorage::remove(uint64_t index) {
    auto it = ranges.upper_bound(index);
    if (it == ranges.begin()) return;
    --it;
    // A copy of the two bounds, because the erase below destroys the pair.
    auto [start, end] = *it;
    if (index >= end) return;
    ranges.erase(it);
    if (start < index) ranges.emplace(start, index);
    if (index + 1 < end) ranges.emplace(index + 1, end);
}

bool IndexSetStorage::contains(uint64_t index) const {
    auto it = ranges.upper_bound(index);
    if (it == ranges.begin()) return false;
    --it;
    return index < it->second;
}

// Adds up lengths, so the cost grows with the number of ranges and not with the indexes in them.
uint64_t IndexSetStorage::count() const {
    uint64_t n = 0;
    for (const auto& [start, end] : ranges) n += end - start;
    return n;
}

// --- construction ------------------------------------------------------------

Value Value::data(Bytes bytes, bool isMutable) {
    return ValueAccess::create<DataStorage>(Kind::Data, isMutable, std::move(bytes));
}

Value Value::data(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // A null pointer gives empty data, whatever the length says.
    return data(p ? Bytes(p, p + length) : Bytes());
}

Value Value::string(std::string utf8) {
    return ValueAccess::create<OwnedStringStorage>(Kind::String, false, std::move(utf8));
}

Value Value::mutableString(std::string utf8) {
    return ValueAccess::create<OwnedStringStorage>(Kind::String, true, std::move(utf8));
}

Value::Value(const char* s) {
    // A null pointer leaves the value as its default members make it.
    if (s) *this = string(s);
}

Value Value::error(std::string domain, int64_t code, Value userInfo) {
    auto* e = new ErrorStorage();
    // Adopted before the fields are filled, so that the node has an owner if one of the steps
    // below throws.
    Value result = ValueAccess::adopt(Kind::Error, e);
    e->domain = std::move(domain);
    e->code = code;
    // A copy, so that a later change of a mutable userInfo does not reach the error. Anything but
    // a dictionary is dropped.
    e->userInfo = userInfo.isDictionary() ? userInfo.copy() : Value();
    return result;
}

Value Value::object(std::shared_ptr<NSObject> obj) {
    // classOf(), description() and hash() call through obj() without a test; they rely on a null
    // pointer becoming nil here and not an Object value.
    if (!obj) return Value();
    return ValueAccess::create<ObjectBox>(Kind::Object, false, std::move(obj));
}

static Value makeArray(std::vector<Value> items, bool isMutable) {
    // The list is taken over as it is unless it holds nils to drop.
    auto nil = std::find_if(items.begin(), items.end(), [](const Value& v) { return v.isNil(); });
    if (nil != items.end())
        items.erase(std::remove_if(nil, items.end(), [](const Value& v) { return v.isNil(); }), items.end());
    return ValueAccess::create<ArrayStorage>(Kind::Array, isMutable, std::move(items));
}

Value Value::array(std::vector<Value> items) { return makeArray(std::move(items), false); }
Value Value::mutableArray(std::vector<Value> items) { return makeArray(std::move(items), true); }

// put() takes the pairs one by one, so for a repeated key the first key and the last value stay: a
// = 1, a = 2 gives one entry, a = 2. A pair with a nil key or value is left out, and a mutable key
// is copied so that it cannot change inside.
static Value makeDictionary(std::initializer_list<std::pair<Value, Value>> entries, bool isMutable) {
    auto* d = new DictionaryStorage();
    Value result = ValueAccess::adopt(Kind::Dictionary, d, isMutable);
    d->entries.reserve(entries.size());
    for (const auto& [k, v] : entries)
        if (!k.isNil() && !v.isNil()) d->put(k.isMutable() ? k.copy() : k, v);
    return result;
}

Value Value::dictionary(std::initializer_list<std::pair<Value, Value>> entries) {
    return makeDictionary(entries, false);
}
Value Value::mutableDictionary(std::initializer_list<std::pair<Value, Value>> entries) {
    return makeDictionary(entries, true);
}

// Follows the rules of makeDictionary(), but has the list to itself and moves the pairs out of it.
// A mutable key is still copied, since the caller may have other handles to it.
Value Value::dictionaryFromEntries(std::vector<std::pair<Value, Value>> entries, bool isMutable) {
    auto* d = new DictionaryStorage();
    Value result = ValueAccess::adopt(Kind::Dictionary, d, isMutable);
    d->entries.reserve(entries.size());
    for (auto& [k, v] : entries)
        if (!k.isNil() && !v.isNil()) d->put(k.isMutable() ? k.copy() : std::move(k), std::move(v));
    return result;
}

// Nils are skipped and add() ignores duplicates, so the set may end up smaller than the list. The
// order of first appearance is kept in its items.
static Value makeSet(std::vector<Value> items, bool isMutable) {
    auto* s = new SetStorage();
    Value result = ValueAccess::adopt(Kind::Set, s, isMutable);
    for (auto& item : items)
        if (!item.isNil()) s->add(std::move(item));
    return result;
}

Value Value::set(std::vector<Value> items) { return makeSet(std::move(items), false); }
Value Value::mutableSet(std::vector<Value> items) { return makeSet(std::move(items), true); }

Value Value::indexSet() { return ValueAccess::create<IndexSetStorage>(Kind::IndexSet, false); }
Value Value::mutableIndexSet() { return ValueAccess::create<IndexSetStorage>(Kind::IndexSet, true); }

Value Value::boxed(std::string_view typeCode, const void* bytes, size_t size) {
    // Without a pointer there is nothing to copy, so the size is forced to 0.
    if (!bytes) size = 0;
    return ValueAccess::create<BoxStorage>(Kind::Boxed, false, typeCode, bytes, size);
}

Value Value::decimal(DecimalParts parts, std::string text) {
    auto* d = new DecimalStorage();
    Value result = ValueAccess::adopt(Kind::Decimal, d);
    // Made from a copy before the parts are moved away. The number readings and the hash use
    // `normal` and `real`, while decimalParts() and description() give back the parts and the text
    // as they were passed in.
    d->normal = normalized(parts);
    d->parts = std::move(parts);
    d->text = std::move(text);
    d->real = decimalReal(d->normal);
    return result;
}

// --- kinds and classes -----------------------------------------------------------

bool Value::isNumber() const {
    // These kinds compare and hash by numeric value across kinds. A kind added to the list has to
    // be handled in numbersEqual(), decimalOf() and hash() as well.
    return kind_ == Kind::Bool || kind_ == Kind::Int || kind_ == Kind::UInt || kind_ == Kind::Float ||
           kind_ == Kind::Double || kind_ == Kind::Decimal;
}

bool Value::isMutable() const { return mutable_; }

// Built-in kinds answer from the table, and only an Object asks its instance. Bool gives
// __NSCFBoolean, a subclass of NSNumber, so it is still a kind of NSNumber.
Class Value::classOf() const {
    const BuiltinClasses& c = builtins();
    switch (kind_) {
        case Kind::Nil: return nullptr;
        case Kind::Null: return c.NSNull;
        case Kind::Bool: return c.Boolean;
        case Kind::Int:
        case Kind::UInt:
        case Kind::Float:
        case Kind::Double: return c.NSNumber;
        case Kind::String: return mutable_ ? c.NSMutableString : c.NSString;
        case Kind::Data: return mutable_ ? c.NSMutableData : c.NSData;
        case Kind::Date: return c.NSDate;
        case Kind::Array: return mutable_ ? c.NSMutableArray : c.NSArray;
        case Kind::Dictionary: return mutable_ ? c.NSMutableDictionary : c.NSDictionary;
        case Kind::Set: return mutable_ ? c.NSMutableSet : c.NSSet;
        case Kind::IndexSet: return mutable_ ? c.NSMutableIndexSet : c.NSIndexSet;
        case Kind::URL: return c.NSURL;
        case Kind::Error: return c.NSError;
        case Kind::Object: return obj()->getClass();
        case Kind::Boxed: return c.NSValue;
        case Kind::Decimal: return c.NSDecimalNumber;
    }
    return nullptr;
}

bool Value::isKindOfClass(Class cls) const {
    Class mine = classOf();
    // classOf() is null for nil, and `cls` is tested too; a null on either side gives false
    // instead of a call through it.
    return mine && cls && mine->isSubclassOfClass(cls);
}

bool Value::isKindOfClass(std::string_view className) const { return isKindOfClass(NSClassFromString(className)); }

// An exact match: a mutable array is a kind of NSArray but not a member of it.
bool Value::isMemberOfClass(Class cls) const { return cls && classOf() == cls; }

// --- scalar readings -------------------------------------------------------------

int64_t Value::integerValue() const {
    switch (kind_) {
        case Kind::Bool: return payload_.b ? 1 : 0;
        case Kind::Int: return payload_.i;
        // Above INT64_MAX the bits are reinterpreted and not clamped as for reals: UINT64_MAX
        // reads as -1.
        case Kind::UInt: return static_cast<int64_t>(payload_.u);
        case Kind::Float: return clampToInteger<int64_t>(payload_.f);
        case Kind::Double: return clampToInteger<int64_t>(payload_.d);
        case Kind::String: return readInteger(str());
        case Kind::Decimal: return decimalInteger(ValueAccess::storage<DecimalStorage>(*this)->normal);
        default: return 0;
    }
}

// Reals, decimals and text are clamped to 32 bits. Integers take the default branch and keep their
// low 32 bits, so the Int 4294967297 reads as 1 and the text "4294967297" as 2147483647.
int32_t Value::intValue() const {
    switch (kind_) {
        case Kind::Float: return clampToInteger<int32_t>(payload_.f);
        case Kind::Double: return clampToInteger<int32_t>(payload_.d);
        case Kind::Decimal: return static_cast<int32_t>(std::clamp<int64_t>(integerValue(), INT32_MIN, INT32_MAX));
        case Kind::String: {
            int64_t i = readInteger(str());
            return static_cast<int32_t>(std::clamp<int64_t>(i, INT32_MIN, INT32_MAX));
        }
        default: return static_cast<int32_t>(integerValue());
    }
}

uint64_t Value::unsignedValue() const {
    switch (kind_) {
        case Kind::UInt: return payload_.u;
        case Kind::Float:
            // A negative real goes through int64_t, because clamping it to the unsigned type would
            // give 0. So -1.0 reads as UINT64_MAX, like the text "-1". NaN is not below 0 and ends
            // as 0 in clampToInteger().
            return payload_.f < 0 ? static_cast<uint64_t>(clampToInteger<int64_t>(payload_.f))
                                  : clampToInteger<uint64_t>(payload_.f);
        case Kind::Double:
            return payload_.d < 0 ? static_cast<uint64_t>(clampToInteger<int64_t>(payload_.d))
                                  : clampToInteger<uint64_t>(payload_.d);
        case Kind::String: return readUnsigned(str());
        case Kind::Decimal: return decimalUnsigned(ValueAccess::storage<DecimalStorage>(*this)->normal);
        default: return static_cast<uint64_t>(integerValue());
    }
}

double Value::doubleValue() const {
    switch (kind_) {
        case Kind::Bool: return payload_.b ? 1 : 0;
        case Kind::Int: return static_cast<double>(payload_.i);
        case Kind::UInt: return static_cast<double>(payload_.u);
        case Kind::Float: return payload_.f;
        case Kind::Double: return payload_.d;
        case Kind::String: return readReal(str());
        case Kind::Decimal: return ValueAccess::storage<DecimalStorage>(*this)->real;
        default: return 0;
    }
}

float Value::floatValue() const {
    if (kind_ == Kind::Float) return payload_.f;
    return static_cast<float>(doubleValue());
}

bool Value::boolValue() const {
    switch (kind_) {
        case Kind::Bool: return payload_.b;
        case Kind::Int: return payload_.i != 0;
        case Kind::UInt: return payload_.u != 0;
        case Kind::Float: return payload_.f != 0;
        case Kind::Double: return payload_.d != 0;
        case Kind::String: return readBool(str());
        case Kind::Decimal: {
            const DecimalParts& n = ValueAccess::storage<DecimalStorage>(*this)->normal;
            // In normalized form the digits are "0" for zero alone, however it was written, so
            // 0.00 is false too. NaN reads as false.
            return !n.isNaN && n.digits != "0";
        }
        default: return false;
    }
}

// --- text ----------------------------------------------------------------------

const ValueText& Value::str() const {
    // The reference points into the value's storage and must not be used after the last handle to
    // it has gone.
    return kind_ == Kind::String ? ValueAccess::storage<StringStorage>(*this)->text : kEmptyString;
}

void PrintTo(const ValueText& text, std::ostream* os) { *os << '"' << static_cast<std::string_view>(text) << '"'; }

// Null tells a value that is not text from empty text, which str() cannot.
const ValueText* Value::stringOrNull() const {
    return kind_ == Kind::String ? &ValueAccess::storage<StringStorage>(*this)->text : nullptr;
}

bool Value::appendString(std::string_view text) {
    // The test also guards the cast below: mutableString() makes an OwnedStringStorage, while the
    // readers ask for no more than a StringStorage.
    if (kind_ != Kind::String || !mutable_) return false;
    auto* s = ValueAccess::storage<OwnedStringStorage>(*this);
    s->buffer.append(text);
    // Readers look at `text`, while the change was made to `buffer`, which may have moved its
    // characters. sync() therefore has to follow a change of the buffer, here as in setString()
    // and removeAll().
    s->sync();
    return true;
}

bool Value::setString(std::string text) {
    if (kind_ != Kind::String || !mutable_) return false;
    auto* s = ValueAccess::storage<OwnedStringStorage>(*this);
    s->buffer = std::move(text);
    s->sync();
    return true;
}

std::string Value::description() const {
    switch (kind_) {
        case Kind::Nil: return "(null)";
        case Kind::Null: return "<null>";
        case Kind::Bool: return payload_.b ? "1" : "0";
        case Kind::Int: return std::to_string(payload_.i);
        case Kind::UInt: return std::to_string(payload_.u);
        case Kind::Float: return shortestFloat(payload_.f);
        case Kind::Double: return shortestReal(payload_.d);
        case Kind::String: return str();
        case Kind::Data: return dataText(bytes());
        case Kind::Date: return dateText(payload_.d);
        case Kind::Array:
        // Arrays and dictionaries go through the hook, so their form can be replaced; a set takes
        // the base form directly.
        case Kind::Dictionary: return ContainerDescriptionHook()(*this);
        case Kind::Set: return ContainerBaseDescription(*this);
        case Kind::IndexSet: return indexSetText(*ValueAccess::storage<IndexSetStorage>(*this), payload_.node);
        case Kind::URL: return absoluteString();
        case Kind::Error: return errorText(*ValueAccess::storage<ErrorStorage>(*this));
        case Kind::Object: return obj()->description();
        case Kind::Decimal: return ValueAccess::storage<DecimalStorage>(*this)->text;
        case Kind::Boxed: {
            const auto* box = ValueAccess::storage<BoxStorage>(*this);
            const char* label = nullptr;
            std::string body = boxBody(*box, &label);
            // boxBody() sets the label whenever it returns a body. A CGPoint prints as "NSPoint:
            // {1, 2}"; a box without a body prints its bytes the way data does.
            return body.empty() ? dataText(box->bytes) : std::string(label) + ": " + body;
        }
    }
    return "";
}

// The text without the label, "{1, 2}" instead of "NSPoint: {1, 2}". It is empty for a value that
// is not a box and for a struct that prints as bytes.
std::string BoxedStructText(const Value& box) {
    if (!box.isBoxed()) return "";
    return boxBody(*ValueAccess::storage<BoxStorage>(box), nullptr);
}

HookPoint<std::string(const Value&)>& ContainerDescriptionHook() {
    // Never destroyed: threads may describe values while the process exits.
    static NeverDestroyed<HookPoint<std::string(const Value&)>> hook("containerDescription", ContainerBaseDescription);
    return *hook;
}

// The function the hook starts with, laying the container out from level 0. A value that is not a
// container simply comes back as its description().
std::string ContainerBaseDescription(const Value& container) {
    std::string out;
    describe(container, 0, out);
    return out;
}

std::string Value::quotedDescription(std::string_view text) { return quoted(text); }

// --- data ----------------------------------------------------------------------

const Bytes& Value::bytes() const {
    return kind_ == Kind::Data ? ValueAccess::storage<DataStorage>(*this)->bytes : emptyBytes();
}

Bytes* Value::mutableBytes() {
    // Gives out the storage itself, so a change through the pointer is seen by the other handles
    // to the same data. Null means the wrong kind or an immutable value.
    return kind_ == Kind::Data && mutable_ ? &ValueAccess::storage<DataStorage>(*this)->bytes : nullptr;
}

double Value::timeIntervalSince1970() const { return kind_ == Kind::Date ? payload_.d : 0; }

// --- arrays --------------------------------------------------------------------

size_t Value::count() const {
    // For an index set this is the number of indexes and not of ranges. Text and data have no
    // members and give 0.
    switch (kind_) {
        case Kind::Array: return arrayMembers(payload_.node).size();
        case Kind::Dictionary: return ValueAccess::storage<DictionaryNode>(*this)->all().size();
        case Kind::Set: return ValueAccess::storage<SetStorage>(*this)->items.size();
        case Kind::IndexSet: return static_cast<size_t>(ValueAccess::storage<IndexSetStorage>(*this)->count());
        default: return 0;
    }
}

Value Value::operator[](size_t index) const {
    if (kind_ != Kind::Array) return Value();
    ValueList items = arrayMembers(payload_.node);
    // An index past the end gives nil instead of failing. Nil is refused as a member by add(),
    // insert() and replaceAt(), so the two cases stay apart.
    return index < items.size() ? items[index] : Value();
}

Value Value::firstObject() const {
    ValueList list = items();
    return list.empty() ? Value() : list.front();
}

Value Value::lastObject() const {
    ValueList list = items();
    return list.empty() ? Value() : list.back();
}

// A view into the storage and not a copy: a change of the container may move the members, so the
// view must not be kept across one. Kinds other than arrays and sets give an empty view.
ValueList Value::items() const {
    if (kind_ == Kind::Array) return arrayMembers(payload_.node);
    if (kind_ == Kind::Set) {
        const auto& items = ValueAccess::storage<SetStorage>(*this)->items;
        return ValueList(items.data(), items.size());
    }
    return ValueList();
}

bool Value::add(Value v) {
    if (!mutable_ || v.isNil()) return false;
    if (kind_ == Kind::Array) {
        // changeableArray() gets the address of v because it may turn it into a borrowed handle;
        // only then is v moved into the list.
        changeableArray(*this, &v)->items.push_back(std::move(v));
        return true;
    }
    if (kind_ == Kind::Set) {
        ValueAccess::storage<SetStorage>(*this)->add(std::move(v));
        return true;
    }
    return false;
}

bool Value::insert(size_t index, Value v) {
    if (kind_ != Kind::Array || !mutable_ || v.isNil()) return false;
    auto& items = changeableArray(*this, &v)->items;
    // An index equal to the size is allowed and appends, unlike in removeAt() and replaceAt(),
    // where it names no member.
    if (index > items.size()) return false;
    items.insert(items.begin() + static_cast<ptrdiff_t>(index), std::move(v));
    return true;
}

bool Value::removeAt(size_t index) {
    if (kind_ != Kind::Array || !mutable_) return false;
    auto& items = changeableArray(*this)->items;
    if (index >= items.size()) return false;
    items.erase(items.begin() + static_cast<ptrdiff_t>(index));
    return true;
}

bool Value::replaceAt(size_t index, Value v) {
    if (kind_ != Kind::Array || !mutable_ || v.isNil()) return false;
    auto& items = changeableArray(*this, &v)->items;
    if (index >= items.size()) return false;
    items[index] = std::move(v);
    return true;
}

bool Value::removeObject(const Value& v) {
    if (!mutable_) return false;
    if (kind_ == Kind::Array) {
        auto& items = changeableArray(*this)->items;
        // Each equal member goes, not just the first, and the others keep their order: removing 1
        // from (1, 2, 1.0) leaves (2).
        auto end = std::remove_if(items.begin(), items.end(), [&](const Value& x) { return x.isEqual(v); });
        bool removed = end != items.end();
        items.erase(end, items.end());
        return removed;
    }
    if (kind_ == Kind::Set) {
        auto* s = ValueAccess::storage<SetStorage>(*this);
        if (!s->contains(v)) return false;
        // The set's index stores positions in items, which would be wrong after a removal. The
        // members that stay are moved out and added again in their old order, which gives them new
        // positions.
        std::vector<Value> rest;
        for (auto& x : s->items)
            if (!x.isEqual(v)) rest.push_back(std::move(x));
        s->clear();
        for (auto& x : rest) s->add(std::move(x));
        return true;
    }
    return false;
}

// Empties the storage in place, so the other handles to it see it empty too. For a container in an
// arena it is the copy that is emptied; the arena's memory stays until its last handle goes. Kinds
// without a mutable form give false.
bool Value::removeAll() {
    if (!mutable_) return false;
    switch (kind_) {
        case Kind::Array: changeableArray(*this)->items.clear(); return true;
        case Kind::Dictionary: changeableDictionary(*this)->clear(); return true;
        case Kind::Set: ValueAccess::storage<SetStorage>(*this)->clear(); return true;
        case Kind::IndexSet: ValueAccess::storage<IndexSetStorage>(*this)->ranges.clear(); return true;
        case Kind::Data: ValueAccess::storage<DataStorage>(*this)->bytes.clear(); return true;
        case Kind::String: {
            auto* s = ValueAccess::storage<OwnedStringStorage>(*this);
            s->buffer.clear();
            s->sync();
            return true;
        }
        default: return false;
    }
}

// A set is asked directly, while an array is searched from the front with isEqual(). For other
// kinds, dictionaries included, the answer is false.
bool Value::containsObject(const Value& v) const {
    if (kind_ == Kind::Set) return ValueAccess::storage<SetStorage>(*this)->contains(v);
    return indexOfObject(v).has_value();
}

std::optional<size_t> Value::indexOfObject(const Value& v) const {
    if (kind_ != Kind::Array) return std::nullopt;
    ValueList items = arrayMembers(payload_.node);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].isEqual(v)) return i;
    return std::nullopt;
}

// --- dictionaries ------------------------------------------------------------------

Value Value::operator[](const Value& key) const {
    if (kind_ != Kind::Dictionary) return Value();
    const Value* found = ValueAccess::storage<DictionaryNode>(*this)->find(key);
    return found ? *found : Value();
}

bool Value::set(const Value& key, Value v) {
    if (kind_ != Kind::Dictionary || !mutable_ || key.isNil()) return false;
    // Setting nil removes the key, and the answer is true even if the key was not there. False is
    // kept for calls that can change nothing: the wrong kind, an immutable dictionary or a nil
    // key.
    if (v.isNil()) {
        changeableDictionary(*this)->erase(key);
        return true;
    }
    // Keys are copied, so that a later change of a mutable key cannot move it.
    Value k = key.isMutable() ? key.copy() : key;
    // changeableDictionary() may turn k and v into borrowed handles. As the object of the call it
    // is evaluated before the arguments of put() since C++17, so both are moved from only after
    // that.
    changeableDictionary(*this, &k, &v)->put(std::move(k), std::move(v));
    return true;
}

// True says that the dictionary can be changed, not that the key was in it.
bool Value::removeKey(const Value& key) {
    if (kind_ != Kind::Dictionary || !mutable_) return false;
    changeableDictionary(*this)->erase(key);
    return true;
}

// Walks entries() like allValues(), so the keys and values at the same position belong together as
// long as the dictionary is not changed in between.
std::vector<Value> Value::allKeys() const {
    std::vector<Value> keys;
    for (const auto& e : entries()) keys.push_back(e.first);
    return keys;
}

std::vector<Value> Value::allValues() const {
    std::vector<Value> values;
    for (const auto& e : entries()) values.push_back(e.second);
    return values;
}

ValueEntries Value::entries() const {
    // A view with the same limits as that of items(): a change of the dictionary may move the
    // entries.
    return kind_ == Kind::Dictionary ? ValueAccess::storage<DictionaryNode>(*this)->all() : ValueEntries();
}

// A number is given as its description, so 5 reads as "5". A missing key, null or a value of
// another kind gives the default.
std::string Value::stringForKey(const Value& key, std::string dflt) const {
    Value v = (*this)[key];
    if (v.isString()) return v.str();
    if (v.isNumber()) return v.description();
    return dflt;
}

int64_t Value::integerForKey(const Value& key, int64_t dflt) const {
    Value v = (*this)[key];
    // Text counts as present even when it holds no number: "abc" gives 0 and not the default.
    if (v.isString() || v.isNumber()) return v.integerValue();
    return dflt;
}

// Answering nil for another kind lets lookups be chained: dictionaryForKey(a).arrayForKey(b) ends
// in nil when either step finds nothing, because a lookup in nil gives nil.
Value Value::dictionaryForKey(const Value& key) const {
    Value v = (*this)[key];
    return v.isDictionary() ? v : Value();
}

Value Value::arrayForKey(const Value& key) const {
    Value v = (*this)[key];
    return v.isArray() ? v : Value();
}

// --- index sets ----------------------------------------------------------------------

bool Value::addIndex(uint64_t index) { return addIndexesInRange(index, 1); }

// A length of 0 adds nothing and still gives true; false means that the value is not a mutable
// index set.
bool Value::addIndexesInRange(uint64_t location, uint64_t length) {
    if (kind_ != Kind::IndexSet || !mutable_) return false;
    ValueAccess::storage<IndexSetStorage>(*this)->add(location, length);
    return true;
}

bool Value::removeIndex(uint64_t index) {
    if (kind_ != Kind::IndexSet || !mutable_) return false;
    ValueAccess::storage<IndexSetStorage>(*this)->remove(index);
    return true;
}

bool Value::containsIndex(uint64_t index) const {
    return kind_ == Kind::IndexSet && ValueAccess::storage<IndexSetStorage>(*this)->contains(index);
}

// Writes out each index in ascending order, so a single long range makes a long vector. count()
// and containsIndex() work on the ranges and avoid that.
std::vector<uint64_t> Value::indexes() const {
    std::vector<uint64_t> out;
    if (kind_ != Kind::IndexSet) return out;
    for (const auto& [start, end] : ValueAccess::storage<IndexSetStorage>(*this)->ranges)
        for (uint64_t i = start; i < end; ++i) out.push_back(i);
    return out;
}

// --- errors --------------------------------------------------------------------------

std::string Value::domain() const {
    return kind_ == Kind::Error ? ValueAccess::storage<ErrorStorage>(*this)->domain : std::string();
}

int64_t Value::code() const { return kind_ == Kind::Error ? ValueAccess::storage<ErrorStorage>(*this)->code : 0; }

Value Value::userInfo() const {
    return kind_ == Kind::Error ? ValueAccess::storage<ErrorStorage>(*this)->userInfo : Value();
}

// --- boxes and decimals --------------------------------------------------------------

std::string_view Value::objCType() const {
    // A view into the box's storage, not to be kept after the value has gone.
    return kind_ == Kind::Boxed ? std::string_view(ValueAccess::storage<BoxStorage>(*this)->typeCode)
                                : std::string_view();
}

const Bytes& Value::boxedBytes() const {
    return kind_ == Kind::Boxed ? ValueAccess::storage<BoxStorage>(*this)->bytes : emptyBytes();
}

// The parts as they were given to decimal(), not normalized: "150" with exponent -2 keeps its
// trailing zero here.
const Value::DecimalParts* Value::decimalParts() const {
    return kind_ == Kind::Decimal ? &ValueAccess::storage<DecimalStorage>(*this)->parts : nullptr;
}

// --- objects -------------------------------------------------------------------------

const std::shared_ptr<NSObject>& Value::obj() const {
    return kind_ == Kind::Object ? ValueAccess::storage<ObjectBox>(*this)->object : nullObject();
}

// --- equality ------------------------------------------------------------------------

static bool numbersEqual(const Value& a, const Value& b) {
    Kind ka = a.kind(), kb = b.kind();
    if (ka == Kind::Decimal || kb == Kind::Decimal) {
        // Exact: a real counts as its shortest text; NaN equals only a decimal NaN.
        std::optional<DecimalParts> da = decimalOf(a), db = decimalOf(b);
        // decimalOf() gives nothing for an infinite or NaN real, which therefore equals no
        // decimal.
        return da && db && sameDecimal(*da, *db);
    }
    if (isIntegral(ka) && isIntegral(kb)) {
        // The signs are compared first, because the Int -1 and the UInt 18446744073709551615 have
        // the same bits. Once they agree, two values that are not negative can both be read as
        // unsigned.
        bool aNeg = ka == Kind::Int && a.integerValue() < 0;
        bool bNeg = kb == Kind::Int && b.integerValue() < 0;
        if (aNeg != bNeg) return false;
        return aNeg ? a.integerValue() == b.integerValue() : a.unsignedValue() == b.unsignedValue();
    }
    // A real against a large integer: compare exactly where the double is integral.
    double da = a.doubleValue(), db = b.doubleValue();
    // Different doubles settle it, and NaN differs even from itself. Equal doubles prove nothing
    // yet when one side is an integer: 9007199254740993 rounds to 9007199254740992.0.
    if (da != db) return false;
    if (isIntegral(ka) != isIntegral(kb)) {
        const Value& integral = isIntegral(ka) ? a : b;
        double real = isIntegral(ka) ? db : da;
        // Out here the cast to int64_t below would be undefined, and only a UInt can match.
        // INT64_MAX rounds to 2^63 as a double, passes the test above and is turned down here, as
        // it is an Int.
        if (real >= 9223372036854775808.0 || real < -9223372036854775808.0)
            return integral.kind() == Kind::UInt && real < 18446744073709551616.0 &&
                   static_cast<uint64_t>(real) == integral.unsignedValue();
        if (integral.kind() == Kind::UInt && integral.unsignedValue() > uint64_t(INT64_MAX)) return false;
        return static_cast<int64_t>(real) == integral.integerValue();
    }
    return true;
}

bool Value::isEqual(const Value& other) const {
    // Numbers are compared before the kinds are, since 1, 1.0 and true are equal although their
    // kinds differ.
    if (isNumber() && other.isNumber()) return numbersEqual(*this, other);
    if (kind_ != other.kind_) return false;
    // The same node needs no look inside. hold_ is tested first because a value that holds no
    // node, such as a date, keeps something else in the payload.
    if (hold_ != Hold::None && other.hold_ != Hold::None && payload_.node == other.payload_.node) return true;
    switch (kind_) {
        case Kind::Nil:
        case Kind::Null: return true;
        case Kind::String: return str() == other.str();
        case Kind::Data: return bytes() == other.bytes();
        case Kind::Date: return payload_.d == other.payload_.d;
        case Kind::Array: {
            ValueList a = items();
            ValueList b = other.items();
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!a[i].isEqual(b[i])) return false;
            return true;
        }
        case Kind::Dictionary: {
            // Keys are unique, so with equal counts it is enough to find each entry of this
            // dictionary in the other one. The order of the entries does not matter.
            if (count() != other.count()) return false;
            const auto* od = ValueAccess::storage<DictionaryNode>(other);
            for (const auto& [k, v] : entries()) {
                const Value* found = od->find(k);
                if (!found || !found->isEqual(v)) return false;
            }
            return true;
        }
        case Kind::Set: {
            if (count() != other.count()) return false;
            const auto* os = ValueAccess::storage<SetStorage>(other);
            for (const auto& v : items())
                if (!os->contains(v)) return false;
            return true;
        }
        // Touching ranges are merged when they are added, so the same indexes give the same ranges
        // and the maps can be compared.
        case Kind::IndexSet:
            return ValueAccess::storage<IndexSetStorage>(*this)->ranges ==
                   ValueAccess::storage<IndexSetStorage>(other)->ranges;
        case Kind::URL: return absoluteString() == other.absoluteString();
        case Kind::Error: {
            const auto* a = ValueAccess::storage<ErrorStorage>(*this);
            const auto* b = ValueAccess::storage<ErrorStorage>(other);
            return a->domain == b->domain && a->code == b->code && a->userInfo.isEqual(b->userInfo);
        }
        case Kind::Object: return obj()->isEqual(other.obj().get());
        case Kind::Boxed: return objCType() == other.objCType() && boxedBytes() == other.boxedBytes();
        default: return false;
    }
}

size_t Value::hash() const {
    if (isNumber()) {
        // Equal numbers of different kinds must hash alike.
        if (kind_ == Kind::UInt && payload_.u > uint64_t(INT64_MAX)) return std::hash<uint64_t>()(payload_.u);
        // Bool, Int and a UInt within the signed range share one hash function here, as they may
        // be equal. hashReal() and decimalHash() follow the same split at INT64_MAX.
        if (isIntegral(kind_)) return std::hash<int64_t>()(integerValue());
        if (kind_ == Kind::Decimal) return decimalHash(*ValueAccess::storage<DecimalStorage>(*this));
        return hashReal(doubleValue());
    }
    switch (kind_) {
        case Kind::Nil: return 0;
        case Kind::Null: return 0x6e756c6c;
        case Kind::String: return std::hash<std::string_view>()(str());
        case Kind::Data: {
            const auto& b = bytes();
            return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        }
        case Kind::Date: return std::hash<double>()(payload_.d);
        case Kind::Array:
        case Kind::Dictionary:
        case Kind::Set:
        // Only the kind and the count go in, so no member is hashed and the order of entries
        // cannot matter. Containers of one kind and size collide and are told apart by isEqual().
        // The hash changes with the count, so a container must not grow or shrink while it is a
        // key or a set member.
        case Kind::IndexSet: return hashCombine(static_cast<size_t>(kind_), count());
        case Kind::URL: return std::hash<std::string>()(absoluteString());
        case Kind::Error: {
            const auto* e = ValueAccess::storage<ErrorStorage>(*this);
            // The userInfo is left out. Errors that differ only there collide, which a hash may
            // do, and isEqual() still compares it.
            return hashCombine(std::hash<std::string>()(e->domain), std::hash<int64_t>()(e->code));
        }
        case Kind::Object: return obj()->hash();
        case Kind::Boxed: {
            const Bytes& b = boxedBytes();
            return hashCombine(
                std::hash<std::string_view>()(objCType()),
                std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
        }
        default: return 0;
    }
}

// Asks for the same storage, not the same content: two equal strings made separately are not
// identical. Values that hold no node have no identity to compare, so equality stands in for it.
bool Value::isIdenticalTo(const Value& other) const {
    if (kind_ != other.kind_) return false;
    if (hold_ != Hold::None || other.hold_ != Hold::None) {
        // Value::object() makes a new box for each call, so the objects inside are compared and
        // not the boxes.
        if (kind_ == Kind::Object) return obj() == other.obj();
        return ValueAccess::node(*this) == ValueAccess::node(other);
    }
    return isEqual(other);
}

// --- copies --------------------------------------------------------------------------

static Value copyAs(const Value& v, bool toMutable) {
    // The container is new but its members are the same values, so a mutable member stays shared
    // with the original. Kinds without a mutable form come back as they are.
    switch (v.kind()) {
        case Kind::String: return toMutable ? Value::mutableString(v.str()) : Value::string(v.str());
        case Kind::Data: return Value::data(v.bytes(), toMutable);
        case Kind::Array: return makeArray(v.items(), toMutable);
        case Kind::Dictionary: {
            // Built from the base node type, because `v` may be a dictionary in an arena as well
            // as one with storage of its own.
            auto* d = new DictionaryStorage(*ValueAccess::storage<DictionaryNode>(v));
            return ValueAccess::adopt(Kind::Dictionary, d, toMutable);
        }
        case Kind::Set: {
            auto* s = new SetStorage(*ValueAccess::storage<SetStorage>(v));
            return ValueAccess::adopt(Kind::Set, s, toMutable);
        }
        case Kind::IndexSet: {
            auto* s = new IndexSetStorage(*ValueAccess::storage<IndexSetStorage>(v));
            return ValueAccess::adopt(Kind::IndexSet, s, toMutable);
        }
        default: return v;
    }
}

Value Value::copy() const {
    // An immutable value is its own copy.
    if (!mutable_) return *this;
    return copyAs(*this, false);
}

// Makes new storage even when the value is already mutable, so a change of the copy does not show
// in the original container.
Value Value::mutableCopy() const { return copyAs(*this, true); }

// Arrays, sets and dictionaries are rebuilt as mutable ones at each level. Other values are taken
// over as they are, text and data included, so a mutable string inside stays shared with the
// original. Keys are not made mutable either.
Value Value::deepMutableCopy() const {
    switch (kind_) {
        case Kind::Array: {
            std::vector<Value> items;
            for (const auto& item : this->items()) items.push_back(item.deepMutableCopy());
            return mutableArray(std::move(items));
        }
        case Kind::Set: {
            std::vector<Value> items;
            for (const auto& item : this->items()) items.push_back(item.deepMutableCopy());
            return mutableSet(std::move(items));
        }
        case Kind::Dictionary: {
            std::vector<std::pair<Value, Value>> entries;
            for (const auto& [k, v] : this->entries()) entries.emplace_back(k, v.deepMutableCopy());
            return dictionaryFromEntries(std::move(entries), true);
        }
        default: return *this;
    }
}
