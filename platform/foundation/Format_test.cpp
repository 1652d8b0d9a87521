/*
 * Checks the formatter through its public functions by comparing whole results with expected text.
 * Integer and real conversions run from tables of format, argument and result; the other tests
 * call NSStringWithFormat directly. The last test follows a formatted line into the platform log.
 */
#include "platform/foundation/Format.h"

#include <gtest/gtest.h>

#include "platform/runtime/Log.h"

namespace {

TEST(Format, ObjectConversion) {
    Value nil;
    std::string s = "text";
    const char* nullText = nullptr;
    EXPECT_EQ(NSStringWithFormat("%@", Value("abc")), "abc");
    EXPECT_EQ(NSStringWithFormat("%@", Value(42)), "42");
    EXPECT_EQ(NSStringWithFormat("%@", nil), "(null)");
    // A null object is a value of its own and prints differently from nil, which gives "(null)".
    EXPECT_EQ(NSStringWithFormat("%@", Value::null()), "<null>");
    EXPECT_EQ(NSStringWithFormat("%@", nullptr), "(null)");
    EXPECT_EQ(NSStringWithFormat("%@", nullText), "(null)");
    EXPECT_EQ(NSStringWithFormat("%@=%@", s, 7), "text=7");
    EXPECT_EQ(NSStringWithFormat("%@/%@ (%@; iOS %@; Scale/%0.2f)", "App", "1.0", "iPhone", "16.0", 3.0),
              "App/1.0 (iPhone; iOS 16.0; Scale/3.00)");
    EXPECT_EQ(NSStringWithFormat("[%@]"), "[(null)]");  // missing argument
    auto object = std::make_shared<NSObject>();
    // The object's text is not fixed here; what matters is that "%@" gives the same text as Value
    // does.
    EXPECT_EQ(NSStringWithFormat("%@", object), Value(object).description());
    // An empty pointer to a runtime object is wrapped in a Value and prints as nil, not as an
    // address.
    EXPECT_EQ(NSStringWithFormat("%@", std::shared_ptr<NSObject>()), "(null)");
}

TEST(Format, IntegerConversions) {
    const Value minusFour("-4");  // arguments are held by reference: keep it alive
    // The argument is a FormatArg, so one table can mix integers, text, Booleans and Values.
    struct Case {
        const char* format;
        FormatArg arg;
        std::string expected;
    } cases[] = {
        {"%d", 42, "42"},
        {"%d", -7, "-7"},
        {"%i", 5, "5"},
        {"%d", int64_t(4294967297), "1"},  // no modifier: 32 bits
        {"%ld", int64_t(4294967297), "4294967297"},
        {"%lld", int64_t(-9000000000), "-9000000000"},
        {"%lu", uint64_t(18446744073709551615u), "18446744073709551615"},
        {"%llu", uint64_t(12), "12"},
        {"%u", -1, "4294967295"},
        {"%zd", size_t(3), "3"},
        {"%zu", size_t(3), "3"},
        {"%zi", 9, "9"},
        {"%05d", 42, "00042"},
        {"%05d", 128, "00128"},
        {"%-5d|", 42, "42   |"},
        {"%+d", 3, "+3"},
        {"%x", 255, "ff"},
        {"%X", 255, "FF"},
        {"%02x", 10, "0a"},
        {"%02x", uint8_t(0xAB), "ab"},
        {"%08X", 0xBEEF, "0000BEEF"},
        {"%08x", -1, "ffffffff"},
        {"%o", 8, "10"},
        {"%c", 'A', "A"},
        {"%d", true, "1"},
        {"%d", 3.9, "3"},       // a real for %d is truncated
        {"%d", "12abc", "12"},  // text for %d reads its leading integer
        {"%d", minusFour, "-4"},
        {"%d", FormatArg(), "0"},  // missing
    };
    // Calls the engine with a span of one argument. The format is added to the failure message,
    // because the row is not otherwise named.
    for (const auto& c : cases)
        EXPECT_EQ(NSStringWithFormatArgs(c.format, std::span<const FormatArg>(&c.arg, 1)), c.expected) << c.format;
}

TEST(Format, RealConversions) {
    struct Case {
        const char* format;
        double value;
        std::string expected;
    } cases[] = {
        {"%f", 1.5, "1.500000"},
        {"%.2f", 3.14159, "3.14"},
        {"%.2f", 2.675, "2.67"},  // binary value below the half
        {"%.0f", 2.5, "2"},       // ties to even, as the C library does
        {"%.f", 1700000000123.4, "1700000000123"},
        {"%0.f", 9.6, "10"},
        {"%0.2f", 3.0, "3.00"},
        {"%.1f", 0.25, "0.2"},
        {"%5.1f", 3.14159, "  3.1"},
        {"%e", 12345.678, "1.234568e+04"},
        {"%g", 0.0001, "0.0001"},
        {"%g", 1e20, "1e+20"},
        {"%0.1g", 0.25, "0.2"},
        {"%0.1g", 15.0, "2e+01"},
    };
    for (const auto& c : cases) EXPECT_EQ(NSStringWithFormat(c.format, c.value), c.expected) << c.format;
    // The integer 7 is turned into a double before the C library sees it; passing it on unchanged
    // to "%f" would be undefined.
    EXPECT_EQ(NSStringWithFormat("%.2f", 7), "7.00");  // an integer for %f
    EXPECT_EQ(NSStringWithFormat("%.2f", Value("1.239")), "1.24");
    EXPECT_EQ(NSStringWithFormat("%f"), "0.000000");
}

TEST(Format, TextPointerPositionalAndLiterals) {
    int x = 0;
    EXPECT_EQ(NSStringWithFormat("%s", "abc"), "abc");
    EXPECT_EQ(NSStringWithFormat("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(NSStringWithFormat("%-6s|", "ab"), "ab    |");
    EXPECT_EQ(NSStringWithFormat("%.2s", "abcdef"), "ab");
    EXPECT_EQ(NSStringWithFormat("%5@", "ab"), "   ab");
    EXPECT_EQ(NSStringWithFormat("%p", nullptr), "0x0");
    // The address changes from run to run, so only its prefix is compared.
    EXPECT_EQ(NSStringWithFormat("%p", &x).substr(0, 2), "0x");
    EXPECT_EQ(NSStringWithFormat("100%%"), "100%");
    // Positions pick the arguments out of order: the second is printed first.
    EXPECT_EQ(NSStringWithFormat("%2$@-%1$@", "a", "b"), "b-a");
    // A position may be used twice, and the single argument serves both.
    EXPECT_EQ(NSStringWithFormat("%1$d %1$d", 5), "5 5");
    // The "*" takes the 4 as the width, which leaves 7 as the value to print.
    EXPECT_EQ(NSStringWithFormat("%*d|", 4, 7), "   7|");
    // 2.25 is exact in binary, so this is a true tie and rounds to the even digit: 2.2.
    EXPECT_EQ(NSStringWithFormat("%.*f", 1, 2.25), "2.2");
    EXPECT_EQ(NSStringWithFormat("%ld%@", 3L, "x"), "3x");
    EXPECT_EQ(NSStringWithFormat("50%"), "50%");        // dangling percent kept
    EXPECT_EQ(NSStringWithFormat("%y %d", 1), "%y 1");  // unknown conversion kept, consumes nothing
    // With no space between them, the output of "%.f" (1700000000123) runs straight into that of
    // "%ld" (42).
    EXPECT_EQ(NSStringWithFormat("%.f%ld", 1700000000123.0, 42L), "170000000012342");
}

TEST(Format, NSLogWritesThroughThePlatformLog) {
    LogCapture capture;
    NSLog("value %@ %d", "x", 3);
    // Looks for the text inside the captured log, since the log adds a time stamp of its own.
    EXPECT_TRUE(capture.contains("value x 3"));
}

}  // namespace
