/*
 * Checks percent escaping, unescaping and the encoding conversions against literal expected
 * strings. Three helpers compose the public functions the way their users would: a batched query
 * escape, an escape with a fixed reserved set, and a GB 18030 escape. Table-driven cases feed
 * these helpers or call the functions directly, and print the input when a case fails. The last
 * test covers the byte conversions, including a non-lossy ASCII round trip.
 */
#include "platform/foundation/PercentEscape.h"

#include <gtest/gtest.h>

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSString.h"

namespace PercentEscape_test {

namespace {

// Three bytes in UTF-8 and two in GB 18030, so the chosen encoding shows in the number of escapes.
const std::string kZhong = "\xE4\xB8\xAD";
// Four bytes in UTF-8 and two UTF-16 units, which exercises surrogate pairs.
const std::string kGrin = "\xF0\x9F\x98\x80";

// The request serializer's query component escape, composed from the
// primitives: the query set without general delimiters and sub-delimiters,
// worked through in batches of 50 units widened to whole sequences.
std::string queryComponent(const std::string& text) {
    NSMutableCharacterSet allowed = NSCharacterSet::URLQueryAllowedCharacterSet();
    allowed.removeCharactersInString(":#[]@!$&'()*+,;=");
    std::string out;
    size_t length = NSString::length(text);
    for (size_t index = 0; index < length;) {
        NSRange range{index, std::min<size_t>(50, length - index)};
        // Widening may push the end past 50 units so that a pair is not cut in half. The step
        // below must therefore use range.length; a fixed 50 would repeat the units added here.
        range = NSString::rangeOfComposedCharacterSequencesForRange(text, range);
        out += NSString::stringByAddingPercentEncodingWithAllowedCharacters(NSString::substringWithRange(text, range),
                                                                            allowed);
        index += range.length;
    }
    return out;
}

// The escape with the fixed extra set "!*'();:@&=+$,/?%#[]" (UTF-8).
std::string reservedEscape(const std::string& text) {
    // Dereferencing is fine for UTF-8, which every character can be encoded in.
    return *CFURLCreateStringByAddingPercentEscapes(text, "", "!*'();:@&=+$,/?%#[]", NSUTF8StringEncoding);
}

// The channel helper's GB 18030 escape with its 30-character set.
std::optional<std::string> gbEscape(const std::string& text) {
    // Blank, quotes, "%" and the other illegal characters in the set would be escaped anyway; the
    // legal ones such as "/" and "~" are escaped only because they are listed.
    return CFURLCreateStringByAddingPercentEscapes(text, "", ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`",
                                                   NSGB18030StringEncoding);
}

TEST(PercentEscape, QueryComponent) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"abcXYZ019-._~/?", "abcXYZ019-._~/?"},
        {"a b", "a%20b"},
        {"&=+#%", "%26%3D%2B%23%25"},
        {":[]@!$'()*,;", "%3A%5B%5D%40%21%24%27%28%29%2A%2C%3B"},
        {kZhong, "%E4%B8%AD"},
        {"a[b]", "a%5Bb%5D"},
    };
    for (const auto& c : cases) EXPECT_EQ(queryComponent(c.in), c.out) << c.in;

    // 120 emoji: the 50-unit batches never split a pair.
    std::string many, expected;
    // Each emoji is two units, so the text has 240 and every 50-unit batch ends on a pair boundary
    // by itself.
    for (int i = 0; i < 120; ++i) {
        many += kGrin;
        expected += "%F0%9F%98%80";
    }
    EXPECT_EQ(queryComponent(many), expected);
    // Here the first batch covers units 0 to 49, and unit 49 is the first half of a pair, so the
    // range has to grow to 51. From there on batches begin on a pair boundary again.
    std::string offset = "x" + many;  // odd start: batch ends fall inside pairs
    EXPECT_EQ(queryComponent(offset), "x" + expected);
}

TEST(PercentEscape, WholeURLEscapeKeepsReservedAndEscapesPercent) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"http://h.com/a b?q=1&r=2", "http://h.com/a%20b?q=1&r=2"},
        {"http://h.com/" + kZhong, "http://h.com/%E4%B8%AD"},
        {"http://h.com/a%20b", "http://h.com/a%2520b"},  // escapes are escaped again
        {"a\"<>\\^`{|}", "a%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"#[]@!$'()*+,;~", "#[]@!$'()*+,;~"},
    };
    // The result is an optional, so a nullopt also fails the comparison.
    for (const auto& c : cases)
        EXPECT_EQ(NSString::stringByAddingPercentEscapesUsingEncoding(c.in, NSUTF8StringEncoding), c.out) << c.in;
}

TEST(PercentEscape, ReservedCharactersEscapedToo) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a=b&c", "a%3Db%26c"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"-_.~AZaz09", "-_.~AZaz09"},
        {"x y" + kZhong, "x%20y%E4%B8%AD"},
        {"[{\"a\":\"x y\"}]", "%5B%7B%22a%22%3A%22x%20y%22%7D%5D"},
    };
    for (const auto& c : cases) EXPECT_EQ(reservedEscape(c.in), c.out) << c.in;
}

TEST(PercentEscape, GB18030Escape) {
    struct Case {
        // "-_." stays because those characters are legal and not in the helper's set, while "~" is
        // legal but listed.
        std::string in, out;
    } cases[] = {
        {"a b", "a%20b"}, {kZhong, "%D6%D0"},      {"~`", "%7E%60"},
        {"-_.", "-_."},   {kGrin, "%94%39%FC%36"},  // a four-byte GB 18030 sequence
    };
    for (const auto& c : cases) EXPECT_EQ(gbEscape(c.in), c.out) << c.in;
}

TEST(PercentEscape, AllowedSetEscapesUTF8Bytes) {
    EXPECT_EQ(NSString::stringByAddingPercentEncodingWithAllowedCharacters(
                  "a/b c?d", NSCharacterSet::URLPathAllowedCharacterSet()),
              "a/b%20c%3Fd");
    // The set is asked about whole code points, not bytes, so the output need not be pure ASCII.
    EXPECT_EQ(NSString::stringByAddingPercentEncodingWithAllowedCharacters(kZhong,
                                                                           NSCharacterSet::alphanumericCharacterSet()),
              kZhong);  // allowed non-ASCII characters stay
    NSCharacterSet unreserved = NSCharacterSet::characterSetWithCharactersInString(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    EXPECT_EQ(NSString::stringByAddingPercentEncodingWithAllowedCharacters("a/b+c", unreserved), "a%2Fb%2Bc");
}

TEST(PercentEscape, Decoding) {
    // The refusals stop at different points: "%zz" at the digit check, "100%" and "%4" at the
    // length check, "%E4%B8" and "%FF" only when the bytes are read as UTF-8. A "+" is not turned
    // into a blank.
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"a%20b", "a b"},      {"%E4%b8%AD", kZhong},  {"a+b", "a+b"},       {"", ""},
        {"%zz", std::nullopt}, {"100%", std::nullopt}, {"%4", std::nullopt}, {"%E4%B8", std::nullopt},  // not UTF-8
        {"%FF", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(NSString::stringByRemovingPercentEncoding(c.in), c.out) << c.in;
    EXPECT_EQ(NSString::stringByReplacingPercentEscapesUsingEncoding("%D6%D0", NSGB18030StringEncoding), kZhong);
}

TEST(StringEncodings, ConversionsAndRefusals) {
    EXPECT_EQ(NSString::dataUsingEncoding(kZhong, NSGB18030StringEncoding), (std::vector<uint8_t>{0xD6, 0xD0}));
    EXPECT_EQ(NSString::dataUsingEncoding(kZhong, NSASCIIStringEncoding), std::nullopt);
    EXPECT_EQ(NSString::dataUsingEncoding("\xC3\xA9", NSISOLatin1StringEncoding), (std::vector<uint8_t>{0xE9}));
    // 0xC3 announces a two-byte sequence, but 0x28 is no continuation byte.
    EXPECT_EQ(NSString::stringWithBytesEncoding(std::vector<uint8_t>{0xC3, 0x28}, NSUTF8StringEncoding), std::nullopt);
    // Non-lossy ASCII: \u escapes for UTF-16 units, octal below 0x100.
    auto nl = NSString::dataUsingEncoding(kGrin + "a\\\xC3\xA9", NSNonLossyASCIIStringEncoding);
    // ASSERT and not EXPECT: the lines below dereference nl, so the test must end here if it is
    // empty.
    ASSERT_TRUE(nl);
    EXPECT_EQ(std::string(nl->begin(), nl->end()), "\\ud83d\\ude00a\\\\\\351");
    EXPECT_EQ(NSString::stringWithBytesEncoding(*nl, NSNonLossyASCIIStringEncoding), kGrin + "a\\\xC3\xA9");
    std::string escaped = "\\ud83d\\ude00";
    EXPECT_EQ(NSString::stringWithBytesEncoding(escaped.data(), escaped.size(), NSNonLossyASCIIStringEncoding), kGrin);
    // Only two of the four hex digits are there.
    std::string bad = "\\u12";
    EXPECT_EQ(NSString::stringWithBytesEncoding(bad.data(), bad.size(), NSNonLossyASCIIStringEncoding), std::nullopt);
}

}  // namespace

}  // namespace PercentEscape_test
