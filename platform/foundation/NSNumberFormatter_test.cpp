/*
 * Feeds tables of inputs to a default formatter in both directions and compares the results with
 * fixed expectations. One test writes numbers as text, one checks that non-numbers give no text,
 * and one reads texts back and checks the kind as well as the value. Failure messages carry the
 * input, so a broken row can be found in its table.
 */
#include "platform/foundation/NSNumberFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// 2.5 is an exact tie in binary and goes to the even 2, while 2.5000001 lies above the tie and
// gives 3. The largest 64-bit unsigned value would lose digits as a double, so its row holds only
// while unsigned numbers are printed as integers.
TEST(NSNumberFormatter, WritesWholeNumbersRoundedHalfToEven) {
    const NSNumberFormatter formatter;
    const struct {
        Value number;
        const char* text;
    } cases[] = {
        {Value(6.5), "6"},
        {Value(0.99), "1"},
        {Value(7.5), "8"},
        {Value(2.5), "2"},
        {Value(0.5), "0"},
        {Value(-2.5), "-2"},
        {Value(2.5000001), "3"},
        {Value::realFloat(6.5f), "6"},
        {Value(35), "35"},
        {Value(1234567), "1234567"},  // no grouping
        {Value::integer(-9), "-9"},
        {Value::unsignedInteger(18446744073709551615ull), "18446744073709551615"},
        {Value(1e20), "100000000000000000000"},
        {Value::boolean(true), "1"},
        {Value::boolean(false), "0"},
        {Value(std::nan("")), "NaN"},
    };
    for (const auto& c : cases) {
        auto text = formatter.stringFromNumber(c.number);
        // Must stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(text) << c.number.description();
        EXPECT_EQ(*text, c.text) << c.number.description();
    }
}

TEST(NSNumberFormatter, OnlyNumbersHaveText) {
    const NSNumberFormatter formatter;
    for (const Value& v : {Value(), Value::null(), Value("6.5"), A({1}), D({{"a", 1}})})
        EXPECT_FALSE(formatter.stringFromNumber(v)) << v.description();
}

// "2.0" has a fraction in its text yet comes back as Int, because the parsed value is whole.
// 9223372036854775808 is one past the signed 64-bit maximum, so it falls through to Double.
// "1e999" is well formed but overflows to infinity and is refused.
TEST(NSNumberFormatter, ReadsWholeNumericTextsOnly) {
    const NSNumberFormatter formatter;
    const struct {
        const char* text;
        Value::Kind kind;  // Nil when the text is refused
        double value;
    } cases[] = {
        {"1", Value::Kind::Int, 1},      {"-12", Value::Kind::Int, -12},
        {"+7", Value::Kind::Int, 7},     {"6.50", Value::Kind::Double, 6.5},
        {"2.0", Value::Kind::Int, 2},    {".5", Value::Kind::Double, 0.5},
        {"1e3", Value::Kind::Int, 1000}, {"9223372036854775808", Value::Kind::Double, 9223372036854775808.0},
        {"", Value::Kind::Nil, 0},       {"12a", Value::Kind::Nil, 0},
        {" 12", Value::Kind::Nil, 0},    {"1.2.3", Value::Kind::Nil, 0},
        {"-", Value::Kind::Nil, 0},      {".", Value::Kind::Nil, 0},
        {"1e", Value::Kind::Nil, 0},     {"1e999", Value::Kind::Nil, 0},
        {"True", Value::Kind::Nil, 0},   {"0x10", Value::Kind::Nil, 0},
    };
    for (const auto& c : cases) {
        Value n = formatter.numberFromString(c.text);
        EXPECT_EQ(n.kind(), c.kind) << c.text;
        if (!n.isNil()) {
            EXPECT_DOUBLE_EQ(n.doubleValue(), c.value) << c.text;
        }
    }
}

}  // namespace
