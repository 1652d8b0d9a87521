/*
 * Reads numbers, fixed strings and runs of characters one after another from a sanitized UTF-8
 * text. The shared state is the cursor `pos_`, a byte offset, which callers see converted to
 * UTF-16 units. Scans work on a local copy of it, first pass over skippable characters and store
 * it back on success, so a failed scan leaves the cursor where it was. Output pointers may be
 * null, which consumes the input without returning it.
 */
#include "platform/foundation/NSScanner.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/NSString.h"

namespace {

// Length in bytes judged from the lead byte and cut at the end of the text, so advancing by it
// cannot overrun. `pos` must be inside the text.
size_t charLength(const std::string& s, size_t pos) {
    auto b = static_cast<unsigned char>(s[pos]);
    size_t len = b < 0x80 ? 1 : (b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4));
    return std::min(len, s.size() - pos);
}

char32_t charAt(const std::string& s, size_t pos) {
    auto cps = NSString::codePoints(std::string_view(s).substr(pos, charLength(s, pos)));
    return cps.empty() ? 0 : cps[0];
}

bool scannerIsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

NSScanner::NSScanner(std::string text) : text_(NSString::sanitized(text)) {}

// Moves the caller's copy of the position, not the cursor. Without a skip set nothing is passed
// over.
void NSScanner::skip(size_t& pos) const {
    if (!skip_) return;
    while (pos < text_.size() && skip_->characterIsMember(charAt(text_, pos))) pos += charLength(text_, pos);
}

// Trailing skippable characters count as the end, though the cursor stays before them.
bool NSScanner::isAtEnd() const {
    size_t p = pos_;
    skip(p);
    return p >= text_.size();
}

size_t NSScanner::scanLocation() const { return NSString::utf16Index(text_, pos_); }

void NSScanner::setScanLocation(size_t utf16Index) { pos_ = NSString::utf8Offset(text_, utf16Index); }

// Reads an optional sign and decimal digits with no gap between them. A number outside the limits
// still succeeds: all its digits are consumed and the nearer limit is returned.
bool NSScanner::scanSigned(int64_t min, int64_t max, int64_t* value) {
    size_t p = pos_;
    skip(p);
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    if (p >= text_.size() || !scannerIsDigit(text_[p])) return false;
    int64_t limit = negative ? min : max;
    int64_t v = 0;
    bool overflow = false;
    while (p < text_.size() && scannerIsDigit(text_[p])) {
        int d = text_[p++] - '0';
        if (!overflow) {
            // Tests before multiplying, so `v` itself cannot overflow. With the 32-bit maximum
            // 2147483647, v = 214748364 accepts a next digit 7 but not 8. Negative numbers are
            // built downwards, which lets the minimum, one further from zero, be reached.
            if (negative ? (v < (min + d) / 10) : (v > (max - d) / 10)) overflow = true;
            else v = v * 10 + (negative ? -d : d);
        }
    }
    if (value) *value = overflow ? limit : v;
    pos_ = p;
    return true;
}

bool NSScanner::scanInt(int32_t* value) {
    int64_t v = 0;
    if (!scanSigned(INT32_MIN, INT32_MAX, &v)) return false;
    // The value was already clamped to 32 bits, so the cast loses nothing.
    if (value) *value = static_cast<int32_t>(v);
    return true;
}

bool NSScanner::scanInteger(int64_t* value) { return scanSigned(INT64_MIN, INT64_MAX, value); }

bool NSScanner::scanLongLong(long long* value) {
    // A separate variable is needed because int64_t and long long may be different types, whose
    // pointers do not convert.
    int64_t v = 0;
    if (!scanSigned(INT64_MIN, INT64_MAX, &v)) return false;
    if (value) *value = v;
    return true;
}

bool NSScanner::scanHex(uint64_t max, uint64_t* value) {
    size_t p = pos_;
    skip(p);
    // The 0x prefix is skipped only if a hex digit follows. "0xg" therefore reads as 0 and leaves
    // the cursor on "x".
    if (p + 1 < text_.size() && text_[p] == '0' && (text_[p + 1] == 'x' || text_[p + 1] == 'X') &&
        p + 2 < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[p + 2])))
        p += 2;
    if (p >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[p]))) return false;
    uint64_t v = 0;
    bool overflow = false;
    while (p < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[p]))) {
        char c = text_[p++];
        unsigned d =
            scannerIsDigit(c) ? unsigned(c - '0') : unsigned(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        // Rearranged from v * 16 + d > max to avoid wrapping. For 32 bits, a ninth digit after
        // 0x10000000 sets `overflow`, and the result becomes `max`.
        if (v > (max - d) / 16) overflow = true;
        else v = v * 16 + d;
    }
    if (value) *value = overflow ? max : v;
    pos_ = p;
    return true;
}

bool NSScanner::scanHexInt(uint32_t* value) {
    uint64_t v = 0;
    if (!scanHex(UINT32_MAX, &v)) return false;
    if (value) *value = static_cast<uint32_t>(v);
    return true;
}

bool NSScanner::scanHexLongLong(unsigned long long* value) {
    uint64_t v = 0;
    if (!scanHex(UINT64_MAX, &v)) return false;
    if (value) *value = v;
    return true;
}

// Finds the extent of the number by hand and gives just that slice to strtod, which would
// otherwise also accept forms such as "inf", "nan" and hex.
bool NSScanner::scanDouble(double* value) {
    size_t p = pos_;
    skip(p);
    size_t start = p;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    size_t digits = 0;
    while (p < text_.size() && scannerIsDigit(text_[p])) ++p, ++digits;
    if (p < text_.size() && text_[p] == '.') {
        ++p;
        while (p < text_.size() && scannerIsDigit(text_[p])) ++p, ++digits;
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." and "-" do not.
    if (digits == 0) return false;
    if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
        // The exponent is tried with its own index and accepted only with at least one digit, so
        // "2em" gives 2 and leaves "em".
        size_t e = p + 1;
        if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
        if (e < text_.size() && scannerIsDigit(text_[e])) {
            while (e < text_.size() && scannerIsDigit(text_[e])) ++e;
            p = e;
        }
    }
    if (value) *value = std::strtod(text_.substr(start, p - start).c_str(), nullptr);
    pos_ = p;
    return true;
}

bool NSScanner::scanFloat(float* value) {
    double d = 0;
    if (!scanDouble(&d)) return false;
    if (value) *value = static_cast<float>(d);
    return true;
}

bool NSScanner::scanString(std::string_view s, std::string* into) {
    size_t p = pos_;
    skip(p);
    if (s.empty() || text_.size() - p < s.size()) return false;
    std::string_view here = std::string_view(text_).substr(p, s.size());
    bool same =
        caseSensitive_ ? here == s : NSString::caseInsensitiveCompare(here, s) == NSComparisonResult::OrderedSame;
    if (!same) return false;
    // Returns the text as it stands in the input, which may differ in case from `s`.
    if (into) *into = std::string(here);
    pos_ = p + s.size();
    return true;
}

// Reads up to `s`, leaving the cursor in front of it, or to the end if it does not occur or is
// empty.
bool NSScanner::scanUpToString(std::string_view s, std::string* into) {
    size_t p = pos_;
    skip(p);
    if (p >= text_.size()) return false;
    size_t hit = s.empty() ? std::string::npos : text_.find(s, p);
    if (!caseSensitive_ && !s.empty()) {
        std::string lower = NSString::lowercaseString(text_.substr(p));
        std::string needle = NSString::lowercaseString(s);
        // Lowercasing can change the number of bytes, which would shift offsets. The position
        // found in the lowercase copy is used only if the lengths agree; otherwise the exact-case
        // hit stands.
        size_t h = lower.size() == text_.size() - p ? lower.find(needle) : std::string::npos;
        hit = h == std::string::npos ? hit : p + h;
    }
    size_t end = hit == std::string::npos ? text_.size() : hit;
    // Nothing lies before `s`, so this counts as a failure; a caller can go on to scanString for
    // `s` itself.
    if (end == p) return false;
    if (into) *into = text_.substr(p, end - p);
    pos_ = end;
    return true;
}

// Takes the longest run of members, whole characters at a time. Skipping comes first, so leading
// members that are also in the skip set are not returned.
bool NSScanner::scanCharactersFromSet(const NSCharacterSet& set, std::string* into) {
    size_t p = pos_;
    skip(p);
    size_t start = p;
    while (p < text_.size() && set.characterIsMember(charAt(text_, p))) p += charLength(text_, p);
    if (p == start) return false;
    if (into) *into = text_.substr(start, p - start);
    pos_ = p;
    return true;
}

// Stopping at a member of the set is the same as reading a run of non-members. It gives false when
// a member comes first after skipping.
bool NSScanner::scanUpToCharactersFromSet(const NSCharacterSet& set, std::string* into) {
    return scanCharactersFromSet(set.invertedSet(), into);
}
