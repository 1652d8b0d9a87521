// The request coding, checked against the fake server's own codec (OpenSSL's
// DES and MD5, the fakes' own Base64), never against itself.
#include "aggregator/NSString+Extend.h"

#include <gtest/gtest.h>

#include "aggregator/NSData+Extend.h"
#include "sandbox/aggregator/AggregatorWire.h"
#include "sandbox/kit/Base64.h"

using sandbox::AggregatorWire;

namespace {

// Undoes the plus escape and the Base64 with the fakes' code, leaving the raw cipher bytes. The
// dereference needs valid Base64, so it must be given a real cipher text.
std::string unescapedCipher(const Value& e) {
    return *sandbox::kit::base64Decode(AggregatorWire::unescapePlus(e.str()));
}

TEST(RequestCoding, DESKeysAreTheFirstEightBytesZeroPadded) {
    struct Case {
        const char* key;
        // Held as std::string with explicit lengths because the expected keys contain zero bytes,
        // which would end a C string early.
        std::string bytes;
    } cases[] = {
        {"abc", std::string("abc\0\0\0\0\0", 8)},
        {"quenbrisk", "quenbris"},
        {"0123456789abcdef0123456789abcdef", "01234567"},
        {"", std::string(8, '\0')},
    };
    for (const Case& c : cases) {
        Bytes key = NSData_Extend::desKey(c.key);
        EXPECT_EQ(std::string(key.begin(), key.end()), c.bytes) << c.key;
        // The fake deciphers what we encipher under the same key rule.
        Value e = NSString_Extend::urlEncodeFromBase64StrOfDES128Encryptt("{\"k\":1}", c.key);
        // Agreement on the key bytes is not enough: the fake must also recover the text, which
        // ties block mode and padding to its own.
        EXPECT_EQ(AggregatorWire::desDecrypt(unescapedCipher(e), c.key), "{\"k\":1}") << c.key;
    }
}

TEST(RequestCoding, CipherLengthsAlwaysGrowByPadding) {
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 16u}) {
        auto cipher = NSData_Extend::des128Encryptt(Bytes(n, 'x'), "k");
        ASSERT_TRUE(cipher);
        // Integer division makes a full block grow by another: 7 bytes give 8, 8 give 16, and 0
        // still gives 8.
        EXPECT_EQ(cipher->size(), (n / 8 + 1) * 8) << n;
        EXPECT_EQ(NSData_Extend::des128Decryptt(*cipher, "k"), Bytes(n, 'x'));
    }
    auto cipher = *NSData_Extend::des128Encryptt(Bytes(8, 'x'), "right");
    // Eight bytes encipher to 16, so dropping one leaves 15.
    EXPECT_FALSE(NSData_Extend::des128Decryptt(Bytes(cipher.begin(), cipher.end() - 1), "right"));  // not whole blocks
    EXPECT_TRUE(NSData_Extend::des128Decryptt(Value::data(Bytes(12, 1)), "k").isNil());
    // A wrong key gives bad padding almost always; never the plain text.
    auto wrong = NSData_Extend::des128Decryptt(cipher, "wrong");
    // A wrong key may by chance leave padding that looks valid, so a result is allowed as long as
    // it differs from the text.
    EXPECT_TRUE(!wrong || *wrong != Bytes(8, 'x'));
}

TEST(RequestCoding, PlusIsTheOnlyEscapedCharacter) {
    // Find a text whose cipher's Base64 holds "+", "/" and "=".
    for (int i = 0; i < 2000; ++i) {
        std::string json = "{\"n\":" + std::to_string(i) + "}";
        Value plain = NSString_Extend::base64FromDES128Encrypt(json, "key12345");
        // Which number yields both characters depends on the cipher, so others are passed over;
        // reaching the end of the loop fails the test instead of passing it unchecked.
        if (plain.str().find('+') == std::string::npos || plain.str().find('/') == std::string::npos) continue;
        Value e = NSString_Extend::urlEncodeFromBase64StrOfDES128Encryptt(json, "key12345");
        EXPECT_EQ(e.str().find('+'), std::string::npos);
        EXPECT_NE(e.str().find("%2B"), std::string::npos);
        EXPECT_NE(e.str().find('/'), std::string::npos);
        // The JSON is 7 to 10 bytes long, so its cipher is 8 or 16 bytes. Neither is a multiple of
        // 3, so the Base64 ends in "=".
        EXPECT_EQ(e.str().back(), '=');
        EXPECT_EQ(sandbox::kit::base64Encode(*AggregatorWire::desEncrypt(json, "key12345")), plain.str());
        EXPECT_EQ(NSString_Extend::urlDecodeFromBase64StrOfDes128Decryptt(e.str(), "key12345").str(), json);
        EXPECT_EQ(NSString_Extend::DES128DecryptBase64StrWithKey(plain.str(), "key12345").str(), json);
        return;
    }
    FAIL() << "no cipher with '+' and '/' found";
}

TEST(RequestCoding, DigestsAndTexts) {
    EXPECT_EQ(NSString_Extend::md5Stringg(""), "");
    EXPECT_EQ(NSString_Extend::md5Stringg("abc"), AggregatorWire::md5Hex("abc"));
    // The length of 7 carries the zero byte into the call; without it the literal would already
    // stop at "abc" and the cut would go untested.
    EXPECT_EQ(NSString_Extend::md5Stringg(std::string("abc\0def", 7)), AggregatorWire::md5Hex("abc"));
    EXPECT_EQ(NSString_Extend::base64Stringg(""), "");
    EXPECT_EQ(NSString_Extend::base64Stringg("{\"a\":1}"), sandbox::kit::base64Encode("{\"a\":1}"));
    EXPECT_EQ(NSString_Extend::stringFromBase64Stringg("YWJj"), "");
    // The space and "!" lie outside the Base64 alphabet, so decoding fails before DES is reached.
    EXPECT_TRUE(NSString_Extend::urlDecodeFromBase64StrOfDes128Decryptt("not base64!", "k").isNil());
    // Deciphered bytes that are not UTF-8 give nil.
    std::string cipher = *AggregatorWire::desEncrypt("\xff\xfe", "k");
    // The byte 0xff occurs nowhere in UTF-8. Base64 and DES both succeed here, which leaves the
    // final text conversion to give nil.
    EXPECT_TRUE(NSString_Extend::DES128DecryptBase64StrWithKey(sandbox::kit::base64Encode(cipher), "k").isNil());
}

}  // namespace
