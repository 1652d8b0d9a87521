/*
 * Checks the shape and distinctness of generated UUIDs, then which texts the parser accepts.
 */
#include "platform/foundation/NSUUID.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(NSUUID, RandomVersion4UpperCaseShape) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string s = NSUUID::UUID().UUIDString();
        ASSERT_EQ(s.size(), 36u);
        for (size_t k = 0; k < s.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(s[k], '-');
            } else {
                EXPECT_TRUE((s[k] >= '0' && s[k] <= '9') || (s[k] >= 'A' && s[k] <= 'F')) << s;
            }
        }
        EXPECT_EQ(s[14], '4');
        // The top bits of this byte are fixed at binary 10, leaving four possible digits.
        EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(NSUUID, ParseAcceptsEitherCaseAndRefusesOtherShapes) {
    auto u = NSUUID::initWithUUIDString("68753a44-4d6f-1226-9c60-0050e4c00067");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->UUIDString(), "68753A44-4D6F-1226-9C60-0050E4C00067");
    // In order: empty, one digit short, a wrong separator, a letter beyond F, and no dashes. Only
    // the third and fourth have the right length and reach the character checks.
    const char* bad[] = {"", "68753A44-4D6F-1226-9C60-0050E4C0006", "68753A44-4D6F-1226-9C60+0050E4C00067",
                         "68753A44-4D6F-1226-9C60-0050E4C0006G", "68753A444D6F12269C600050E4C00067"};
    for (const char* b : bad) EXPECT_FALSE(NSUUID::initWithUUIDString(b)) << b;
}

}  // namespace
