// Which addresses the screens hand to other applications, and how they are
// named in log lines.
#include "channel/screens/ZQOpenURL.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs an address with the expected verdict: scheme case must not matter, a web address
// needs a host, and other schemes, the empty text and plain words are refused.
TEST(ZQOpenURLTest, OnlyWebAddressesAndTheBoxSchemeLeave) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://box.channel.test/welcome?ag=9", true},
        {"http://box.channel.test/", true},
        {"HTTPS://box.channel.test/", true},
        {"tavoBox://quickLogin&77", true},
        {"tavobox://quickLogin&77", true},
        {"https:///no-host", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"tel:10086", false},
        {"otherapp://pay?token=1", false},
        {"", false},
        {"not a url", false},
    };
    // The address is streamed into the failure message, since a failing row could not be told
    // apart otherwise.
    for (const auto& c : cases) EXPECT_EQ(ZQOpenURL::isAllowed(Value(c.url)), c.allowed) << c.url;
    // An absent value and a number are refused by the string check, before any parsing.
    EXPECT_FALSE(ZQOpenURL::isAllowed(Value()));
    EXPECT_FALSE(ZQOpenURL::isAllowed(Value(int64_t(5))));
}

TEST(ZQOpenURLTest, LogLinesNameTheAddressWithoutItsQuery) {
    EXPECT_EQ(ZQOpenURL::withoutQuery("https://h/p?user=a&sign=b"), "https://h/p");
    // The cut is made at whichever of "?" and "#" comes first, so a "?" inside the fragment
    // changes nothing.
    EXPECT_EQ(ZQOpenURL::withoutQuery("https://h/p#frag?x"), "https://h/p");
    EXPECT_EQ(ZQOpenURL::withoutQuery("https://h/p"), "https://h/p");
}

}  // namespace
