// Boxed structs (NSValue) and decimals (NSDecimalNumber) as Values. The
// structs here have the layouts and type codes of the geometry types the
// graphics and foundation layers box; their own conversions are tested there.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"
#include "platform/runtime/ValueDescription.h"

namespace {

// Checks the Value API from outside with small structs that stand in for the platform's geometry
// types. The ValueBox tests store raw struct bytes under a type code, then read them back as text,
// as equality, as dictionary keys and through unbox. The ValueDecimal tests build numbers from
// sign, digits and exponent, and check how they convert to native types and compare with other
// Values. The two larger decimal tests and the description test are driven by tables whose rows
// hold the input and its expected results, so a new case is normally a new row.
struct Point {
    double x, y;
};
// The size is flat here although the type code nests a CGSize. Both give four consecutive doubles,
// 32 bytes, so the bytes still match the code.
struct Rect {
    Point origin;
    double w, h;
};
// Unsigned 64-bit members, so the largest length must print as 18446744073709551615 and not as -1.
struct Range {
    uint64_t location, length;
};
struct Insets {
    double top, left, bottom, right;
};
// Six flat doubles, yet the expected text groups them as four and two: the grouping comes from the
// struct's name, since the type code has no nesting.
struct Affine {
    double a, b, c, d, tx, ty;
};
// Sixteen doubles stored row after row; the description breaks them into four groups of four.
struct Transform3D {
    double m[16];
};
// On the usual 64-bit ABIs c is at offset 0, i at 4, f at 8 and d at 16, with padding after c and
// after f, 24 bytes in total.
struct Mixed {
    int8_t c;
    int32_t i;
    float f;
    double d;
};

TEST(ValueBox, DescriptionsAsThePlatformPrintsThem) {
    Transform3D identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    struct Case {
        Value box;
        const char* description;
        // Empty where the box has no known struct form, which is also where the description falls
        // back to hex bytes. That dump follows memory order: on a little-endian machine 3.0
        // (0x4008000000000000) gives 00000000 00000840.
        const char* body;  // BoxedStructText
    } cases[] = {
        {Value::box("{CGPoint=dd}", Point{3, 4}), "NSPoint: {3, 4}", "{3, 4}"},
        {Value::box("{CGPoint=dd}", Point{0.1, -2.5}), "NSPoint: {0.10000000000000001, -2.5}",
         "{0.10000000000000001, -2.5}"},
        {Value::box("{CGSize=dd}", Point{320, 1e6}), "NSSize: {320, 1000000}", "{320, 1000000}"},
        {Value::box("{CGRect={CGPoint=dd}{CGSize=dd}}", Rect{{1, 2}, 3, 4}), "NSRect: {{1, 2}, {3, 4}}",
         "{{1, 2}, {3, 4}}"},
        {Value::box("{_NSRange=QQ}", Range{5, 18446744073709551615u}), "NSRange: {5, 18446744073709551615}",
         "{5, 18446744073709551615}"},
        {Value::box("{UIEdgeInsets=dddd}", Insets{1, 2, 3, 4}), "UIEdgeInsets: {1, 2, 3, 4}", "{1, 2, 3, 4}"},
        {Value::box("{CGAffineTransform=dddddd}", Affine{1, 0, 0, 1, 10, 20}),
         "CGAffineTransform: {{1, 0, 0, 1}, {10, 20}}", "{{1, 0, 0, 1}, {10, 20}}"},
        {Value::box("{CATransform3D=dddddddddddddddd}", identity),
         "CATransform3D: {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}",
         "{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}"},
        // Structs the platform does not name print as their bytes, as do
        // codes that do not match the bytes.
        {Value::box("{Pair=ii}", uint64_t{0x0000000200000001}), "<01000000 02000000>", ""},
        {Value::box("{CGPoint=dd}", uint32_t{7}), "<07000000>", ""},
        {Value::box("{CGPoint=dd", Point{3, 4}), "<00000000 00000840 00000000 00001040>", ""},
    };
    for (const auto& c : cases) {
        // The type code is streamed so that a failure names its row.
        EXPECT_EQ(c.box.description(), c.description) << c.box.objCType();
        EXPECT_EQ(BoxedStructText(c.box), c.body) << c.box.objCType();
        // Holds for the fallback rows too: a code that is unknown or does not fit its bytes still
        // makes an NSValue.
        EXPECT_EQ(c.box.classOf(), NSClassFromString("NSValue"));
        EXPECT_FALSE(c.box.isNumber());
    }
    // Inside a container a box is an element like any other text.
    EXPECT_EQ(A({Value::box("{CGPoint=dd}", Point{3, 4})}).description(), "(\n    \"NSPoint: {3, 4}\"\n)");
}

TEST(ValueBox, AlignedMembersOfMixedWidths) {
    // The members sit at their natural alignment, as the compiler lays them out.
    Value box = Value::box("{UIOffset=cifd}", Mixed{-3, 70000, 1.5f, 0.25});
    // A reader that packed the members would take i from offset 1, inside the padding, and print
    // something other than 70000.
    EXPECT_EQ(box.description(), "UIOffset: {-3, 70000, 1.5, 0.25}");
}

TEST(ValueBox, EqualityHashAndRoundTrips) {
    Value p = Value::box("{CGPoint=dd}", Point{3, 4});
    Value same = Value::box("{CGPoint=dd}", Point{3, 4});
    Value other = Value::box("{CGPoint=dd}", Point{4, 3});
    Value size = Value::box("{CGSize=dd}", Point{3, 4});  // same bytes, other type
    EXPECT_TRUE(p.isEqual(same));
    EXPECT_EQ(p.hash(), same.hash());
    EXPECT_FALSE(p.isEqual(other));
    EXPECT_FALSE(p.isEqual(size));
    EXPECT_FALSE(p.isEqual(Value::data(p.boxedBytes())));

    std::optional<Point> back = p.unbox<Point>("{CGPoint=dd}");
    // Must be an ASSERT: going on with an empty optional would make the dereferences below
    // undefined.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->x, 3);
    EXPECT_EQ(back->y, 4);
    EXPECT_FALSE(size.unbox<Point>("{CGPoint=dd}").has_value());      // other type code
    // The code matches here, but a Rect needs 32 bytes and the box holds 16, so unbox gives
    // nothing instead of reading past the end.
    EXPECT_FALSE(p.unbox<Rect>("{CGPoint=dd}").has_value());          // other size
    EXPECT_FALSE(Value(3).unbox<Point>("{CGPoint=dd}").has_value());  // not a box
    EXPECT_TRUE(Value(3).objCType().empty());

    // Boxes are keys like any other value.
    Value d = Value::mutableDictionary();
    d.set(p, "point");
    // Found through a separate box with equal code and bytes, so keys match by content and not by
    // identity.
    EXPECT_EQ(d[same].str(), "point");
    EXPECT_TRUE(d[size].isNil());
    EXPECT_TRUE(p.copy().isIdenticalTo(p));  // immutable
}

// Builds digits times ten to the exponent, so "65" with -1 is 6.5. The text is passed separately
// and is what description() is expected to return, so a row must keep the two in agreement. The
// leading false is isNaN.
Value decimal(bool negative, const char* digits, int32_t exponent, const char* text) {
    return Value::decimal({false, negative, digits, exponent}, text);
}

TEST(ValueDecimal, ReadingsSeeThroughTheBox) {
    struct Case {
        Value number;
        double real;
        // Truncated toward zero (-6.5 gives -6) and clamped to the int64_t range, so 1e30 gives
        // INT64_MAX.
        int64_t integer;
        // Negative values wrap modulo 2^64, so -6.5 gives 2^64 - 6, while values too large clamp
        // to UINT64_MAX.
        uint64_t unsignedInteger;
        // Clamped to its own range, not cut from the 64-bit result: the low 32 bits of INT64_MIN
        // would give 0, but INT32_MIN is expected.
        int32_t int32;
        // Tests the value before truncation: 0.005 is true although its integer readings are 0.
        bool boolean;
        const char* description;
    } cases[] = {
        {decimal(false, "65", -1, "6.5"), 6.5, 6, 6, 6, true, "6.5"},
        {decimal(true, "65", -1, "-6.5"), -6.5, -6, static_cast<uint64_t>(-6), -6, true, "-6.5"},
        {decimal(false, "100", -2, "1"), 1, 1, 1, 1, true, "1"},
        {decimal(false, "1", 2, "100"), 100, 100, 100, 100, true, "100"},
        {decimal(false, "0", 0, "0"), 0, 0, 0, 0, false, "0"},
        {decimal(false, "5", -3, "0.005"), 0.005, 0, 0, 0, true, "0.005"},
        {decimal(false, "1", 30, "1000000000000000000000000000000"), 1e30, INT64_MAX, UINT64_MAX, INT32_MAX, true,
         "1000000000000000000000000000000"},
        {decimal(true, "9223372036854775808", 0, "-9223372036854775808"), -9223372036854775808.0, INT64_MIN,
         static_cast<uint64_t>(INT64_MIN), INT32_MIN, true, "-9223372036854775808"},
        {decimal(false, "18446744073709551615", 0, "18446744073709551615"), 18446744073709551615.0, INT64_MAX,
         UINT64_MAX, INT32_MAX, true, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        const Value& v = c.number;
        EXPECT_TRUE(v.isNumber()) << c.description;
        EXPECT_TRUE(v.isDecimal());
        EXPECT_EQ(v.classOf(), NSClassFromString("NSDecimalNumber"));
        EXPECT_TRUE(v.isKindOfClass("NSNumber"));
        EXPECT_DOUBLE_EQ(v.doubleValue(), c.real) << c.description;
        EXPECT_EQ(v.integerValue(), c.integer) << c.description;
        EXPECT_EQ(v.unsignedValue(), c.unsignedInteger) << c.description;
        EXPECT_EQ(v.intValue(), c.int32) << c.description;
        EXPECT_EQ(v.boolValue(), c.boolean) << c.description;
        EXPECT_EQ(v.description(), c.description);
    }
    Value nan = Value::decimal({true, false, "0", 0}, "NaN");
    EXPECT_TRUE(std::isnan(nan.doubleValue()));
    EXPECT_EQ(nan.integerValue(), 0);
    EXPECT_FALSE(nan.boolValue());
    EXPECT_EQ(nan.description(), "NaN");
    // Stops the test before the next line would dereference a null pointer.
    ASSERT_NE(nan.decimalParts(), nullptr);
    EXPECT_TRUE(nan.decimalParts()->isNaN);
    EXPECT_EQ(Value(1).decimalParts(), nullptr);
    // A decimal in a container prints as numbers do there.
    EXPECT_EQ(A({decimal(false, "65", -1, "6.5")}).description(), "(\n    \"6.5\"\n)");
}

// Comparison goes by exact value, not spelling or storage: 650 with exponent -2 and 65 with -1
// both normalise to 65 and -1.
TEST(ValueDecimal, EqualsNumbersOfTheSameValueAndHashesAlike) {
    struct Case {
        Value decimal;
        Value other;
        bool equal;
    } cases[] = {
        {decimal(false, "65", -1, "6.5"), Value(6.5), true},
        {decimal(false, "650", -2, "6.5"), decimal(false, "65", -1, "6.5"), true},
        {decimal(false, "1", -1, "0.1"), Value(0.1), true},    // the double's shortest text is 0.1
        {decimal(false, "1", -1, "0.1"), Value(0.1f), false},  // 0.100000001490116...
        {decimal(false, "5", 0, "5"), Value(5), true},
        {decimal(false, "5", 0, "5"), Value(uint64_t{5}), true},
        {decimal(false, "1", 0, "1"), Value(true), true},
        {decimal(false, "0", 0, "0"), Value(0.0), true},
        {decimal(true, "0", 0, "0"), Value(0), true},  // no negative zero
        {decimal(false, "1", 19, "10000000000000000000"), Value(uint64_t{10000000000000000000u}), true},
        {decimal(false, "1", 19, "10000000000000000000"), Value(1e19), true},
        {decimal(true, "1", 19, "-10000000000000000000"), Value(-1e19), true},
        // 2^53 + 1 has no double: the nearest double is another number.
        {decimal(false, "9007199254740993", 0, "9007199254740993"), Value(9007199254740992.0), false},
        {decimal(false, "9007199254740993", 0, "9007199254740993"), Value(int64_t{9007199254740993}), true},
        {decimal(false, "65", -1, "6.5"), Value(6), false},
        {decimal(false, "65", -1, "6.5"), Value("6.5"), false},
        {Value::decimal({true}, "NaN"), Value::decimal({true}, "NaN"), true},
        {Value::decimal({true}, "NaN"), Value(std::numeric_limits<double>::quiet_NaN()), false},
        {decimal(false, "1", 0, "1"), Value(std::numeric_limits<double>::infinity()), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.decimal.isEqual(c.other), c.equal) << c.decimal.description() << " vs " << c.other.description();
        // Asked in both directions because the receiver may be a double, an integer or a string,
        // and the answer must not depend on the side.
        EXPECT_EQ(c.other.isEqual(c.decimal), c.equal) << c.other.description();
        if (c.equal) {
            // Equal values must share a hash or hashed lookups would miss them; unequal ones may
            // collide, so nothing is asserted for them.
            EXPECT_EQ(c.decimal.hash(), c.other.hash()) << c.decimal.description();
        }
    }
    // A dictionary finds a decimal key by an equal number.
    Value d = Value::mutableDictionary();
    d.set(decimal(false, "25", -1, "2.5"), "x");
    EXPECT_EQ(d[Value(2.5)].str(), "x");
}

}  // namespace
