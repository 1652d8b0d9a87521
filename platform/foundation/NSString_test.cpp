/*
 * Exercises string operations that take UTF-8 text in a std::string but measure and index it in
 * UTF-16 code units. The sample constants hold characters whose byte, code point and unit counts
 * differ, and tables of cases feed them through measuring, slicing, searching, case mapping,
 * comparing, trimming and number reading. An index or range in an expectation is therefore a unit
 * position, not a byte offset. The closing test covers an NSRange carried inside a Value box. The
 * tests share only constants, so they can run in any order.
 */
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

#include "platform/foundation/NSCharacterSet.h"

namespace NSString_test {

namespace {

// Above U+FFFF a character takes four UTF-8 bytes and a surrogate pair in UTF-16. Here 0x1F600 -
// 0x10000 = 0xF600, whose upper ten bits give 0xD83D and lower ten bits 0xDE00.
const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, two units
const std::string kExtB = "\xF0\xA0\x80\x80";  // U+20000, CJK extension B
const std::string kZhong = "\xE4\xB8\xAD";     // U+4E2D
// Two code points that show as one character: the length is 2, yet a composed range must cover
// both.
const std::string kCombE = "e\xCC\x81";        // e + combining acute
// Three emoji of two units each with a one-unit U+200D joiner between neighbours: 2 + 1 + 2 + 1 +
// 2 = 8 units.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// Two regional indicators of two units each; only as a pair do they form a flag.
const std::string kFlagCN = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
const std::string kThumbTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
// The digit, U+FE0F and U+20E3 take one unit each, so 7 bytes make 3 units.
const std::string kKeycap = "1\xEF\xB8\x8F\xE2\x83\xA3";
// Seven code points outside the 16-bit range, the flag, five tags and a closing tag, at two units
// each: 14 units.
const std::string kEngland =
    "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7"
    "\xF3\xA0\x81\xBF";
const std::string kHeartVS = "\xE2\x9D\xA4\xEF\xB8\x8F";

TEST(NSStringUTF16, LengthsCountUTF16Units) {
    struct Case {
        std::string text;
        size_t length;
    } cases[] = {
        {"", 0},     {"abc", 3},   {kZhong, 1},  {kGrin, 2},      {kExtB, 2},
        {kCombE, 2}, {kFamily, 8}, {kFlagCN, 4}, {kThumbTone, 4}, {"a" + kGrin + "b", 4},
        {"\xFF", 1},  // a bad byte reads as one U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(NSString::length(c.text), c.length) << c.text;
}

// The text is 1 + 2 + 1 = 4 units long, so index 4 is the first one past the end and reads as 0.
TEST(NSStringUTF16, RoundTripAndCharacterAt) {
    std::string text = "a" + kGrin + kZhong;
    EXPECT_EQ(NSString::utf8(NSString::utf16(text)), text);
    EXPECT_EQ(NSString::characterAtIndex(text, 0), u'a');
    EXPECT_EQ(NSString::characterAtIndex(text, 1), 0xD83D);
    EXPECT_EQ(NSString::characterAtIndex(text, 2), 0xDE00);
    EXPECT_EQ(NSString::characterAtIndex(text, 3), 0x4E2D);
    EXPECT_EQ(NSString::characterAtIndex(text, 4), 0);
}

// A range may cut a surrogate pair in half. The lone half has no UTF-8 form, so U+FFFD takes its
// place and the result stays valid UTF-8.
TEST(NSStringUTF16, SubstringsUseUnitRangesAndNeverSplitIntoBadUTF8) {
    std::string text = "ab" + kGrin + "cd";  // a b D83D DE00 c d
    struct Case {
        NSRange range;
        std::string expected;
    } cases[] = {
        {{0, 2}, "ab"},
        {{2, 2}, kGrin},
        {{1, 3}, "b" + kGrin},
        {{2, 1}, "\xEF\xBF\xBD"},  // high half alone -> U+FFFD
        {{3, 2},
         "\xEF\xBF\xBD"
         "c"},             // low half alone -> U+FFFD
        {{4, 100}, "cd"},  // clamped
        {{100, 5}, ""},
    };
    for (const auto& c : cases) {
        std::string got = NSString::substringWithRange(text, c.range);
        EXPECT_EQ(got, c.expected) << c.range.location << "," << c.range.length;
        EXPECT_TRUE(NSString::isValidUTF8(got));
    }
    EXPECT_EQ(NSString::substringFromIndex(text, 4), "cd");
    EXPECT_EQ(NSString::substringToIndex(text, 4), "ab" + kGrin);
    EXPECT_EQ(NSString::stringByReplacingCharactersInRange(text, {2, 2}, kZhong), "ab" + kZhong + "cd");
    // The two index spaces drift apart after the emoji: "ab" is 2 bytes and 2 units, the emoji 4
    // bytes but 2 units, so unit 4 lies at byte 6.
    EXPECT_EQ(NSString::utf8Offset(text, 4), 6u);
    EXPECT_EQ(NSString::utf16Index(text, 6), 4u);
}

// Each index points inside a sequence or at a plain character, and the answer is the range of the
// whole sequence around it. In the flag row, unit 5 lies in the second flag, so pairing must count
// from the start of the run, or the end of one flag would join the start of the next. An index
// equal to the length gives NSNotFound.
TEST(NSStringComposed, SequencesStayWhole) {
    struct Case {
        std::string text;
        size_t index;
        NSRange expected;
    } cases[] = {
        {"a" + kGrin, 2, {1, 2}},                             // low surrogate -> whole pair
        {"a" + kCombE + "x", 2, {1, 2}},                      // combining mark joins its base
        {"x" + kFamily, 5, {1, 8}},                           // ZWJ sequence
        {kFlagCN + kFlagCN, 5, {4, 4}},                       // regional indicators pair up
        {kThumbTone, 3, {0, 4}},                              // skin-tone modifier
        {kKeycap, 2, {0, 3}},                                 // keycap with variation selector
        {kHeartVS + "a", 1, {0, 2}},                          // variation selector
        {"\r\nx", 1, {0, 2}},                                 // CR LF is one
        {kEngland + "a", 5, {0, 14}},                         // black flag with tag characters
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1, {0, 3}},  // conjoining Hangul jamo
        {"abc", 1, {1, 1}},
        {"abc", 3, {NSNotFound, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSString::rangeOfComposedCharacterSequenceAtIndex(c.text, c.index), c.expected)
            << c.text << " @" << c.index;
    // Widening a range to whole sequences on both ends.
    std::string text = "ab" + kFamily + "cd";
    // The family fills units 2 to 9. {0, 3} ends inside it and grows to unit 10; {5, 1} lies
    // wholly inside and grows both ways.
    EXPECT_EQ(NSString::rangeOfComposedCharacterSequencesForRange(text, {0, 3}), (NSRange{0, 10}));
    EXPECT_EQ(NSString::rangeOfComposedCharacterSequencesForRange(text, {5, 1}), (NSRange{2, 8}));
}

// In units the first word starts at 0, the emoji at 6 and the second word at 9, 14 units in all.
// An anchored search matches only at the start, or only at the end when combined with the
// backwards option. An empty search string is never found.
TEST(NSStringSearch, RangeOfStringWithOptions) {
    std::string text = "Hello " + kGrin + " hello";
    struct Case {
        std::string search;
        unsigned options;
        NSRange expected;
    } cases[] = {
        {"hello", 0, {9, 5}},
        {"HELLO", NSCaseInsensitiveSearch, {0, 5}},
        {"hello", NSCaseInsensitiveSearch | NSBackwardsSearch, {9, 5}},
        {"Hello", NSAnchoredSearch, {0, 5}},
        {"hello", NSAnchoredSearch, {NSNotFound, 0}},
        {"hello", NSAnchoredSearch | NSBackwardsSearch, {9, 5}},
        {kGrin, 0, {6, 2}},
        {"absent", 0, {NSNotFound, 0}},
        {"", 0, {NSNotFound, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSString::rangeOfString(text, c.search, c.options), c.expected) << c.search << " " << c.options;
    // Starting at unit 1 rules out the first word even though case is ignored, and the length of
    // 20 runs past the end without harm.
    EXPECT_EQ(NSString::rangeOfString(text, "hello", NSCaseInsensitiveSearch, {1, 20}), (NSRange{9, 5}));
}

TEST(NSStringSearch, PrefixSuffixContainsReplaceSplit) {
    EXPECT_TRUE(NSString::hasPrefix("https://x", "https"));
    EXPECT_FALSE(NSString::hasPrefix("abc", ""));  // the platform answers NO for ""
    EXPECT_TRUE(NSString::hasSuffix("a.png", ".png"));
    EXPECT_FALSE(NSString::hasSuffix("png", "a.png"));
    EXPECT_TRUE(NSString::containsString("abc", "b"));
    EXPECT_FALSE(NSString::containsString("abc", ""));
    EXPECT_EQ(NSString::stringByReplacingOccurrencesOfString("a-b-c", "-", "+"), "a+b+c");
    EXPECT_EQ(NSString::stringByReplacingOccurrencesOfString("aXbxc", "x", "_", NSCaseInsensitiveSearch), "a_b_c");
    // Separators are not merged: neighbouring ones leave an empty piece between them and a
    // trailing one leaves an empty last piece. Empty text gives one empty piece, not an empty
    // list.
    EXPECT_EQ(NSString::componentsSeparatedByString("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(NSString::componentsSeparatedByString("", ","), (std::vector<std::string>{""}));
    EXPECT_EQ(NSString::componentsSeparatedByCharactersInSet("a b\tc", NSCharacterSet::whitespaceCharacterSet()),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(NSString::componentsJoinedByString({"a", "b"}, "&"), "a&b");
}

TEST(NSStringCase, UpperLowerAndPerUnit) {
    EXPECT_EQ(NSString::uppercaseString("abc \xC3\xA9\xCE\xB1\xD0\xB4"), "ABC \xC3\x89\xCE\x91\xD0\x94");  // é α д
    EXPECT_EQ(NSString::lowercaseString("ABC \xC3\x89\xCE\x91\xD0\x94"), "abc \xC3\xA9\xCE\xB1\xD0\xB4");
    // Upper-casing can lengthen text, as the sharp s becomes SS. The literal is split because a
    // hex escape takes every hex digit after it, and the letter e is one.
    EXPECT_EQ(NSString::uppercaseString("stra\xC3\x9F"
                                        "e"),
              "STRASSE");
    EXPECT_EQ(NSString::uppercaseString(kZhong + kGrin), kZhong + kGrin);
    EXPECT_EQ(NSString::capitalizedString("hello wORLD"), "Hello World");
    // The per-unit forms map a single UTF-16 unit, so half of a surrogate pair has no case and
    // comes back unchanged.
    EXPECT_EQ(NSString::uppercaseUnit(u'a'), u'A');
    EXPECT_EQ(NSString::uppercaseUnit(0xD83D), 0xD83D);  // halves stay
    EXPECT_EQ(NSString::lowercaseUnit(0x0410), 0x0430);
}

// Without options units compare one by one, so "a2" sorts after "a10" because '2' is above '1'.
// The numeric option compares runs of digits by value, 2 against 10, which also makes "007" equal
// to "7". When one string is a prefix of the other, the shorter comes first.
TEST(NSStringCompare, CaseAndNumericOptions) {
    using R = NSComparisonResult;
    struct Case {
        std::string a, b;
        unsigned options;
        R expected;
    } cases[] = {
        {"a", "b", 0, R::OrderedAscending},
        {"B", "a", 0, R::OrderedAscending},  // code unit order: upper case first
        {"B", "a", NSCaseInsensitiveSearch, R::OrderedDescending},
        {"ABC", "abc", NSCaseInsensitiveSearch, R::OrderedSame},
        {"a2", "a10", 0, R::OrderedDescending},
        {"a2", "a10", NSNumericSearch, R::OrderedAscending},
        {"a10b", "a10a", NSNumericSearch, R::OrderedDescending},
        {"v1.2.10", "v1.2.9", NSNumericSearch, R::OrderedDescending},
        {"007", "7", NSNumericSearch, R::OrderedSame},
        {"ab", "abc", 0, R::OrderedAscending},
        {"", "", 0, R::OrderedSame},
    };
    for (const auto& c : cases) EXPECT_EQ(NSString::compare(c.a, c.b, c.options), c.expected) << c.a << " vs " << c.b;
}

TEST(NSStringTrim, CharacterSets) {
    // This set leaves out the newline, so trimming stops there at the right end and the space
    // before it survives.
    EXPECT_EQ(NSString::stringByTrimmingCharactersInSet(" \t a b \n", NSCharacterSet::whitespaceCharacterSet()),
              "a b \n");
    EXPECT_EQ(
        NSString::stringByTrimmingCharactersInSet(" \t a b \r\n", NSCharacterSet::whitespaceAndNewlineCharacterSet()),
        "a b");
    EXPECT_EQ(NSString::stringByTrimmingCharactersInSet("\xE3\x80\x80x\xE3\x80\x80",  // ideographic spaces
                                                        NSCharacterSet::whitespaceCharacterSet()),
              "x");
    EXPECT_EQ(
        NSString::stringByTrimmingCharactersInSet("--x-y--", NSCharacterSet::characterSetWithCharactersInString("-")),
        "x-y");
    EXPECT_EQ(NSString::stringByTrimmingCharactersInSet("   ", NSCharacterSet::whitespaceCharacterSet()), "");
}

// Reading skips leading spaces, takes the longest numeric start and ignores the rest: "1.5.2"
// stops at the second dot. Text without a number gives 0. For booleans a non-zero digit after the
// sign and zeros counts as true.
TEST(NSStringNumbers, ReadingsFollowTheValueRules) {
    EXPECT_EQ(NSString::intValue("  -12a"), -12);
    EXPECT_EQ(NSString::integerValue("x1"), 0);
    EXPECT_DOUBLE_EQ(NSString::doubleValue("1.5.2"), 1.5);
    EXPECT_TRUE(NSString::boolValue("  +007"));
    EXPECT_TRUE(NSString::boolValue("yes"));
    EXPECT_FALSE(NSString::boolValue("no"));
    EXPECT_FALSE(NSString::boolValue("000"));
}

}  // namespace

namespace {

// NSNotFound prints as the largest signed 64-bit number. Unboxing a value that holds no range
// gives an empty range, even when its text looks like one.
TEST(NSStringRanges, RangesTravelBoxed) {
    Value box = NSValue_Range::valueWithRange(NSMakeRange(3, 18));
    EXPECT_EQ(box.description(), "NSRange: {3, 18}");
    EXPECT_EQ(box.objCType(), "{_NSRange=QQ}");
    EXPECT_EQ(NSValue_Range::rangeValue(box), NSMakeRange(3, 18));
    EXPECT_EQ(NSValue_Range::valueWithRange(NSMakeRange(NSNotFound, 0)).description(),
              "NSRange: {9223372036854775807, 0}");
    EXPECT_TRUE(box.isEqual(NSValue_Range::valueWithRange(NSMakeRange(3, 18))));
    EXPECT_EQ(NSValue_Range::rangeValue(Value("3,18")), NSRange{});
    EXPECT_EQ(rt::ValueTraits<NSRange>::typeCode(), "{_NSRange=QQ}");
}

}  // namespace

}  // namespace NSString_test
