// NSString: text helpers over UTF-8 storage with the platform's UTF-16 view.
//
// Every text in the system is a std::string holding UTF-8. Lengths, indexes
// and ranges here count UTF-16 code units, as the original code does, so an
// emoji outside the basic plane counts 2. Ranges that split a surrogate pair
// never produce invalid UTF-8: the lone half becomes U+FFFD. Invalid UTF-8 in
// an input is read as U+FFFD per bad byte.
//
// Stateless free functions: safe from any thread. Out-of-range indexes and
// ranges are clamped (or give NSNotFound / an empty text), never UB.
#pragma once

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Value.h"

class NSCharacterSet;

// A UTF-16 range: location and length in code units.
struct NSRange {
    size_t location = 0;
    size_t length = 0;
    size_t max() const { return location + length; }
    bool operator==(const NSRange&) const = default;
};
inline constexpr size_t NSNotFound = static_cast<size_t>(std::numeric_limits<int64_t>::max());
inline NSRange NSMakeRange(size_t location, size_t length) { return {location, length}; }

// A range as a Value travels boxed (NSValue, "NSRange: {1, 2}"); the
// platform's operations for it.
inline constexpr char kNSRangeTypeCode[] = "{_NSRange=QQ}";
static_assert(sizeof(NSRange) == 16, "two 64-bit unsigned integers, as the type code says");
namespace NSValue_Range {
inline Value valueWithRange(NSRange r) { return Value::box(kNSRangeTypeCode, r); }
// {0, 0} when the value boxes something else.
inline NSRange rangeValue(const Value& v) { return v.unbox<NSRange>(kNSRangeTypeCode).value_or(NSRange{}); }
}  // namespace NSValue_Range

namespace rt {
template <>
struct ValueTraits<NSRange> : BoxedValueTraits<NSRange, kNSRangeTypeCode> {};
}  // namespace rt

enum class NSComparisonResult : int { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

// Option bits of rangeOfString / compare (the platform's values).
enum NSStringCompareOptions : unsigned {
    NSCaseInsensitiveSearch = 1,
    NSLiteralSearch = 2,
    NSBackwardsSearch = 4,
    NSAnchoredSearch = 8,
    NSNumericSearch = 64,
};

namespace NSString {

// --- encodings --------------------------------------------------------------
std::u16string utf16(std::string_view utf8);
std::string utf8(std::u16string_view utf16);  // lone surrogates -> U+FFFD
std::u32string codePoints(std::string_view utf8);
std::string fromCodePoint(char32_t c);
// Appends one code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void appendCodePoint(std::string& out, char32_t c);
// The C library's UTF-8 locale for its wide-character class tests (nullptr when missing).
locale_t utf8Locale();
// Valid UTF-8 copy of arbitrary bytes (bad bytes -> U+FFFD).
std::string sanitized(std::string_view bytes);
bool isValidUTF8(std::string_view bytes);

// --- UTF-16 view --------------------------------------------------------------
size_t length(std::string_view text);
// The code unit at index; 0 when out of range.
char16_t characterAtIndex(std::string_view text, size_t index);
// Clamped to the text: a range past the end gives what exists.
std::string substringWithRange(std::string_view text, NSRange range);
std::string substringFromIndex(std::string_view text, size_t index);
std::string substringToIndex(std::string_view text, size_t index);
std::string stringByReplacingCharactersInRange(std::string_view text, NSRange range, std::string_view replacement);
// Byte offset in the UTF-8 text where UTF-16 index `index` starts (clamped).
size_t utf8Offset(std::string_view text, size_t index);
// UTF-16 index of a UTF-8 byte offset (clamped).
size_t utf16Index(std::string_view text, size_t byteOffset);

// The user-perceived character around `index`: surrogate pairs, base plus
// combining marks, variation selectors, skin-tone modifiers, ZWJ emoji
// sequences, flag pairs, keycaps and tag sequences stay whole. {NSNotFound,0}
// when index is past the end.
NSRange rangeOfComposedCharacterSequenceAtIndex(std::string_view text, size_t index);
// The range widened on both ends to whole composed sequences.
NSRange rangeOfComposedCharacterSequencesForRange(std::string_view text, NSRange range);

// --- search -----------------------------------------------------------------
// {NSNotFound, 0} when absent or when `search` is empty.
NSRange rangeOfString(std::string_view text, std::string_view search, unsigned options = 0);
NSRange rangeOfString(std::string_view text, std::string_view search, unsigned options, NSRange searchRange);
bool containsString(std::string_view text, std::string_view search);
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);
std::string stringByReplacingOccurrencesOfString(std::string_view text, std::string_view target,
                                                 std::string_view replacement, unsigned options = 0);
std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view separator);
std::vector<std::string> componentsSeparatedByCharactersInSet(std::string_view text, const NSCharacterSet& set);
std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator);

// --- case and comparison ----------------------------------------------------
// Full Unicode simple case mapping of the common scripts (Latin, Greek,
// Cyrillic, ...); characters without a mapping stay.
std::string uppercaseString(std::string_view text);
std::string lowercaseString(std::string_view text);
std::string capitalizedString(std::string_view text);
// Case mapping unit by unit: the UTF-16 length never changes.
char16_t uppercaseUnit(char16_t unit);
char16_t lowercaseUnit(char16_t unit);
// NSCaseInsensitiveSearch and NSNumericSearch (runs of digits compare as
// numbers, "a2" < "a10"); otherwise UTF-16 code unit order.
NSComparisonResult compare(std::string_view a, std::string_view b, unsigned options = 0);
NSComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b);
bool isEqualToString(std::string_view a, std::string_view b);

// --- trimming -----------------------------------------------------------------
std::string stringByTrimmingCharactersInSet(std::string_view text, const NSCharacterSet& set);

// --- number readings (the same rules as Value's readings) ---------------------
int32_t intValue(std::string_view text);
int64_t integerValue(std::string_view text);
int64_t longLongValue(std::string_view text);
double doubleValue(std::string_view text);
float floatValue(std::string_view text);
bool boolValue(std::string_view text);

}  // namespace NSString
