// Value: the one dynamic value type of the system, what the original code calls `id`.
//
// A Value is absent (nil), the null object, a number (Boolean, signed or
// unsigned 64-bit integer, float or double kept apart, or a decimal), a
// string, data, a date, an array, a dictionary, a set, an index set, a URL,
// an error, a boxed struct, or any runtime object (NSObject). Strings are
// UTF-8; their lengths and ranges in UTF-16 units are in
// platform/foundation/NSString.h.
//
// Non-object values travel boxed: NSValue for structs (a point, a size, a
// rectangle, a range, edge insets, an affine or 3-D transform: the struct's
// bytes with its type code, "{CGPoint=dd}"), NSDecimalNumber for decimals
// (its exact digits and its plain text). The number readings see through a
// decimal: it is a number (isNumber(), class NSDecimalNumber, a subclass of
// NSNumber), reads as double, integer and Boolean, prints as its plain text
// ("6.5") and equals any number of the same value. Each type's layer gives
// its boxing, named after the platform's operations in a namespace per
// category: NSValue_UIGeometry::valueWithCGPoint(p) / CGPointValue(v) (also
// CGSize, CGRect, CGAffineTransform, UIEdgeInsets) in
// platform/graphics/CGGeometry.h, NSValue_CATransform3D in
// platform/graphics/CATransform3D.h, NSValue_Range::valueWithRange(r) /
// rangeValue(v) in platform/foundation/NSString.h, and
// NSDecimalNumber::toValue() / fromValue(v) in
// platform/foundation/NSDecimalNumber.h. A property of one of these struct
// types records the struct's encoding as its type code and is read and
// written by key as a box.
//
// Containers, data and objects are reference types: copying a Value shares the
// underlying storage, exactly like passing an object pointer. A container is
// either immutable or mutable (the "NSMutableArray" forms); mutating calls on an
// immutable container are refused (they return false and change nothing).
// `copy()` gives an immutable shallow copy, `mutableCopy()` a mutable one.
// An immutable tree read in one go (the JSON reader's) is stored in one block:
// a Value taken out of it keeps the whole block alive until its last handle
// goes; copy a small piece (`mutableCopy()`) to keep it alone for long.
//
// Reading a value of the wrong kind never is undefined behaviour: accessors
// return the documented default (nil, 0, empty).
//
// Texts, members and entries are read through views (ValueText, ValueList,
// ValueEntries) that are used like a const std::string / std::vector and
// convert to one where a copy is wanted; a view stays valid while its Value
// lives and is not changed.
//
// Thread safety: a Value may be read from several threads at once; mutable
// containers must not be mutated while another thread reads them (as on the
// original platform).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

class NSObject;
struct ClassInfo;
using Class = const ClassInfo*;

class Value;
struct ArrayStorage;
struct DictionaryStorage;
struct SetStorage;
struct IndexSetStorage;
struct DataStorage;
struct URLStorage;
struct ErrorStorage;
struct ValueNode;

using Bytes = std::vector<uint8_t>;

// The text of a string Value: a read-only view that stands in for a
// `const std::string&`. It compares, searches and streams like a string view,
// converts to std::string wherever one is needed, and `c_str()` is always
// NUL-terminated. It stays valid while the Value (or its tree) lives and the
// string is not changed.
class ValueText : public std::string_view {
public:
    constexpr ValueText() noexcept : std::string_view("", 0) {}
    // `text` must be NUL-terminated (a literal, for a fallback).
    constexpr ValueText(const char* text) noexcept : std::string_view(text) {}
    // The `length` bytes at `text` must be followed by a NUL.
    constexpr ValueText(const char* text, size_t length) noexcept : std::string_view(text, length) {}

    const char* c_str() const noexcept { return data(); }
    size_t capacity() const noexcept { return size(); }
    std::string str() const { return std::string(data(), size()); }
    operator std::string() const { return str(); }
    // Slices are owned strings, as with std::string.
    std::string substr(size_t pos = 0, size_t count = npos) const {
        return std::string(std::string_view::substr(pos, count));
    }

    friend std::string operator+(const ValueText& a, const ValueText& b) { return join(a, b); }
    friend std::string operator+(const ValueText& a, std::string_view b) { return join(a, b); }
    friend std::string operator+(std::string_view a, const ValueText& b) { return join(a, b); }
    friend std::string operator+(const ValueText& a, char b) { return join(a, std::string_view(&b, 1)); }
    friend std::string operator+(char a, const ValueText& b) { return join(std::string_view(&a, 1), b); }
    friend std::string operator+(const ValueText& a, const char* b) { return join(a, b); }
    friend std::string operator+(const char* a, const ValueText& b) { return join(a, b); }
    friend std::string operator+(std::string&& a, const ValueText& b) { return std::move(a.append(b)); }

private:
    static std::string join(std::string_view a, std::string_view b) {
        std::string out;
        out.reserve(a.size() + b.size());
        out.append(a);
        out.append(b);
        return out;
    }
};

// Shown as a quoted text by the test framework.
void PrintTo(const ValueText& text, std::ostream* os);

// A read-only run of contiguous elements (an array's items, a dictionary's
// entries), used like a const std::vector: range-for, size(), empty(),
// operator[], front()/back(), begin()/end(), and converted to a std::vector
// where a copy is wanted. Valid while the container lives and is not changed.
template <class T>
class ValueSpan {
public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const T&;
    using const_reference = const T&;
    using pointer = const T*;
    using const_pointer = const T*;
    using iterator = const T*;
    using const_iterator = const T*;

    constexpr ValueSpan() noexcept = default;
    constexpr ValueSpan(const T* data, size_t size) noexcept : data_(data), size_(size) {}

    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    const T* cbegin() const noexcept { return data_; }
    const T* cend() const noexcept { return data_ + size_; }
    const T* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const T& operator[](size_t i) const noexcept { return data_[i]; }
    const T& front() const noexcept { return data_[0]; }
    const T& back() const noexcept { return data_[size_ - 1]; }
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

private:
    const T* data_ = nullptr;
    size_t size_ = 0;
};

using ValueList = ValueSpan<Value>;
using ValueEntries = ValueSpan<std::pair<Value, Value>>;

class Value {
public:
    enum class Kind : uint8_t {
        Nil,
        Null,
        Bool,
        Int,    // signed 64-bit (also every smaller integer type)
        UInt,   // unsigned 64-bit
        Float,  // single precision, formatted as such
        Double,
        String,
        Data,
        Date,  // seconds since 1970 as double
        Array,
        Dictionary,
        Set,
        IndexSet,
        URL,
        Error,
        Object,   // any runtime object
        Boxed,    // a struct's bytes and type code (NSValue)
        Decimal,  // a decimal number (NSDecimalNumber), a number
    };

    // The exact value of a decimal: digits (no leading zeros; "0" for zero)
    // times ten to the exponent, or not a number.
    struct DecimalParts {
        bool isNaN = false;
        bool negative = false;
        std::string digits = "0";
        int32_t exponent = 0;
    };

    // --- construction -------------------------------------------------------
    Value() {}                     // nil
    Value(std::nullptr_t) {}       // nil
    static Value null();           // the null object (NSNull)
    static Value boolean(bool b);  // @YES / @NO
    static Value integer(int64_t i);
    static Value unsignedInteger(uint64_t u);
    static Value real(double d);
    static Value realFloat(float f);
    static Value date(double secondsSince1970);
    static Value data(Bytes bytes, bool isMutable = false);
    static Value data(const void* bytes, size_t length);
    static Value string(std::string utf8);
    static Value mutableString(std::string utf8);  // NSMutableString
    static Value url(const std::string& text);     // nil when the text is not a URL
    static Value fileURL(const std::string& path);
    static Value error(std::string domain, int64_t code, Value userInfo = {});
    static Value object(std::shared_ptr<NSObject> obj);  // nil for a null pointer
    static Value array(std::vector<Value> items = {});
    static Value mutableArray(std::vector<Value> items = {});
    static Value dictionary(std::initializer_list<std::pair<Value, Value>> entries = {});
    static Value mutableDictionary(std::initializer_list<std::pair<Value, Value>> entries = {});
    // From built entries (later duplicates replace earlier values in place;
    // nil keys and values are skipped).
    static Value dictionaryFromEntries(std::vector<std::pair<Value, Value>> entries, bool isMutable = false);
    static Value set(std::vector<Value> items = {});
    static Value mutableSet(std::vector<Value> items = {});
    static Value indexSet();
    static Value mutableIndexSet();
    // NSValue: `size` bytes of a plain struct under its type code.
    static Value boxed(std::string_view typeCode, const void* bytes, size_t size);
    template <class T>
    static Value box(std::string_view typeCode, const T& x) {
        static_assert(std::is_trivially_copyable_v<T>, "only plain structs travel boxed");
        return boxed(typeCode, &x, sizeof x);
    }
    // NSDecimalNumber: `text` is its plain form ("6.5", "NaN"), as
    // NSDecimalNumber::stringValue() gives it.
    static Value decimal(DecimalParts parts, std::string text);

    // Implicit conversions for the common literal cases. Integral types become
    // Int (or UInt for unsigned 64-bit), bool becomes Bool, text becomes String.
    Value(bool b) : Value(boolean(b)) {}
    Value(int i) : Value(integer(i)) {}
    Value(long i) : Value(integer(i)) {}
    Value(long long i) : Value(integer(i)) {}
    Value(unsigned int u) : Value(integer(u)) {}
    Value(unsigned long u) : Value(unsignedInteger(u)) {}
    Value(unsigned long long u) : Value(unsignedInteger(u)) {}
    Value(double d) : Value(real(d)) {}
    Value(float f) : Value(realFloat(f)) {}
    Value(const char* s);  // nil for a null pointer
    Value(std::string s) : Value(string(std::move(s))) {}
    Value(std::string_view s) : Value(string(std::string(s))) {}
    template <class T, class = std::enable_if_t<std::is_base_of_v<NSObject, T>>>
    Value(std::shared_ptr<T> obj) : Value(object(std::static_pointer_cast<NSObject>(std::move(obj)))) {}
    Value(const void*) = delete;  // no accidental pointer-to-bool conversions

    // --- kind tests ---------------------------------------------------------
    Kind kind() const { return kind_; }
    bool isNil() const { return kind_ == Kind::Nil; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isNilOrNull() const { return isNil() || isNull(); }
    explicit operator bool() const { return !isNil(); }  // "is present"
    bool isNumber() const;                               // Bool, Int, UInt, Float, Double, Decimal
    bool isString() const { return kind_ == Kind::String; }
    bool isData() const { return kind_ == Kind::Data; }
    bool isDate() const { return kind_ == Kind::Date; }
    bool isArray() const { return kind_ == Kind::Array; }
    bool isDictionary() const { return kind_ == Kind::Dictionary; }
    bool isSet() const { return kind_ == Kind::Set; }
    bool isIndexSet() const { return kind_ == Kind::IndexSet; }
    bool isURL() const { return kind_ == Kind::URL; }
    bool isError() const { return kind_ == Kind::Error; }
    bool isObject() const { return kind_ == Kind::Object; }
    bool isBoxed() const { return kind_ == Kind::Boxed; }
    bool isDecimal() const { return kind_ == Kind::Decimal; }
    bool isMutable() const;  // mutable container, data or string

    // The runtime class of the value: NSNull, NSNumber (__NSCFBoolean for
    // Booleans is a subclass of NSNumber), NSString / NSMutableString, NSData /
    // NSMutableData, NSDate, NSArray / NSMutableArray, NSDictionary /
    // NSMutableDictionary, NSSet / NSMutableSet, NSIndexSet, NSURL, NSError,
    // NSValue (boxes), NSDecimalNumber (a subclass of NSNumber), or the
    // object's own class. nullptr for nil.
    Class classOf() const;
    bool isKindOfClass(Class cls) const;
    bool isKindOfClass(std::string_view className) const;
    bool isMemberOfClass(Class cls) const;

    // --- scalar readings ----------------------------------------------------
    // Numbers convert between themselves; strings are read the platform's way:
    // integer: leading integer after optional blanks and sign ("12a" -> 12,
    // non-numeric -> 0); double/float: leading real, stops at a second ".";
    // bool: after blanks, sign and zeros, a leading Y, y, T, t or digit 1-9.
    // Decimals: integers truncated toward zero (held at the type's limits),
    // NaN reads as 0 and false. Everything else gives 0 / false.
    int64_t integerValue() const;
    int32_t intValue() const;
    uint64_t unsignedValue() const;
    double doubleValue() const;
    float floatValue() const;
    bool boolValue() const;

    // --- text ---------------------------------------------------------------
    // The string's UTF-8 text, or "" when this is not a string.
    const ValueText& str() const;
    // Pointer to the string's text or nullptr when not a string (for "is absent" checks).
    const ValueText* stringOrNull() const;
    // The "%@" form: a string unchanged, a number its decimal text, nil
    // "(null)", the null object "<null>", containers in description form.
    // Containers: "(\n    1,\n    2\n)", "{\n    key = value;\n}" (text keys
    // in ascending order), "{(\n    a\n)}" for sets, 4 spaces per level;
    // keys and elements (texts, numbers, the null object) quoted unless made
    // only of ASCII letters and digits (non-ASCII as \Uxxxx), so "1.5" and
    // "<null>" appear quoted there. Data "<0a0b0c0d 0e>", dates
    // "yyyy-MM-dd HH:mm:ss +0000", errors "Error Domain=d Code=n \"...\"",
    // decimals their plain text, boxes as the platform prints them:
    // "NSPoint: {3, 4}", "NSSize: {3, 4}", "NSRect: {{1, 2}, {3, 4}}",
    // "NSRange: {1, 2}", "UIEdgeInsets: {1, 2, 3, 4}",
    // "CGAffineTransform: {{a, b, c, d}, {tx, ty}}", "CATransform3D: {{m11,
    // m12, m13, m14}, ..., {m41, m42, m43, m44}}" (reals with up to 17
    // significant digits), other struct types as their bytes "<0a0b0c0d>".
    std::string description() const;
    // A text as it appears inside a container description.
    static std::string quotedDescription(std::string_view text);
    // Mutable strings only; false (and no change) otherwise.
    bool appendString(std::string_view text);
    bool setString(std::string text);

    // --- data ---------------------------------------------------------------
    const Bytes& bytes() const;  // empty when not data
    Bytes* mutableBytes();       // nullptr unless mutable data

    // --- date ---------------------------------------------------------------
    double timeIntervalSince1970() const;  // 0 unless a date

    // --- arrays -------------------------------------------------------------
    size_t count() const;                  // elements of an array, entries of a dictionary, members of a set
    Value operator[](size_t index) const;  // nil when out of range or not an array
    // Any integer index (so that a[0] is not taken for a null key); negative gives nil.
    template <class I, class = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
    Value operator[](I index) const {
        if constexpr (std::is_signed_v<I>)
            if (index < 0) return Value();
        return (*this)[static_cast<size_t>(index)];
    }
    Value objectAtIndex(size_t index) const { return (*this)[index]; }
    Value firstObject() const;
    Value lastObject() const;
    ValueList items() const;  // array or set members; empty otherwise
    bool add(Value v);        // mutable array / set; nil is refused
    bool insert(size_t index, Value v);
    bool removeAt(size_t index);
    bool replaceAt(size_t index, Value v);
    bool removeAll();                           // any mutable container, data or string
    bool removeObject(const Value& v);          // mutable array (every equal element) or set
    bool containsObject(const Value& v) const;  // array or set, by isEqual
    std::optional<size_t> indexOfObject(const Value& v) const;

    // --- dictionaries -------------------------------------------------------
    // Keys are strings or numbers (any value is accepted and compared by
    // isEqual). Entries keep their insertion order.
    Value operator[](const Value& key) const;  // nil when missing or not a dictionary
    Value operator[](const char* key) const { return (*this)[Value(key)]; }
    Value objectForKey(const Value& key) const { return (*this)[key]; }
    bool set(const Value& key, Value v);  // mutable dictionary; a nil value removes the key
    bool removeKey(const Value& key);
    std::vector<Value> allKeys() const;
    std::vector<Value> allValues() const;
    ValueEntries entries() const;  // dictionary; empty otherwise
    // Typed readings with defaults, for reading replies safely.
    std::string stringForKey(const Value& key, std::string dflt = "") const;
    int64_t integerForKey(const Value& key, int64_t dflt = 0) const;
    Value dictionaryForKey(const Value& key) const;  // nil unless a dictionary
    Value arrayForKey(const Value& key) const;       // nil unless an array

    // --- index sets ---------------------------------------------------------
    bool addIndex(uint64_t index);
    bool addIndexesInRange(uint64_t location, uint64_t length);
    bool removeIndex(uint64_t index);
    bool containsIndex(uint64_t index) const;
    std::vector<uint64_t> indexes() const;

    // --- URLs ---------------------------------------------------------------
    const URLStorage* urlStorage() const;  // parsed parts, see platform/runtime/NSURL.h
    std::string absoluteString() const;    // "" unless a URL

    // --- boxes --------------------------------------------------------------
    std::string_view objCType() const;  // the box's type code; "" unless a box
    const Bytes& boxedBytes() const;    // the box's bytes; empty unless a box
    // The boxed struct when this boxes `typeCode`; nullopt otherwise.
    template <class T>
    std::optional<T> unbox(std::string_view typeCode) const {
        static_assert(std::is_trivially_copyable_v<T>, "only plain structs travel boxed");
        const Bytes& b = boxedBytes();
        if (!isBoxed() || objCType() != typeCode || b.size() != sizeof(T)) return std::nullopt;
        T x;
        std::memcpy(&x, b.data(), sizeof x);
        return x;
    }

    // --- decimals -----------------------------------------------------------
    const DecimalParts* decimalParts() const;  // nullptr unless a decimal

    // --- errors -------------------------------------------------------------
    std::string domain() const;
    int64_t code() const;
    Value userInfo() const;  // dictionary or nil

    // --- objects ------------------------------------------------------------
    const std::shared_ptr<NSObject>& obj() const;  // null unless an object
    template <class T>
    std::shared_ptr<T> as() const {
        return std::dynamic_pointer_cast<T>(obj());
    }

    // --- identity and equality ----------------------------------------------
    // isEqual: numbers compare by value across kinds (1 == 1.0 == YES; a
    // decimal equals a double whose shortest text has the same value),
    // strings by their text, containers element by element, boxes by type
    // code and bytes, objects by NSObject::isEqual (identity by default).
    bool isEqual(const Value& other) const;
    bool operator==(const Value& other) const { return isEqual(other); }
    size_t hash() const;
    // Same underlying object (pointer identity for reference kinds).
    bool isIdenticalTo(const Value& other) const;

    // --- copies -------------------------------------------------------------
    Value copy() const;             // immutable shallow copy (shares elements)
    Value mutableCopy() const;      // mutable shallow copy
    Value deepMutableCopy() const;  // containers mutable all the way down

    // Handles: copying shares the storage (counted), moving hands it over.
    Value(const Value& other) noexcept;
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    ~Value() {
        if (hold_ == Hold::Owned) releaseNode(payload_.node);
    }

private:
    // How this handle holds a reference kind's storage node (ValueStorage.h).
    // Borrowed: a member of a tree built in one block, which counts the
    // handles from outside for the whole tree; see ValueArena.
    enum class Hold : uint8_t { None, Owned, Borrowed };

    static void retainNode(ValueNode* node) noexcept;
    static void releaseNode(ValueNode* node) noexcept;

    Kind kind_ = Kind::Nil;
    bool mutable_ = false;
    Hold hold_ = Hold::None;
    uint8_t spare_ = 0;  // completes the header to one word, so that it is set and copied at once
    union {
        uint64_t u;  // first, so that {} clears all of it
        bool b;
        int64_t i;
        float f;
        double d;
        ValueNode* node;  // reference kinds (string, data, containers, URL, error, object)
    } payload_{};

    friend struct ValueAccess;
};

inline Value::Value(const Value& other) noexcept
    : kind_(other.kind_), mutable_(other.mutable_), spare_(other.spare_), payload_(other.payload_) {
    // A copy always counts, also of a tree member: it may outlive the tree's root.
    if (other.hold_ != Hold::None) {
        hold_ = Hold::Owned;
        retainNode(payload_.node);
    }
}

inline Value::Value(Value&& other) noexcept
    : kind_(other.kind_), mutable_(other.mutable_), hold_(other.hold_), spare_(other.spare_), payload_(other.payload_) {
    other.kind_ = Kind::Nil;
    other.hold_ = Hold::None;
}

inline Value& Value::operator=(const Value& other) noexcept {
    Value copy(other);
    return *this = std::move(copy);
}

inline Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        if (hold_ == Hold::Owned) releaseNode(payload_.node);
        kind_ = other.kind_;
        mutable_ = other.mutable_;
        hold_ = other.hold_;
        spare_ = other.spare_;
        payload_ = other.payload_;
        other.kind_ = Kind::Nil;
        other.hold_ = Hold::None;
    }
    return *this;
}

// Scalars are built inline: readers make millions of them.
inline Value Value::null() {
    Value v;
    v.kind_ = Kind::Null;
    return v;
}

inline Value Value::boolean(bool b) {
    Value v;
    v.kind_ = Kind::Bool;
    v.payload_.b = b;
    return v;
}

inline Value Value::integer(int64_t i) {
    Value v;
    v.kind_ = Kind::Int;
    v.payload_.i = i;
    return v;
}

inline Value Value::unsignedInteger(uint64_t u) {
    Value v;
    v.kind_ = Kind::UInt;
    v.payload_.u = u;
    return v;
}

inline Value Value::real(double d) {
    Value v;
    v.kind_ = Kind::Double;
    v.payload_.d = d;
    return v;
}

inline Value Value::realFloat(float f) {
    Value v;
    v.kind_ = Kind::Float;
    v.payload_.f = f;
    return v;
}

inline Value Value::date(double secondsSince1970) {
    Value v;
    v.kind_ = Kind::Date;
    v.payload_.d = secondsSince1970;
    return v;
}

struct ValueHash {
    size_t operator()(const Value& v) const { return v.hash(); }
};
struct ValueEqual {
    bool operator()(const Value& a, const Value& b) const { return a.isEqual(b); }
};

// Shorthand for building literals: D({{"a", 1}, {"b", "x"}}) is a dictionary,
// A({1, 2, 3}) an array.
inline Value D(std::initializer_list<std::pair<Value, Value>> entries) { return Value::dictionary(entries); }
inline Value A(std::initializer_list<Value> items) { return Value::array(std::vector<Value>(items)); }

namespace rt {

// How a C++ type converts to and from Value, for properties and operations
// (ObjectBinding.h has the traits of the common types). Declared here so that
// every layer can give the traits of its own value types beside them.
template <class T, class = void>
struct ValueTraits;

// The traits of a plain struct that travels boxed as NSValue under TypeCode:
// a property of that type records the code and is read and written by key
// as a box. For example (platform/graphics/CGGeometry.h):
//
//     inline constexpr char kCGPointTypeCode[] = "{CGPoint=dd}";
//     template <> struct rt::ValueTraits<CGPoint> : rt::BoxedValueTraits<CGPoint, kCGPointTypeCode> {};
template <class T, const char* TypeCode>
struct BoxedValueTraits {
    static std::string typeCode() { return TypeCode; }
    static const char* flag() { return ""; }
    static Value toValue(const T& x) { return Value::box(TypeCode, x); }
    static bool fromValue(const Value& v, T& out) {
        std::optional<T> x = v.unbox<T>(TypeCode);
        if (!x) return false;
        out = *x;
        return true;
    }
};

}  // namespace rt
