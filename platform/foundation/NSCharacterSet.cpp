/*
 * Represents a set as a predicate over code points instead of a stored list. Each change captures
 * the current predicate in a new lambda and passes it to setPredicate, which replaces member_ and
 * refills the ASCII bitmap; lookups below 128 read the bitmap, the rest call the predicate. Copies
 * share the predicate through a shared_ptr, but since it is const and replaced rather than edited,
 * changing one copy leaves the others alone. Every change adds a layer to the call chain for
 * non-ASCII lookups, and later changes are asked first, so their order matters.
 */
#include "platform/foundation/NSCharacterSet.h"

#include <locale.h>
#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/foundation/NSString.h"

namespace {

bool isAsciiAlnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Line breaks are left out on purpose: the whitespace-and-newline set combines this test with
// isNewline.
bool isSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}
bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isDecimalDigit(char32_t c) {
    // Each entry is the zero of a run of ten consecutive digits, so one comparison covers a
    // script: 0x663 lies in 0x660 to 0x669 and counts as a digit.
    static const char32_t zeros[] = {0x30,  0x660, 0x6F0, 0x7C0, 0x966, 0x9E6,  0xA66,  0xAE6,  0xB66,  0xBE6,  0xC66,
                                     0xCE6, 0xD66, 0xE50, 0xED0, 0xF20, 0x1040, 0x17E0, 0x1810, 0xFF10, 0x1D7CE};
    for (char32_t z : zeros)
        if (c >= z && c <= z + 9) return true;
    return false;
}
// Asked beside iswalnum_l in the alphanumeric set, so these ranges are members whatever the
// locale's tables say.
bool isMark(char32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) || (c >= 0x591 && c <= 0x5C7) ||
           (c >= 0x610 && c <= 0x61A) || (c >= 0x64B && c <= 0x65F) || (c >= 0x900 && c <= 0x903) ||
           (c >= 0x93A && c <= 0x94F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}
bool isLetter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // ASCII was answered above without a locale. If none is available, no character from 0x80 up
    // counts as a letter.
    locale_t l = NSString::utf8Locale();
    // The digit test keeps characters such as 0x663 out even where the C library classes them as
    // alphabetic.
    return l && iswalpha_l(static_cast<wint_t>(c), l) && !isDecimalDigit(c);
}

}  // namespace

// Even the empty set gets a real predicate, because lookups and the combining methods dereference
// member_ without a null check.
NSCharacterSet::NSCharacterSet() : NSCharacterSet([](char32_t) { return false; }) {}

NSCharacterSet::NSCharacterSet(Predicate p) { setPredicate(std::move(p)); }

void NSCharacterSet::setPredicate(Predicate p) {
    member_ = std::make_shared<const Predicate>(std::move(p));
    // The bitmap is filled here, so a predicate must give the same answer each time it is asked;
    // replacing member_ without this loop would leave stale ASCII answers.
    for (char32_t c = 0; c < 128; ++c) ascii_[c] = (*member_)(c);
}

bool NSCharacterSet::characterIsMember(char32_t c) const {
    if (c < 128) return ascii_[c];
    return (*member_)(c);
}

NSCharacterSet NSCharacterSet::invertedSet() const {
    NSCharacterSet s = *this;
    s.invert();
    return s;
}

void NSCharacterSet::invert() {
    // The old predicate is captured by value. A lambda reading member_ through this would find
    // itself there after the change and recurse without end.
    auto prev = member_;
    setPredicate([prev](char32_t c) { return !(*prev)(c); });
}

void NSCharacterSet::addCharactersInString(std::string_view utf8) {
    auto prev = member_;
    std::u32string add = NSString::codePoints(utf8);
    // binary_search needs sorted input; duplicates in the string do no harm.
    std::sort(add.begin(), add.end());
    setPredicate([prev, add](char32_t c) { return std::binary_search(add.begin(), add.end(), c) || (*prev)(c); });
}

void NSCharacterSet::removeCharactersInString(std::string_view utf8) {
    auto prev = member_;
    std::u32string rm = NSString::codePoints(utf8);
    std::sort(rm.begin(), rm.end());
    // Removal filters what was there before, so a character added again later is a member again.
    setPredicate([prev, rm](char32_t c) { return !std::binary_search(rm.begin(), rm.end(), c) && (*prev)(c); });
}

void NSCharacterSet::addCharactersInRange(char32_t first, size_t length) {
    auto prev = member_;
    // Comparing the distance avoids computing first + length, which could overflow. With first 'a'
    // and length 3, 'c' is at distance 2 and inside, 'd' at 3 is outside; length 0 adds nothing.
    setPredicate([prev, first, length](char32_t c) { return (c >= first && c - first < length) || (*prev)(c); });
}

void NSCharacterSet::removeCharactersInRange(char32_t first, size_t length) {
    auto prev = member_;
    setPredicate([prev, first, length](char32_t c) { return !(c >= first && c - first < length) && (*prev)(c); });
}

void NSCharacterSet::formUnionWithCharacterSet(const NSCharacterSet& other) {
    auto a = member_;
    // Takes the other set's predicate as it is now; later changes to that set do not show here.
    auto b = other.member_;
    setPredicate([a, b](char32_t c) { return (*a)(c) || (*b)(c); });
}

void NSCharacterSet::formIntersectionWithCharacterSet(const NSCharacterSet& other) {
    auto a = member_;
    auto b = other.member_;
    setPredicate([a, b](char32_t c) { return (*a)(c) && (*b)(c); });
}

NSCharacterSet NSCharacterSet::characterSetWithCharactersInString(std::string_view utf8) {
    NSCharacterSet s;
    s.addCharactersInString(utf8);
    return s;
}

NSCharacterSet NSCharacterSet::characterSetWithRange(char32_t first, size_t length) {
    NSCharacterSet s;
    s.addCharactersInRange(first, length);
    return s;
}

NSCharacterSet NSCharacterSet::whitespaceCharacterSet() { return NSCharacterSet(isSpace); }
NSCharacterSet NSCharacterSet::whitespaceAndNewlineCharacterSet() {
    return NSCharacterSet([](char32_t c) { return isSpace(c) || isNewline(c); });
}
NSCharacterSet NSCharacterSet::newlineCharacterSet() { return NSCharacterSet(isNewline); }
NSCharacterSet NSCharacterSet::decimalDigitCharacterSet() { return NSCharacterSet(isDecimalDigit); }
NSCharacterSet NSCharacterSet::letterCharacterSet() { return NSCharacterSet(isLetter); }
NSCharacterSet NSCharacterSet::alphanumericCharacterSet() {
    return NSCharacterSet([](char32_t c) {
        // ASCII is settled first, so these answers do not depend on the locale.
        if (c < 0x80) return isAsciiAlnum(c);
        locale_t l = NSString::utf8Locale();
        return isMark(c) || isDecimalDigit(c) || (l && iswalnum_l(static_cast<wint_t>(c), l));
    });
}
NSCharacterSet NSCharacterSet::uppercaseLetterCharacterSet() {
    return NSCharacterSet([](char32_t c) {
        locale_t l = NSString::utf8Locale();
        // Without a locale only the ASCII capitals are members.
        return l ? iswupper_l(static_cast<wint_t>(c), l) != 0 : (c >= 'A' && c <= 'Z');
    });
}
NSCharacterSet NSCharacterSet::lowercaseLetterCharacterSet() {
    return NSCharacterSet([](char32_t c) {
        locale_t l = NSString::utf8Locale();
        return l ? iswlower_l(static_cast<wint_t>(c), l) != 0 : (c >= 'a' && c <= 'z');
    });
}
NSCharacterSet NSCharacterSet::punctuationCharacterSet() {
    return NSCharacterSet([](char32_t c) {
        // The ASCII symbols $ + < = > ^ ` | ~ are not in the list, so they are not punctuation
        // here.
        if (c < 0x80) return std::string_view("!\"#%&'()*,-./:;?@[\\]_{}").find(char(c)) != std::string_view::npos;
        return (c >= 0x2010 && c <= 0x2027) || (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
               (c >= 0xFF01 && c <= 0xFF0F && c != 0xFF04 && c != 0xFF0B);
    });
}
NSCharacterSet NSCharacterSet::controlCharacterSet() {
    return NSCharacterSet([](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

namespace {
// Starts from the ASCII letters and digits. '%' is in none of the strings passed below, so
// escaping with these sets also escapes a literal percent sign.
NSCharacterSet urlSet(const char* extra) {
    NSCharacterSet s = NSCharacterSet::characterSetWithRange('a', 26);
    s.addCharactersInRange('A', 26);
    s.addCharactersInRange('0', 10);
    s.addCharactersInString(extra);
    return s;
}
}  // namespace

NSCharacterSet NSCharacterSet::URLQueryAllowedCharacterSet() { return urlSet("-._~!$&'()*+,;=:@/?"); }
NSCharacterSet NSCharacterSet::URLFragmentAllowedCharacterSet() { return urlSet("-._~!$&'()*+,;=:@/?"); }
NSCharacterSet NSCharacterSet::URLPathAllowedCharacterSet() { return urlSet("-._~!$&'()*+,=:@/"); }
NSCharacterSet NSCharacterSet::URLHostAllowedCharacterSet() { return urlSet("-._~!$&'()*+,;=:[]"); }
NSCharacterSet NSCharacterSet::URLUserAllowedCharacterSet() { return urlSet("-._~!$&'()*+,;="); }
NSCharacterSet NSCharacterSet::URLPasswordAllowedCharacterSet() { return urlSet("-._~!$&'()*+,;="); }
