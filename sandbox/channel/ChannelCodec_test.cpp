/*
 * Checks that a coded text reads back to the same Base64, that malformed texts are refused with
 * the fitting reason, and that forms decode.
 */
#include "sandbox/channel/ChannelCodec.h"

#include <gtest/gtest.h>

namespace sandbox::channel {
namespace {

// Offsets 0, 3, 6 up to 189 all differ, so using a wrong key position changes the result.
Key simpleKey() {
    Key k{};
    for (size_t i = 0; i < 64; ++i) k[i] = static_cast<uint16_t>(i * 3);
    return k;
}

TEST(ChannelCodec, CodedTextChecksNumbersFrameAndLines) {
    Key key = simpleKey();
    // 70 bytes make 96 Base64 characters, a line of 64 and one of 32, so the text has a line break
    // and runs past the key's 64 entries.
    std::string b64 = base64Encode(std::string(70, 'q'), 64);
    std::string coded = codeText(b64, key);
    std::string why;
    auto back = uncodeRequestText(coded, key, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(base64Decode(*back), std::string(70, 'q'));
    // The reason is matched as a part, since many messages end in a position.
    struct Case {
        std::string text;
        const char* reason;
    } cases[] = {
        {"a" + coded.substr(1), "frame"},
        {"x077_1y", "leading zero"},
        {"x+77y", "non-digit"},
        {"x77__78y", "malformed"},
        {codeText(base64Encode(std::string(48, 'a')) + "\r\n", key), "line break after the last line"},
        {codeText("YWJj\r\nYWJj", key), "short Base64 line"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(uncodeRequestText(c.text, key, &reason)) << c.text;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(ChannelCodec, Forms) {
    auto f = parseForm("sj=138&username=&type=8&name=%E4%B8%AD+x");
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)["sj"], "138");
    EXPECT_EQ((*f)["username"], "");
    EXPECT_EQ((*f)["name"], "中 x");
    EXPECT_FALSE(parseForm("a=%4"));
}

}  // namespace
}  // namespace sandbox::channel
