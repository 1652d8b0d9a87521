/*
 * Pins down how NSScanner moves through a text, using Google Test. Tables of short inputs cover
 * whole integers and hexadecimal numbers, including clamping and partial reads. A longer text is
 * then read by one scanner whose position carries over from call to call, so those checks depend
 * on their order.
 */
#include "platform/foundation/NSScanner.h"

#include <gtest/gtest.h>

namespace {

// "Reads a whole 32-bit integer and reaches the end".
bool isPureInt(const std::string& s) {
    NSScanner scanner(s);
    int32_t v = 0;
    // Both halves matter: "12a" scans as 12 but leaves "a", so isAtEnd makes the answer false. In
    // " 7 " the trailing blank is skipped and the text still passes.
    return scanner.scanInt(&v) && scanner.isAtEnd();
}

TEST(NSScanner, WholeIntegerTexts) {
    struct Case {
        const char* text;
        bool pure;
    } cases[] = {{"123", true},  {"-42", true}, {" 7 ", true},  {"+0", true},          {"12a", false},
                 {"1.5", false}, {"", false},   {"abc", false}, {"99999999999", true},  // clamps, still reads
                 {"- 1", false}, {"1 2", false}};
    for (const auto& c : cases) EXPECT_EQ(isPureInt(c.text), c.pure) << c.text;
    NSScanner big("99999999999");
    int32_t v = 0;
    ASSERT_TRUE(big.scanInt(&v));
    EXPECT_EQ(v, INT32_MAX);
}

TEST(NSScanner, HexAndSequencesOfScans) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {{"ff", true, 255},
                 {"0x1A", true, 26},
                 {"7fzz", true, 127},
                 {"zz", false, 0},
                 {"0x", true, 0},  // "0" is read, the "x" stays
                 {"FFFFFFFFFF", true, UINT32_MAX}};
    for (const auto& c : cases) {
        NSScanner s(c.text);
        uint32_t v = 0;
        EXPECT_EQ(s.scanHexInt(&v), c.ok) << c.text;
        // v restarts at 0 for each row, so "zz" also checks that a failed scan leaves 0 there.
        EXPECT_EQ(v, c.value) << c.text;
    }
    NSScanner s("width: 12.5px; \xF0\x9F\x98\x80 tail");
    std::string word;
    double d = 0;
    EXPECT_TRUE(s.scanUpToString(":", &word));
    EXPECT_EQ(word, "width");
    EXPECT_TRUE(s.scanString(":"));
    EXPECT_TRUE(s.scanDouble(&d));
    EXPECT_EQ(d, 12.5);
    EXPECT_FALSE(s.scanInt(nullptr));  // "px" is not a number; position stays
    EXPECT_TRUE(s.scanString("PX;"));  // case-insensitive by default
    // Skipped characters count too: "width:" is 6 units, the blank 1, "12.5" 4 and "px;" 3.
    EXPECT_EQ(s.scanLocation(), 14u);
    EXPECT_TRUE(s.scanUpToCharactersFromSet(NSCharacterSet::whitespaceCharacterSet(), &word));
    EXPECT_EQ(word, "\xF0\x9F\x98\x80");
    EXPECT_EQ(s.scanLocation(), 17u);  // the emoji counts two units
    EXPECT_TRUE(s.scanCharactersFromSet(NSCharacterSet::letterCharacterSet(), &word));
    EXPECT_EQ(word, "tail");
    EXPECT_TRUE(s.isAtEnd());
}

}  // namespace
