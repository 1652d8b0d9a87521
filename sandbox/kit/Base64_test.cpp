#include "sandbox/kit/Base64.h"

#include <gtest/gtest.h>

namespace sandbox::kit {
namespace {

TEST(KitBase64, DecodesStrictly) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"+/+/", std::string("\xfb\xff\xbf", 3)},
        {"Zg=", std::nullopt},       // not whole groups
        {"YWI", std::nullopt},       // not whole groups
        {"Zh==", std::nullopt},      // bits under the padding
        {"Zm9=", std::nullopt},      // bits under the padding
        {"Zg==Zm9v", std::nullopt},  // padding inside
        {"YW=I", std::nullopt},      // data after padding
        {"Y===", std::nullopt},      // three pads
        {"Zm9v\n", std::nullopt},    // line break
        {"YWI=\r\n", std::nullopt},  // line break
        {"Zm-v", std::nullopt},      // web-safe alphabet
        {"YW!=", std::nullopt},      // outside the alphabet
        {"Zm9%2B", std::nullopt},    // still escaped
    };
    for (const Case& c : cases) EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

TEST(KitBase64, EncodesPaddedInOneLineOrLines) {
    EXPECT_EQ(base64Encode("{\"a\":\"1\"}"), "eyJhIjoiMSJ9");
    EXPECT_EQ(base64Encode("ab"), "YWI=");
    EXPECT_EQ(base64Encode("\xfb\xff\xbf"), "+/+/");
    std::string lines = base64Encode(std::string(60, 'z'), 64);
    EXPECT_EQ(lines.find("\r\n"), 64u);
    EXPECT_EQ(lines.substr(66), base64Encode(std::string(60, 'z')).substr(64));
}

}  // namespace
}  // namespace sandbox::kit
