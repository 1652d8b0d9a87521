/*
 * Checks the regular expression wrapper through its public interface: UTF-16 ranges around emoji,
 * option flags, empty matches, templates, whole-text matching and malformed input. Most tests
 * compile through the `re` helper and compare exact ranges or strings. Patterns that are meant to
 * fail go straight to the real entry points.
 */
#include "platform/foundation/NSRegularExpression.h"

#include <gtest/gtest.h>

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";  // two UTF-16 units

// For patterns expected to compile; a failure is reported together with the pattern text.
std::shared_ptr<NSRegularExpression> re(const char* pattern, unsigned options = 0) {
    auto r = NSRegularExpression::regularExpressionWithPattern(pattern, options);
    EXPECT_TRUE(r) << pattern;
    return r;
}

TEST(NSRegularExpression, RangesCountUTF16UnitsAfterAnEmoji) {
    auto r = re("(\\w+)=(\\d+)");
    std::string text = kGrin + "a=1 " + kGrin + "bb=22";
    auto matches = r->matchesInString(text);
    ASSERT_EQ(matches.size(), 2u);
    // The emoji fills units 0 and 1, so "a=1" starts at 2. A count in bytes would give 4.
    EXPECT_EQ(matches[0].range(), (NSRange{2, 3}));
    EXPECT_EQ(matches[0].rangeAtIndex(1), (NSRange{2, 1}));
    // Units 2-4 hold "a=1", 5 the space and 6-7 the second emoji, which puts "bb=22" at 8 and its
    // digits at 11.
    EXPECT_EQ(matches[1].range(), (NSRange{8, 5}));
    EXPECT_EQ(matches[1].rangeAtIndex(2), (NSRange{11, 2}));
    EXPECT_EQ(NSString::substringWithRange(text, matches[1].rangeAtIndex(1)), "bb");
    EXPECT_EQ(r->numberOfCaptureGroups(), 2u);
    EXPECT_EQ(r->numberOfMatchesInString(text), 2u);
    // A search range in UTF-16 units skips the first match.
    EXPECT_EQ(r->numberOfMatchesInString(text, {5, NSNotFound}), 1u);
    EXPECT_EQ(r->rangeOfFirstMatchInString(text, {5, NSNotFound}), (NSRange{8, 5}));
}

TEST(NSRegularExpression, LookAheadAndLazyQuantifiers) {
    // The result-string reader's pattern: key={value} up to "}" before ";" or the end.
    auto kv = re("(\\w+)=\\{(.+?)(?=\\}(;|$))", NSRegularExpressionCaseInsensitive);
    std::string text = "resultStatus={9000};memo={a}b};result={x=1&y={2}}";
    auto m = kv->matchesInString(text);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(NSString::substringWithRange(text, m[0].rangeAtIndex(2)), "9000");
    // The lazy group passes the first "}" because "b" follows it, and the look-ahead wants ";" or
    // the end there.
    EXPECT_EQ(NSString::substringWithRange(text, m[1].rangeAtIndex(2)), "a}b");
    // The inner "}" is followed by another "}", so it belongs to the value; the last one closes
    // it.
    EXPECT_EQ(NSString::substringWithRange(text, m[2].rangeAtIndex(2)), "x=1&y={2}");
    // Shortest "{...}".
    auto brace = re("\\{.*?\\}");
    auto first = brace->firstMatchInString("x{\"a\":1}{\"b\":2}");
    ASSERT_TRUE(first);
    // The lazy .*? stops at the first "}", giving the seven units of {"a":1}. A greedy one would
    // run on through the second pair of braces.
    EXPECT_EQ(first->range(), (NSRange{1, 7}));
    EXPECT_FALSE(brace->firstMatchInString("no braces"));
}

TEST(NSRegularExpression, OptionsAnchorsAndDot) {
    auto scale = re("@[0-9]+\\.?[0-9]*x$", NSRegularExpressionAnchorsMatchLines);
    // With AnchorsMatchLines "$" also matches before the inner newline; the next check shows that
    // it does not without the option.
    EXPECT_EQ(scale->rangeOfFirstMatchInString("icon@2x\nother"), (NSRange{4, 3}));
    EXPECT_EQ(re("@[0-9]+x$")->numberOfMatchesInString("icon@2x\nother"), 0u);
    EXPECT_EQ(re("a.b")->numberOfMatchesInString("a\nb"), 0u);
    EXPECT_EQ(re("a.b", NSRegularExpressionDotMatchesLineSeparators)->numberOfMatchesInString("a\nb"), 1u);
    EXPECT_EQ(re("ABC", NSRegularExpressionCaseInsensitive)->numberOfMatchesInString("xabcx"), 1u);
    // Empty matches advance one character (not one byte) at a time.
    EXPECT_EQ(re("x*")->numberOfMatchesInString("a" + kGrin), 3u);
    std::string error;
    // "(" is an unclosed group, so there is no expression and the reason lands in `error`.
    EXPECT_FALSE(NSRegularExpression::regularExpressionWithPattern("(", 0, &error));
    EXPECT_FALSE(error.empty());
}

TEST(NSRegularExpression, ReplacementTemplates) {
    auto r = re("(\\d+)-(\\d+)");
    EXPECT_EQ(r->stringByReplacingMatchesInString("1-2, 30-40", "$2:$1"), "2:1, 40:30");
    // The quoted "$" stays literal and the "1" after it is plain text, while $0 inserts the whole
    // match.
    EXPECT_EQ(r->stringByReplacingMatchesInString("1-2", "\\$1=$0"), "$1=1-2");
    EXPECT_EQ(r->stringByReplacingMatchesInString("1-2", "$3"), "");  // no such group
    // Text on both sides of the match must survive byte for byte, including characters of several
    // bytes.
    EXPECT_EQ(r->stringByReplacingMatchesInString(kGrin + "1-2" + kGrin, "x"), kGrin + "x" + kGrin);
    auto emoji = re("[\\x{1F600}-\\x{1F64F}]");
    EXPECT_EQ(emoji->stringByReplacingMatchesInString("a" + kGrin + "b", ""), "ab");
    EXPECT_EQ(NSRegularExpression::escapedTemplateForString("$1\\"), "\\$1\\\\");
}

// Each row compiles and matches through NSPredicateMatches. The look-ahead rows require a digit
// and a lowercase letter anywhere in at least six characters, so "abcdef" fails for want of a
// digit.
TEST(NSRegularExpression, WholeTextPredicate) {
    struct Case {
        const char* pattern;
        std::string text;
        bool matches;
    } cases[] = {
        {"^1[3-9]\\d{9}$", "13812345678", true},
        {"1[3-9]\\d{9}", "13812345678x", false},  // the whole text must match
        {"1[3-9]\\d{9}", "x13812345678", false},
        {"[A-Za-z0-9]{6,20}", "abc123", true},
        {"(?=.*\\d)(?=.*[a-z]).{6,}", "abcdef", false},
        {"(?=.*\\d)(?=.*[a-z]).{6,}", "abc1ef", true},
        {"[\\x{4e00}-\\x{9fa5}]+", "\xE4\xB8\xAD\xE6\x96\x87", true},
        {"a|ab", "ab", true},  // alternation is tried to the end
        {"(", "(", false},     // a bad pattern matches nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSPredicateMatches(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
}

TEST(NSRegularExpression, BadUTF8TextIsMatchedSafely) {
    auto r = re("b");
    // The literal is split because "\xFFb" would be read as one longer hex escape.
    auto m = r->matchesInString(
        "a\xFF"
        "b");
    ASSERT_EQ(m.size(), 1u);
    // The invalid byte counts as one UTF-16 unit after sanitizing, so "b" is at 2.
    EXPECT_EQ(m[0].range(), (NSRange{2, 1}));
}

}  // namespace
