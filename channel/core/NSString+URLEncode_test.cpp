/*
 * Checks the channel's string helpers against fixed expected results. Helpers that depend on their
 * arguments alone run as plain tests, several over tables of inputs. Those that read the clock,
 * the app bundle or the shared settings use a PlatformTest fixture, where time moves only by
 * advance() and bundle files are written by the test. Order matters in the fixture tests: a
 * deployment plist takes effect after reloadDeployment(), and the bundle paths are read both
 * before and after the SDK bundle exists.
 */
#include "channel/core/NSString+URLEncode.h"

#include <set>

#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/testing/PlatformTest.h"

namespace {

using namespace NSString_URLEncode;

// "中" becomes the two GB 18030 bytes D6 D0, where UTF-8 would give three. A space becomes %20 and
// not "+", and "~" is escaped although "-", "." and "_" stay as they are. A server that compares
// the escaped text would notice a change in any of these.
TEST(ChannelStrings, EscapingUsesGB18030Bytes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b", "a%20b"},
        {"中", "%D6%D0"},
        {"abc-._~09", "abc-._%7E09"},
        {":/?#[]@!$&'()*+,;=\"<>%{}|\\^`",
         "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%60"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(URLEncodedString(c.in), c.out) << c.in;
}

TEST(ChannelStrings, DigestsAndHex) {
    EXPECT_EQ(md5String(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5String("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
    // The bytes include 00 and 0f to prove that a byte below 0x10 keeps its leading zero: 0f gives
    // "0f", not "f". A length of zero or below reads nothing and gives an empty text.
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(stringFromBytesLength(bytes, 4), "000fa0ff");
    EXPECT_EQ(stringFromBytesLength(bytes, 0), "");
    EXPECT_EQ(stringFromBytesLength(bytes, -3), "");
    // The sign is the MD5 of the three values joined in this order under these keys, so the same
    // sign checked against time 18 instead of 17 must fail.
    EXPECT_TRUE(isSignWithUserNameAppkeySinceTime(md5String("username=u&appkey=k&logintime=17"), Value("u"), Value("k"),
                                                  Value("17")));
    EXPECT_FALSE(isSignWithUserNameAppkeySinceTime(md5String("username=u&appkey=k&logintime=17"), Value("u"),
                                                   Value("k"), Value("18")));
}

TEST(ChannelStrings, Validators) {
    struct Case {
        Value text;
        bool url, number;
    } cases[] = {
        {Value("http://x"), true, false},   {Value("ab://"), true, false},
        {Value("_[^://x"), true, false},  // the scheme range runs from A to z
        {Value("http: //x"), false, false}, {Value("http://a b"), false, false},
        {Value(""), false, false},          {Value(), false, false},
        {Value("1://"), false, false},      {Value("12"), false, true},
        {Value("12.5"), false, true},       {Value(".5"), false, true},
        {Value("."), false, false},         {Value("1.2.3"), false, false},
        {Value("12a"), false, false},       {Value("-1"), false, false},
        {Value(12), false, true},           {Value(6.5), false, true},  // numbers: their decimal text
        {Value(-1), false, false},          {Value::array({"1"}), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isURL(c.text), c.url) << c.text.description();
        EXPECT_EQ(isNumber(c.text), c.number) << c.text.description();
    }
    for (auto [text, update] :
         {std::pair{"http://u.test/x", true}, std::pair{"HTTPS://u.test", true}, std::pair{"ftp://x", false},
          std::pair{"http://", false}, std::pair{"ab://x", false}, std::pair{"not a url", false}})
        EXPECT_EQ(isUpdateURL(Value(text)), update) << text;

    // The refused numbers are one digit short, start with 2, or have the right length but end in a
    // letter.
    for (auto [text, phone] :
         {std::pair{"13812345678", true}, std::pair{"01012345678", true}, std::pair{"1381234567", false},
          std::pair{"23812345678", false}, std::pair{"1349123456x", false}})
        EXPECT_EQ(isTelephone(text), phone) << text;
    // A quoted local part may hold two dots in a row but no blank, and an address in brackets may
    // stand for the domain. A bare domain without a dot is refused.
    for (auto [text, email] :
         {std::pair{"a.b@c.com", true}, std::pair{"A@B.CN", true}, std::pair{"\"q..t\"@x.org", true},
          std::pair{"\"q t\"@x.org", false}, std::pair{"a@[127.0.0.1]", true}, std::pair{"a@b", false},
          std::pair{"a b@c.com", false}, std::pair{"@c.com", false}})
        EXPECT_EQ(isEmail(text), email) << text;
    // True goes to the text that mixes letters and digits. "a1" and the 21-character text mix them
    // too and still fail, so the length counts as well.
    for (auto [text, weak] : {std::pair{"abc123", true}, std::pair{"abcdef", false}, std::pair{"123456", false},
                              std::pair{"a1", false}, std::pair{"a1234567890123456789x", false}})
        EXPECT_EQ(isWeakPswd(text), weak) << text;
}

TEST(ChannelStrings, Trimming) {
    EXPECT_EQ(trimmedWhitespaceString(" \ta b\t "), "a b");
    // The first trimming helper leaves newlines alone and the second removes them.
    // isEmptyOrWhitespace sides with the first, which is why a lone newline does not count as
    // empty below.
    EXPECT_EQ(trimmedWhitespaceString("\na\n"), "\na\n");
    EXPECT_EQ(trimmedWhitespaceAndNewlineString("\r\n a \n"), "a");
    EXPECT_EQ(trimmedWhitespaceAndNewlineString(" \n "), "");
    EXPECT_TRUE(isEmptyOrWhitespace(Value()));
    EXPECT_TRUE(isEmptyOrWhitespace(Value("")));
    EXPECT_TRUE(isEmptyOrWhitespace(Value(" \t ")));
    EXPECT_FALSE(isEmptyOrWhitespace(Value(" x ")));
    EXPECT_FALSE(isEmptyOrWhitespace(Value("\n")));
}

TEST(ChannelStrings, MoneyInDecimalsRoundedUp) {
    struct Case {
        const char* a;
        const char* b;
        const char* way;
        const char* out;
    } cases[] = {
        {"10", "0.333", "-", "9.67"}, {"0.335", "1", "*", "0.34"},   {"10.50", "0", "-", "10.5"},
        {"6", "0.9", "*", "5.4"},     {"1", "3", "-", "-2"},         {"0.001", "1", "*", "0.01"},
        {"10", "2", "/", "(null)"},   {"10", "2", "+", "(null)"},    {"abc", "1", "-", "(null)"},
        {"", "1", "-", "(null)"},     {"1e400", "1", "*", "(null)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calculateMoneyMoney1Way(Value(c.a), Value(c.b), c.way), c.out) << c.a << c.way << c.b;
    EXPECT_EQ(calculateMoneyMoney1Way(Value(), Value("1"), "-"), "(null)");
    // A number stands for its decimal text: a reply's discount factor may be one.
    EXPECT_EQ(calculateMoneyMoney1Way(Value(5), Value("1"), "-"), "4");
    // The number 0.8 is taken through its decimal text, so 6.00 * 0.8 is exactly 4.8 and rounding
    // up has no binary remainder to lift to 4.81.
    EXPECT_EQ(calculateMoneyMoney1Way(Value("6.00"), Value(0.8), "*"), "4.8");
    EXPECT_EQ(calculateMoneyMoney1Way(Value::array({"5"}), Value("1"), "-"), "(null)");
}

TEST(ChannelStrings, TextValueOfTextsAndNumbers) {
    EXPECT_EQ(textValue(Value("a")).str(), "a");
    EXPECT_EQ(textValue(Value(123456)).str(), "123456");
    EXPECT_EQ(textValue(Value(6.5)).str(), "6.5");
    // The Value's truth test tells present from absent: a null and a dictionary both come out
    // absent, the same as no value.
    EXPECT_FALSE(textValue(Value()));
    EXPECT_FALSE(textValue(Value::null()));
    EXPECT_FALSE(textValue(Value::dictionary({{"a", "b"}})));
    // Zero is the text "0" here, so it counts as filled in.
    EXPECT_FALSE(isEmptyOrWhitespace(Value(0)));
}

class ChannelStringsTest : public PlatformTest {};

TEST_F(ChannelStringsTest, OrderNumbersNeverRepeatWithinAMillisecond) {
    std::set<std::string> seen;
    // The clock stands still during the loop, so the 2000 order numbers share this millisecond
    // prefix and can differ in the suffix alone. With independent draws from 10000 suffixes about
    // 200 pairs would collide, so the loop really exercises the rule against repeats.
    std::string prefix = std::to_string(static_cast<long long>(PlatformClock::now() * 1000));
    for (int i = 0; i < 2000; ++i) {
        std::string order = getOrderNumber();
        // rfind with position 0 is a starts-with test. ASSERT stops here because cutting off the
        // suffix below relies on the prefix being there.
        ASSERT_EQ(order.rfind(prefix, 0), 0u) << order;
        std::string suffix = order.substr(prefix.size());
        ASSERT_FALSE(suffix.empty());
        ASSERT_LT(std::stoi(suffix), 10000);
        ASSERT_TRUE(suffix == "0" || suffix[0] != '0') << "no padding: " << order;
        EXPECT_TRUE(seen.insert(order).second) << order;
    }
    advance(0.001);
    EXPECT_EQ(getOrderNumber().rfind(std::to_string(static_cast<long long>(PlatformClock::now() * 1000)), 0), 0u);
    EXPECT_EQ(getNowTimeTimestamp(), "1700000000");
    // The clock is now 0.601 s past the second, and the expected stamp is the next one: seconds
    // are rounded, not cut off.
    advance(0.6);
    EXPECT_EQ(getNowTimeTimestamp(), "1700000001");
}

TEST_F(ChannelStringsTest, SdkBundlePathsAndImagePaths) {
    EXPECT_EQ(getImagePath("zq_noPic.png"), "zq_noPic.png");
    EXPECT_EQ(getBundlePath(), NSBundle::mainBundle()->bundlePath());
    // Writing a file inside it brings the SDK bundle into being. The calls above already answered
    // without it, so the helpers must look again and not keep their first answer.
    writeBundleFile("ZQSDK.bundle/zq_noPic.png", "png");
    EXPECT_EQ(getImagePath("zq_noPic.png"), "ZQSDK.bundle/zq_noPic.png");
    EXPECT_EQ(getBundlePath(), bundlePath() + "/ZQSDK.bundle");
    EXPECT_EQ(getSdkBundle()->bundlePath(), bundlePath() + "/ZQSDK.bundle");
}

TEST_F(ChannelStringsTest, WebViewArgumentSignsWithTheSettingsKey) {
    writeBundlePlist("ZQ.plist", Value::dictionary({{"QUORIN_GAMEID", "77"}}));
    ShareVale::distroyInstance();
    ShareVale::sharedInstance()->setUserName(Value("u"));
    ShareVale::sharedInstance()->setSid(Value("s"));
    // The sign can be worked out beforehand because the clock does not move: the logintime inside
    // the digest and the one in the query are the same second.
    std::string sign = md5String("username=u&appkey=pkwd@!fne&logintime=1700000000");
    EXPECT_EQ(getWebViewURLArgument(),
              "?gid=77&gameid=77&sid=s&username=u&logintime=1700000000&sign=" + sign + "&device=ios");
    writeBundlePlist("ZQDeploy.plist", Value::dictionary({{"webSignKey", "other"}}));
    ZQRouteTable::reloadDeployment();
    // Only the digest is searched for, since the key appears in the query through the sign alone.
    EXPECT_NE(getWebViewURLArgument().find(md5String("username=u&appkey=other&logintime=1700000000")),
              std::string::npos);
    // A key of digits written as a plist integer is that key, not the built-in one.
    writeBundlePlist("ZQDeploy.plist", Value::dictionary({{"webSignKey", Value(9137)}}));
    ZQRouteTable::reloadDeployment();
    EXPECT_NE(getWebViewURLArgument().find(md5String("username=u&appkey=9137&logintime=1700000000")),
              std::string::npos);
    // Drops the settings instance holding this test's user name and sid, so that later tests do
    // not start with them.
    ShareVale::distroyInstance();
}

TEST_F(ChannelStringsTest, TextHeightsAndPriceAttributes) {
    // One line at size 13 is the yardstick: an absent text, an empty text and sizes of 0 or below
    // must all measure the same as this.
    CGFloat one = getHeightWithTextWidthFont(Value("无"), 300, 13);
    EXPECT_GT(one, 0);
    EXPECT_EQ(one, std::ceil(one));
    EXPECT_EQ(getHeightWithTextWidthFont(Value(), 300, 13), one);
    EXPECT_EQ(getHeightWithTextWidthFont(Value(""), 300, 0), one);
    EXPECT_EQ(getHeightWithTextWidthFont(Value("无"), 300, -4), one);
    // Forty wide letters cannot fit in 60 points, so the text must wrap onto more than two lines.
    EXPECT_GT(getHeightWithTextWidthFont(Value(std::string(40, 'w')), 60, 13), one * 2);
    EXPECT_GT(getHeightWithTextWidthFont(Value("无"), 300, 30), one);

    auto font = UIFont::boldSystemFontOfSize(20);
    auto price = getPriceAttributeFirstFont("¥6.00", font);
    EXPECT_EQ(price->string(), "¥6.00");
    NSRange first{0, 0};
    Value attributes = price->attributesAtIndexEffectiveRange(0, &first);
    EXPECT_TRUE(attributes[NSFontAttributeName]);
    // The font covers the currency sign alone. The range counts UTF-16 units, so "¥" has length 1
    // although it takes two bytes in the string passed in.
    EXPECT_EQ(first.length, 1u);
    EXPECT_FALSE(price->attributesAtIndexEffectiveRange(1)[NSFontAttributeName]);
    // An empty text has no first character to style and must come back empty instead of failing on
    // the range.
    EXPECT_EQ(getPriceAttributeFirstFont("", font)->string(), "");
}

}  // namespace
