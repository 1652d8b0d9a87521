// The pay screens' money arithmetic: exact where single precision drifts,
// rounded up where money is rounded, and unusable factors taken as 1.
#include "channel/screens/ZQPayMoney.h"

#include <gtest/gtest.h>

namespace {

// Builds decimals from text, so the test inputs never pass through binary floating point.
NSDecimalNumber dec(const char* text) { return NSDecimalNumber::decimalNumberWithString(text); }

// Follows the order used by the pay screen: the factor gives the real amount, and that text is
// then rounded to coins and to yuan.
TEST(ZQPayMoneyTest, AmountsAndTheirProducts) {
    struct Case {
        const char* money;
        const char* factor;
        const char* real;   // money × factor, rounded up at the hundredths
        const char* coins;  // the real amount in coins, rounded up
        const char* yuan;   // the real amount in whole yuan, rounded up
    };
    // The rows include results that rounding carries over: 99999.99 × 0.88 = 87999.9912 rises to
    // 88000, and 6.5 × 0.95 = 6.175 becomes 6.18, then 61.8 coins become 62 and 6.18 yuan become
    // 7.
    for (const Case& c :
         {Case{"6", "0.88", "5.28", "53", "6"}, Case{"6", "1", "6", "60", "6"}, Case{"7", "0.9", "6.3", "63", "7"},
          Case{"0.01", "0.9", "0.01", "1", "1"}, Case{"6.5", "0.95", "6.18", "62", "7"},
          Case{"6553.75", "1", "6553.75", "65538", "6554"}, Case{"99999.99", "0.88", "88000", "880000", "88000"}}) {
        const std::string real = ZQPayMoney::times(dec(c.money), dec(c.factor));
        EXPECT_EQ(real, c.real) << c.money << " × " << c.factor;
        // The rounded real amount is the input here, not the raw product, so the two roundings are
        // tested in sequence.
        EXPECT_EQ(ZQPayMoney::coinsRoundedUp(real), c.coins) << real;
        EXPECT_EQ(ZQPayMoney::yuanRoundedUp(real), c.yuan) << real;
    }
}

TEST(ZQPayMoneyTest, FixedPlacesAreExactPastSinglePrecision) {
    // 6553.74 × 10 in single precision is 65537.3984; the coins are 65537.40.
    EXPECT_EQ(ZQPayMoney::fixed(dec("6553.74").decimalNumberByMultiplyingByPowerOf10(1), 2), "65537.40");
    // Seven significant digits and a padded zero: 12345.67 × 10 is 123456.7, written with two
    // places.
    EXPECT_EQ(ZQPayMoney::fixed(dec("12345.67").decimalNumberByMultiplyingByPowerOf10(1), 2), "123456.70");
    EXPECT_EQ(ZQPayMoney::fixed(dec("6"), 2), "6.00");
    EXPECT_EQ(ZQPayMoney::fixed(dec("60"), 2), "60.00");
    EXPECT_EQ(ZQPayMoney::fixed(dec("8.8"), 1), "8.8");
    EXPECT_EQ(ZQPayMoney::fixed(dec("9"), 1), "9.0");
    EXPECT_EQ(ZQPayMoney::fixed(dec("65"), 0), "65");
    // A half rounds up: 0.885 gives 0.89, where the nearest binary value could fall on either
    // side.
    EXPECT_EQ(ZQPayMoney::fixed(dec("0.885"), 2), "0.89");
}

// Covers a coupon below, equal to and above the amount; the last two both give "0".
TEST(ZQPayMoneyTest, CouponsNeverMakeTheAmountNegative) {
    EXPECT_EQ(ZQPayMoney::minus(dec("10"), dec("3")), "7");
    EXPECT_EQ(ZQPayMoney::minus(dec("6"), dec("6")), "0");
    EXPECT_EQ(ZQPayMoney::minus(dec("5"), dec("6")), "0");
    EXPECT_EQ(ZQPayMoney::minus(dec("6.5"), dec("0.25")), "6.25");
}

TEST(ZQPayMoneyTest, AmountsPassTheStrictNumberCheck) {
    // The trailing zero goes because the result is a number turned back to text, not the text that
    // came in.
    EXPECT_EQ(ZQPayMoney::amount(Value("6.50"))->stringValue(), "6.5");
    EXPECT_EQ(ZQPayMoney::amount(Value(int64_t(6)))->stringValue(), "6");
    // A sign, a unit or a leading space is enough to be refused, as is the empty text.
    for (const char* bad : {"", "1.2.3", "abc", "-1", "6元", " 6"}) EXPECT_FALSE(ZQPayMoney::amount(Value(bad))) << bad;
    EXPECT_FALSE(ZQPayMoney::amount(Value()));
}

// Text and numeric values both work as factors, and 1 itself is accepted; absent, non-numeric,
// zero, negative and larger values all become 1.
TEST(ZQPayMoneyTest, UnusableFactorsCountAsFullPrice) {
    struct Case {
        Value value;
        const char* factor;
    };
    for (const Case& c : {Case{Value("0.88"), "0.88"}, Case{Value(0.9), "0.9"}, Case{Value("1"), "1"},
                          Case{Value(), "1"}, Case{Value("abc"), "1"}, Case{Value("0"), "1"}, Case{Value("-0.5"), "1"},
                          Case{Value("1.5"), "1"}, Case{Value(int64_t(2)), "1"}, Case{Value("0.95"), "0.95"}})
        EXPECT_EQ(ZQPayMoney::factor(c.value, "discount").stringValue(), c.factor) << c.value.description();
}

}  // namespace
