#include "KDIDLib/TKBase64.h"

#include <gtest/gtest.h>

namespace {

std::string text(const Value& data) {
    return data.isData() ? std::string(data.bytes().begin(), data.bytes().end()) : "<none>";
}
Value bytes(const std::string& s) { return Value::data(s.data(), s.size()); }

TEST(KDIDTKBase64, Encodes) {
    EXPECT_EQ(KDIDTKBase64::stringByEncodingData(bytes("abc")), Value("YWJj"));
    EXPECT_EQ(KDIDTKBase64::stringByEncodingData(bytes("ab")), Value("YWI="));
    EXPECT_EQ(KDIDTKBase64::stringByEncodingData(bytes("a")), Value("YQ=="));
    EXPECT_EQ(KDIDTKBase64::stringByWebSafeEncodingDataPadded(bytes("ab"), false), Value("YWI"));
    EXPECT_EQ(KDIDTKBase64::stringByWebSafeEncodingDataPadded(bytes("a"), false), Value("YQ"));
    EXPECT_EQ(KDIDTKBase64::stringByWebSafeEncodingDataPadded(bytes("\xfb\xff"), true), Value("-_8="));
    EXPECT_EQ(text(KDIDTKBase64::encodeData(bytes("\xfb\xff"))), "+/8=");
    EXPECT_EQ(text(KDIDTKBase64::encodeBytesLength("abcd", 4)), "YWJjZA==");
    // Nothing in, nothing out (not an empty result).
    EXPECT_TRUE(KDIDTKBase64::encodeData(bytes("")).isNil());
    EXPECT_TRUE(KDIDTKBase64::stringByEncodingBytesLength(nullptr, 3).isNil());
}

TEST(KDIDTKBase64, DecodesByItsOwnRules) {
    struct Case {
        std::string input;
        bool webSafe;
        std::string expected;  // "<none>" for no result
    } cases[] = {
        {"YWJj", false, "abc"},
        {"YWI", false, "<none>"},   // the standard decoder requires padding
        {"YWI", true, "ab"},        // the web-safe one does not
        {"YWI=", true, "ab"},       // but accepts it
        {"YW Jj\n", false, "abc"},  // whitespace is skipped
        {"YW\tJ\x0b\x0c\rj", false, "abc"},
        {"YW\xa0Jj\xff", false, "abc"},                    // 0xA0 and 0xFF are whitespace too
        {std::string("YWJj\0garbage", 12), false, "abc"},  // a zero byte ends the input
        {"YW*j", false, "<none>"},
        {"YQ=", false, "<none>"},  // one "=" where two are needed
        {"YQ==x", false, "<none>"},
        {"YQ== \n", false, "a"},
        {"YQ= =", false, "a"},      // whitespace between the two "="
        {"YR==", false, "<none>"},  // leftover bits set
        {"YQ==", false, "a"},
        {"Y===", false, "<none>"},
        {"=", false, "<none>"},
        {"YWJ=j", false, "<none>"},
        {"", false, "<none>"},
        {" \n ", false, "<none>"},  // only whitespace: no result
        {"+/8=", true, "<none>"},   // the web-safe decoder rejects + and /
        {"-_8=", false, "<none>"},  // the standard one - and _
        {"-_8=", true, "\xfb\xff"},
        {"YWJjZA", true, "abcd"},
        {"YWJjZ", true, "<none>"},          // a lone sextet makes no byte
        {"\xc3\xa9YWJj", false, "<none>"},  // non-ASCII text never decodes
    };
    for (const auto& c : cases) {
        Value out =
            c.webSafe ? KDIDTKBase64::webSafeDecodeData(bytes(c.input)) : KDIDTKBase64::decodeData(bytes(c.input));
        EXPECT_EQ(text(out), c.expected) << (c.webSafe ? "web-safe " : "standard ") << c.input;
    }
    EXPECT_EQ(text(KDIDTKBase64::decodeString(Value("YWJj"))), "abc");
    EXPECT_EQ(text(KDIDTKBase64::webSafeDecodeString(Value("YWI"))), "ab");
    EXPECT_TRUE(KDIDTKBase64::decodeString(Value()).isNil());
}

TEST(KDIDTKBase64, EveryLengthRoundTripsInBothAlphabets) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    for (size_t n = 1; n <= all.size(); n += 7) {
        Value input = bytes(all.substr(0, n));
        EXPECT_EQ(KDIDTKBase64::decodeData(KDIDTKBase64::encodeData(input)), input) << n;
        EXPECT_EQ(KDIDTKBase64::webSafeDecodeData(KDIDTKBase64::webSafeEncodeDataPadded(input, false)), input) << n;
        EXPECT_EQ(KDIDTKBase64::webSafeDecodeData(KDIDTKBase64::webSafeEncodeDataPadded(input, true)), input) << n;
    }
}

}  // namespace
