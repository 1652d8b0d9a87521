#include "sandbox/channel/ChannelCodec.h"

#include <gtest/gtest.h>

namespace sandbox::channel {
namespace {

Key simpleKey() {
    Key k{};
    for (size_t i = 0; i < 64; ++i) k[i] = static_cast<uint16_t>(i * 3);
    return k;
}

TEST(ChannelCodec, Base64StrictInBothDirections) {
    EXPECT_EQ(base64Encode("{\"a\":\"1\"}"), "eyJhIjoiMSJ9");
    EXPECT_EQ(base64Encode("ab"), "YWI=");
    EXPECT_EQ(base64Decode("YWI="), "ab");
    for (const char* bad : {"YWI", "YW=I", "Y===", "YWI=\r\n", "YW!=", "YWI=YWI="})
        EXPECT_FALSE(base64Decode(bad)) << bad;
    std::string lines = base64Encode(std::string(60, 'z'), 64);
    EXPECT_EQ(lines.find("\r\n"), 64u);
}

TEST(ChannelCodec, CodedTextChecksNumbersFrameAndLines) {
    Key key = simpleKey();
    std::string b64 = base64Encode(std::string(70, 'q'), 64);
    std::string coded = codeText(b64, key);
    std::string why;
    auto back = uncodeRequestText(coded, key, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(base64Decode(*back), std::string(70, 'q'));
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

TEST(ChannelCodec, InflateReadsStoredBlocksAndRefusesDamage) {
    std::string text = "hello, 世界";
    for (auto w : {Wrapper::Gzip, Wrapper::Zlib}) {
        std::string packed = deflateStored(text, w);
        EXPECT_EQ(inflate(packed), text);
        std::string damaged = packed;
        damaged[damaged.size() - 5] ^= 1;
        EXPECT_FALSE(inflate(damaged));
        EXPECT_FALSE(inflate(packed.substr(0, packed.size() - 3)));
    }
    EXPECT_EQ(inflate(deflateStored(std::string(70000, 'a'), Wrapper::Gzip)), std::string(70000, 'a'));
    EXPECT_FALSE(inflate("garbage"));
    EXPECT_FALSE(inflate(deflateStored(std::string(100, 'a'), Wrapper::Gzip), nullptr, 50));
}

TEST(ChannelCodec, JsonCompactnessAndEscapes) {
    auto j = parseJson(R"({"a":"\u4e2d\ud83d\ude42\/","b":[1,-2.5e3,true,null]})", true);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->find("a")->text, "中🙂/");
    EXPECT_EQ(j->find("b")->items.size(), 4u);
    EXPECT_FALSE(parseJson(R"({"a": "1"})", true));
    EXPECT_TRUE(parseJson(R"({"a": "1"})", false));
    EXPECT_FALSE(parseJson(R"({"a":"\ud83d"})", true));
    EXPECT_FALSE(parseJson(R"({"a":"1"} x)", false));
    EXPECT_EQ(writeJson(*parseJson(R"({"t":"a\"b\n"})", true)), R"({"t":"a\"b\n"})");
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
