/*
 * Checks decimal parsing, arithmetic, rounding and conversion mostly through text: a literal is
 * parsed by D, one operation runs, and stringValue is compared with the expected digits, so binary
 * floating point seldom enters a check. Tables of cases drive the parsing, rounding, money and
 * boxing tests, and their loops stream the input so that a failing row can be told apart. The
 * later tests carry decimals through the runtime's Value box, the JSON writer and the number
 * formatter. The tests share no mutable state and can run in any order.
 */
#include "platform/foundation/NSDecimalNumber.h"

#include <gtest/gtest.h>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/runtime/Class.h"

namespace NSDecimalNumber_test {

namespace {

// Text without digits parses to NaN instead of failing, so a mistyped literal shows up as "NaN" in
// the compared text.
NSDecimalNumber D(const char* s) { return NSDecimalNumber::decimalNumberWithString(s); }

NSDecimalNumberHandler handler(NSRoundingMode mode, int16_t scale) {
    NSDecimalNumberHandler h;
    h.roundingMode = mode;
    h.scale = scale;
    return h;
}

// The money rule of the channel helpers: "-" and "*" at scale 2, rounding up.
std::string calculateMoney(const char* a, const char* b, const std::string& way) {
    auto h = handler(NSRoundingMode::NSRoundUp, 2);
    // Only the result is rounded; both operands enter with all their digits. 10 - 0.333 is first
    // 9.667 and then rounds up to 9.67.
    if (way == "-") return D(a).decimalNumberBySubtracting(D(b), h).stringValue();
    if (way == "*") return D(a).decimalNumberByMultiplyingBy(D(b), h).stringValue();
    // Another operator is no error here: it gives this fixed text, which the "+" row of MoneyRule
    // expects.
    return "(null)";
}

// The rows cover the edges of the parser: a sign before a bare fraction, text after the number,
// leading and trailing zeros, and a minus sign that disappears on zero. The longest row has
// exactly 38 digits and must come back unchanged.
TEST(NSDecimalNumber, ParsingAndPlainText) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"6.50", "6.5"},
        {"100", "100"},
        {"0.01", "0.01"},
        {"-3.000", "-3"},
        {"1e3", "1000"},
        {"1.5E-3", "0.0015"},
        {"  12abc", "12"},
        {"+.5", "0.5"},
        {"-0", "0"},
        {"abc", "NaN"},
        {"", "NaN"},
        {".", "NaN"},
        {"00012.3400", "12.34"},
        {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
    };
    for (const auto& c : cases) EXPECT_EQ(D(c.in).stringValue(), c.out) << c.in;
    // More than 38 digits round to 38.
    EXPECT_EQ(D("123456789012345678901234567890123456789").stringValue(), "123456789012345678901234567890123456790");
    // The double nearest to 0.1 is slightly larger than a tenth; going through its shortest text
    // gives one clean digit instead of that binary tail.
    EXPECT_EQ(NSDecimalNumber::numberWithDouble(0.1).stringValue(), "0.1");
    EXPECT_EQ(NSDecimalNumber::numberWithLongLong(-42).stringValue(), "-42");
    // 1050 x 10^-2 is 10.50, and the plain text drops the last zero.
    EXPECT_EQ(NSDecimalNumber::decimalNumberWithMantissa(1050, -2, false).stringValue(), "10.5");
}

TEST(NSDecimalNumber, ArithmeticIsExactInBaseTen) {
    EXPECT_EQ(D("0.1").decimalNumberByAdding(D("0.2")).stringValue(), "0.3");
    EXPECT_EQ(D("10").decimalNumberBySubtracting(D("0.333")).stringValue(), "9.667");
    EXPECT_EQ(D("1.5").decimalNumberByMultiplyingBy(D("-4")).stringValue(), "-6");
    EXPECT_EQ(D("1").decimalNumberByDividingBy(D("8")).stringValue(), "0.125");
    // The quotient never ends, so it is cut at 38 significant digits; the zero before the point is
    // not one of them. For 2/3 the 38th digit rounds up from 6 to 7.
    EXPECT_EQ(D("1").decimalNumberByDividingBy(D("3")).stringValue(), "0." + std::string(38, '3'));
    EXPECT_EQ(D("2").decimalNumberByDividingBy(D("3")).stringValue(), "0." + std::string(37, '6') + "7");
    EXPECT_EQ(D("5").decimalNumberByMultiplyingByPowerOf10(-3).stringValue(), "0.005");
    // An exact sum would need 101 digits, more than a coefficient holds, so the added 1 is lost.
    // The length is still 101: a one and 100 zeros, written without an exponent.
    EXPECT_EQ(D("1e100").decimalNumberByAdding(D("1")).stringValue().size(), 101u);
}

// Negative rows tell direction from magnitude: -1.21 rounded down is -1.3, and -1.29 rounded up is
// -1.2. For bankers rounding 1.25 goes to the even 1.2 and 1.35 to the even 1.4, while 1.251 is
// past the half and becomes 1.3. 9.99 checks that a carry can add a digit.
TEST(NSDecimalNumber, RoundingModesAtAScale) {
    using M = NSRoundingMode;
    struct Case {
        const char* in;
        M mode;
        std::string out;
    } cases[] = {
        {"1.25", M::NSRoundPlain, "1.3"},   {"1.35", M::NSRoundPlain, "1.4"},     {"-1.25", M::NSRoundPlain, "-1.3"},
        {"1.24", M::NSRoundPlain, "1.2"},   {"1.25", M::NSRoundDown, "1.2"},      {"-1.21", M::NSRoundDown, "-1.3"},
        {"1.21", M::NSRoundUp, "1.3"},      {"-1.29", M::NSRoundUp, "-1.2"},      {"1.25", M::NSRoundBankers, "1.2"},
        {"1.35", M::NSRoundBankers, "1.4"}, {"-1.25", M::NSRoundBankers, "-1.2"}, {"1.251", M::NSRoundBankers, "1.3"},
        {"9.99", M::NSRoundUp, "10"},       {"1.2", M::NSRoundUp, "1.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(D(c.in).decimalNumberByRoundingAccordingToBehavior(handler(c.mode, 1)).stringValue(), c.out)
            << c.in << " mode " << static_cast<int>(c.mode);
    // A negative scale rounds left of the decimal point: -2 means hundreds, so 1234.5 becomes
    // 1200.
    EXPECT_EQ(D("1234.5").decimalNumberByRoundingAccordingToBehavior(handler(M::NSRoundPlain, -2)).stringValue(),
              "1200");
}

// 0.001 shows that the smallest positive remainder lifts the result to 0.01, while 0.02 * 0.5 is
// exactly 0.01 and stays. Results are not padded to two places: 10.50 prints as 10.5.
TEST(NSDecimalNumber, MoneyRule) {
    struct Case {
        const char* a;
        const char* b;
        const char* way;
        std::string out;
    } cases[] = {
        {"10", "0.333", "-", "9.67"},  {"0.335", "1", "*", "0.34"}, {"10.50", "0", "-", "10.5"},
        {"6", "0.5", "-", "5.5"},      {"100", "1", "*", "100"},    {"0.001", "1", "*", "0.01"},
        {"0.02", "0.5", "*", "0.01"},  {"1", "1", "+", "(null)"},   {"1", "2", "-", "-1"},
        {"-0.333", "1", "*", "-0.33"},  // rounding up goes toward positive infinity
    };
    for (const auto& c : cases) EXPECT_EQ(calculateMoney(c.a, c.b, c.way), c.out) << c.a << c.way << c.b;
}

TEST(NSDecimalNumber, ErrorsAreReportedNotThrown) {
    NSCalculationError err = NSCalculationError::NoError;
    EXPECT_TRUE(D("1").decimalNumberByDividingBy(D("0"), {}, &err).isNaN());
    EXPECT_EQ(err, NSCalculationError::DivideByZero);
    // The exponents add up to 137, above the limit of 127. The same err variable is used again, so
    // this also shows that a new error replaces the earlier DivideByZero.
    EXPECT_TRUE(D("1e127").decimalNumberByMultiplyingBy(D("1e10"), {}, &err).isNaN());
    EXPECT_EQ(err, NSCalculationError::Overflow);
    D("0.335").decimalNumberByRoundingAccordingToBehavior(handler(NSRoundingMode::NSRoundUp, 2));
    // NaN carries through arithmetic: one bad operand is enough to make the sum NaN.
    EXPECT_TRUE(D("abc").decimalNumberByAdding(D("1")).isNaN());
    EXPECT_EQ(D("NaN").stringValue(), "NaN");
}

TEST(NSDecimalNumber, CompareAndConversions) {
    using R = NSComparisonResult;
    // Equality goes by value, so a trailing zero in the source text makes no difference.
    EXPECT_EQ(D("1.50").compare(D("1.5")), R::OrderedSame);
    EXPECT_EQ(D("-2").compare(D("1")), R::OrderedAscending);
    EXPECT_EQ(D("0.01").compare(D("0.001")), R::OrderedDescending);
    EXPECT_EQ(D("abc").compare(D("1")), R::OrderedAscending);
    EXPECT_DOUBLE_EQ(D("6.5").doubleValue(), 6.5);
    // Truncation goes toward zero, so -6.9 gives -6 and not -7.
    EXPECT_EQ(D("-6.9").longLongValue(), -6);
    EXPECT_EQ(D("12.99").longLongValue(), 12);
}

}  // namespace

namespace {

// The integer column holds truncated readings: -0.125 reads as 0, and 1e30, which is far beyond 64
// bits, is held at INT64_MAX instead of wrapping.
TEST(NSDecimalNumber, TravelsAsTheDecimalBox) {
    struct Case {
        const char* text;
        double real;
        int64_t integer;
    } cases[] = {
        {"6.50", 6.5, 6}, {"-0.125", -0.125, 0}, {"1e30", 1e30, INT64_MAX}, {"100", 100, 100}, {"0", 0, 0},
    };
    for (const auto& c : cases) {
        NSDecimalNumber d = D(c.text);
        Value v = d.toValue();
        EXPECT_TRUE(v.isNumber()) << c.text;
        EXPECT_TRUE(v.isKindOfClass("NSNumber"));
        EXPECT_EQ(NSStringFromClass(v.classOf()), "NSDecimalNumber");
        EXPECT_EQ(v.description(), d.stringValue());
        EXPECT_DOUBLE_EQ(v.doubleValue(), c.real) << c.text;
        EXPECT_EQ(v.integerValue(), c.integer) << c.text;
        EXPECT_TRUE(v.isEqual(Value(c.real))) << c.text;
        std::optional<NSDecimalNumber> back = NSDecimalNumber::fromValue(v);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->stringValue(), d.stringValue());
        EXPECT_TRUE(*back == d);
    }
    EXPECT_EQ(NSDecimalNumber::notANumber().toValue().description(), "NaN");
    EXPECT_TRUE(NSDecimalNumber::fromValue(NSDecimalNumber::notANumber().toValue())->isNaN());

    // Other numbers convert by their value; texts and the rest do not.
    EXPECT_EQ(NSDecimalNumber::fromValue(Value(0.1))->stringValue(), "0.1");
    EXPECT_EQ(NSDecimalNumber::fromValue(Value(int64_t{-42}))->stringValue(), "-42");
    // The largest unsigned 64-bit value would turn into -1 if the conversion went through a signed
    // integer.
    EXPECT_EQ(NSDecimalNumber::fromValue(Value(uint64_t{18446744073709551615u}))->stringValue(),
              "18446744073709551615");
    EXPECT_EQ(NSDecimalNumber::fromValue(Value(true))->stringValue(), "1");
    EXPECT_FALSE(NSDecimalNumber::fromValue(Value("6.5")).has_value());
    EXPECT_FALSE(NSDecimalNumber::fromValue(Value()).has_value());

    // Sums of money stay exact through the box.
    Value sum = D("0.1").decimalNumberByAdding(D("0.2")).toValue();
    EXPECT_EQ(sum.description(), "0.3");
    EXPECT_TRUE(sum.isEqual(Value(0.3)));
    // In doubles 0.1 + 0.2 is 0.30000000000000004, which differs from the decimal 0.3; the line
    // above shows that the double 0.3 does match.
    EXPECT_FALSE(Value(0.1 + 0.2).isEqual(sum));
}

TEST(NSDecimalNumber, WritesToJSONAsItsExactTextAndFormatsAsANumber) {
    Value error;
    // The price keeps 29 significant digits, more than a double can hold, so the expected text
    // only comes out if the writer uses the decimal's own digits.
    Value data = NSJSONSerialization::dataWithJSONObjectOptionsError(
        Value::dictionary({{"price", D("1234567890.12345678901234567890").toValue()}, {"n", D("-0.5").toValue()}}), 0,
        &error);
    ASSERT_TRUE(data.isData()) << error.description();
    EXPECT_EQ(std::string(data.bytes().begin(), data.bytes().end()),
              "{\"price\":1234567890.1234567890123456789,\"n\":-0.5}");
    // JSON has no form for NaN, so the writer must give nil and an error instead of data.
    EXPECT_TRUE(
        NSJSONSerialization::dataWithJSONObjectOptionsError(A({NSDecimalNumber::notANumber().toValue()}), 0, &error)
            .isNil());
    EXPECT_TRUE(error.isError());
    // The number formatter reads it as a number too.
    EXPECT_EQ(NSNumberFormatter().stringFromNumber(D("6.7").toValue()), "7");
}

}  // namespace

}  // namespace NSDecimalNumber_test
