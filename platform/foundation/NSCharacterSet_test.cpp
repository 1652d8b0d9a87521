/*
 * Checks the character sets through their public methods: the exact ASCII contents of the URL
 * sets, sample members of the named sets, and the effect of changes made one after another. The
 * URL and mutation tests turn a set into a string of its members in ascending order, so one
 * comparison catches both a missing and an extra character.
 */
#include "platform/foundation/NSCharacterSet.h"

#include <gtest/gtest.h>

namespace {

// Scans 0x21 to 0x7E, so space, control characters and non-ASCII never appear in the result and
// need checks of their own.
std::string asciiMembers(const NSCharacterSet& s) {
    std::string out;
    for (char32_t c = 0x21; c < 0x7F; ++c)
        if (s.characterIsMember(c)) out += static_cast<char>(c);
    return out;
}

// Kept in ASCII order, because the mutation test slices it by position: digits at 0, capitals at
// 10, small letters at 36.
const std::string kAlnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

TEST(NSCharacterSet, URLSetsHaveThePlatformsExactASCIIMembers) {
    // Rebuilds the expected string by the same ascending scan, so the order in which the extra
    // characters are written does not matter.
    auto members = [&](const char* extra) {
        std::string all = kAlnum + extra;
        std::string out;
        for (char32_t c = 0x21; c < 0x7F; ++c)
            if (all.find(static_cast<char>(c)) != std::string::npos) out += static_cast<char>(c);
        return out;
    };
    EXPECT_EQ(asciiMembers(NSCharacterSet::URLQueryAllowedCharacterSet()), members("!$&'()*+,-./:;=?@_~"));
    EXPECT_EQ(asciiMembers(NSCharacterSet::URLFragmentAllowedCharacterSet()), members("!$&'()*+,-./:;=?@_~"));
    EXPECT_EQ(asciiMembers(NSCharacterSet::URLPathAllowedCharacterSet()), members("!$&'()*+,-./:=@_~"));
    EXPECT_EQ(asciiMembers(NSCharacterSet::URLHostAllowedCharacterSet()), members("!$&'()*+,-.:;=[]_~"));
    EXPECT_EQ(asciiMembers(NSCharacterSet::URLUserAllowedCharacterSet()), members("!$&'()*+,-.;=_~"));
    EXPECT_EQ(asciiMembers(NSCharacterSet::URLPasswordAllowedCharacterSet()), members("!$&'()*+,-.;=_~"));
    // Space and 0x4E2D lie outside the scan above, so they are asked for directly.
    for (auto set : {NSCharacterSet::URLQueryAllowedCharacterSet(), NSCharacterSet::URLPathAllowedCharacterSet()}) {
        EXPECT_FALSE(set.characterIsMember(' '));
        EXPECT_FALSE(set.characterIsMember(0x4E2D));
        EXPECT_FALSE(set.characterIsMember('%'));
    }
}

TEST(NSCharacterSet, NamedSets) {
    struct Case {
        NSCharacterSet set;
        char32_t c;
        bool member;
    } cases[] = {
        {NSCharacterSet::whitespaceCharacterSet(), ' ', true},
        {NSCharacterSet::whitespaceCharacterSet(), '\t', true},
        {NSCharacterSet::whitespaceCharacterSet(), '\n', false},
        {NSCharacterSet::whitespaceCharacterSet(), 0x3000, true},
        {NSCharacterSet::whitespaceAndNewlineCharacterSet(), '\n', true},
        {NSCharacterSet::whitespaceAndNewlineCharacterSet(), 0x2028, true},
        {NSCharacterSet::decimalDigitCharacterSet(), '7', true},
        {NSCharacterSet::decimalDigitCharacterSet(), 0x0663, true},  // Arabic-Indic three
        {NSCharacterSet::decimalDigitCharacterSet(), 'a', false},
        {NSCharacterSet::alphanumericCharacterSet(), 0x4E2D, true},
        {NSCharacterSet::alphanumericCharacterSet(), 0xE9, true},
        {NSCharacterSet::alphanumericCharacterSet(), '_', false},
        {NSCharacterSet::alphanumericCharacterSet(), 0x1F600, false},
        {NSCharacterSet::letterCharacterSet(), '5', false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.set.characterIsMember(c.c), c.member) << std::hex << uint32_t(c.c);
}

TEST(NSCharacterSet, MutationAndInversionKeepTheirOrder) {
    NSMutableCharacterSet s = NSCharacterSet::URLQueryAllowedCharacterSet();
    // '#', '[', ']' and others in this list may be absent from the query set; removing an absent
    // character changes nothing.
    s.removeCharactersInString(":#[]@!$&'()*+,;=");
    EXPECT_EQ(asciiMembers(s),
              "-./" + kAlnum.substr(0, 10) + "?" + kAlnum.substr(10, 26) + "_" + kAlnum.substr(36) + "~");
    NSCharacterSet inverted = s.invertedSet();
    EXPECT_TRUE(inverted.characterIsMember('&'));
    EXPECT_FALSE(inverted.characterIsMember('a'));
    EXPECT_TRUE(s.characterIsMember('a'));  // the original copy is untouched
    // Three UTF-8 bytes that decode to the single code point 0x4E2D.
    s.addCharactersInString("\xE4\xB8\xAD");
    EXPECT_TRUE(s.characterIsMember(0x4E2D));
    s.invert();
    // The inversion had just dropped 'a' to 'z'. Adding three from 'a' brings back a, b and c
    // only, so 'd' stays out, while space, absent before, is now in.
    s.addCharactersInRange('a', 3);
    EXPECT_TRUE(s.characterIsMember('b'));  // added after the inversion
    EXPECT_FALSE(s.characterIsMember('d'));
    EXPECT_TRUE(s.characterIsMember(' '));
    NSCharacterSet u = NSCharacterSet::characterSetWithCharactersInString("x");
    u.formUnionWithCharacterSet(NSCharacterSet::decimalDigitCharacterSet());
    EXPECT_TRUE(u.characterIsMember('x') && u.characterIsMember('3') && !u.characterIsMember('y'));
    // The union held 'x' and the digits; intersecting with the digits drops 'x'.
    u.formIntersectionWithCharacterSet(NSCharacterSet::decimalDigitCharacterSet());
    EXPECT_FALSE(u.characterIsMember('x'));
}

}  // namespace
