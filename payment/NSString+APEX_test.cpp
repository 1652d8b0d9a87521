// The SDK's text helpers and tools.
#include "payment/NSString+APEX.h"

#include <gtest/gtest.h>

#include "payment/MMPTools.h"
#include "platform/foundation/Base64.h"

namespace {

TEST(APEXStrings, RandomTextsUseTheAlphabetAndDoNotRepeat) {
    EXPECT_EQ(NSString_APEX::randomNumWithCount(0), "");
    std::string a = NSString_APEX::randomNumWithCount(30), b = NSString_APEX::randomNumWithCount(30);
    EXPECT_EQ(a.size(), 30u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    // Two honest draws of 30 characters from 36 symbols coincide with a chance of 1 in 36 to the
    // 30th, so this does not fail by luck.
    EXPECT_NE(a, b);  // the DRBG, not a clock-seeded generator
}

TEST(APEXStrings, EscapingLeavesOnlyUnreservedCharacters) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a=b&c", "a%3Db%26c"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"{\"k\" : \"支\"}", "%7B%22k%22%20%3A%20%22%E6%94%AF%22%7D"},
        {"Az09-._~", "Az09-._~"},
    };
    // The Chinese character is three bytes in UTF-8, E6 94 AF, and each byte gets its own escape.
    for (const auto& c : cases) EXPECT_EQ(NSString_APEX::urlStrWithUnencode(c.in), c.out) << c.in;
    EXPECT_EQ(MMPTools::urlEncode("a=b"), "a%3Db");
}

TEST(APEXStrings, OrderPairs) {
    // Nil in gives nil out, while an empty text gives a dictionary with no pairs.
    EXPECT_FALSE(NSString_APEX::parseOrder(Value()));
    EXPECT_EQ(NSString_APEX::parseOrder(Value("")).count(), 0u);
    // Six pieces leave two keys: the second partner replaces the first, "k=v=w" keeps "v", and
    // "empty=" and "=x" are dropped for lacking a value or a key.
    Value pairs = NSString_APEX::parseOrder(Value("partner=\"2088\"&k=v=w&empty=&=x&partner=\"2099\""));
    EXPECT_EQ(pairs["partner"].str(), "2099");
    EXPECT_EQ(pairs["k"].str(), "v");
    EXPECT_FALSE(pairs["empty"]);
    EXPECT_EQ(pairs.count(), 2u);
    EXPECT_EQ(NSString_APEX::objectWithString(Value("{\"a\":1}"))["a"].integerValue(), 1);
    EXPECT_FALSE(NSString_APEX::objectWithString(Value("{")));
}

TEST(APEXTools, ColoursJSONAndTheScreen) {
    auto orange = MMPTools::colorWithHexStr("#FF8000");
    ASSERT_TRUE(orange);
    CGFloat r, g, b, a;
    ASSERT_TRUE(orange->getRedGreenBlueAlpha(&r, &g, &b, &a));
    EXPECT_DOUBLE_EQ(r, 1);
    // Hex 80 is 128, taken as a share of 255.
    EXPECT_DOUBLE_EQ(g, 128 / 255.0);
    EXPECT_DOUBLE_EQ(b, 0);
    EXPECT_FALSE(MMPTools::colorWithHexStr("FF8000"));
    // A JSON array is let through here, although dataFromDict below refuses one.
    EXPECT_EQ(MMPTools::dictFromStr(Value("[1]")).count(), 1u);
    EXPECT_FALSE(MMPTools::dictFromStr(Value("")));
    EXPECT_FALSE(MMPTools::dictFromData(Value("not data")));
    EXPECT_FALSE(MMPTools::dataFromDict(A({1})));
    // Seven bytes are exactly {"a":1}, so the JSON is written without spaces.
    EXPECT_EQ(MMPTools::dataFromDict(D({{"a", 1}})).bytes().size(), 7u);
}

}  // namespace
