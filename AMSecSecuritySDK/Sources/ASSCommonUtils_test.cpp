/*
 * Checks the utilities against known digests, the platform's own digest and the sandbox gateway's
 * decoders, so that encoder and decoder cannot share one mistake. The plain tests need no set-up,
 * while the cipher test runs on PlatformTest because the record key comes from the bundle's
 * settings. Random inputs use fixed seeds, which makes a failure repeatable. The last test holds
 * three separate Base64 decoders to the same answers.
 */
#include "AMSecSecuritySDK/Sources/ASSCommonUtils.h"

#include <gtest/gtest.h>

#include <random>

#include "AMSecSecuritySDK/Sources/ASSSecurityTKBase64.h"
#include "AMSecSecuritySDK/Sources/AmbSecXCryptoTKBase64.h"
#include "KDIDLib/TKBase64.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/NSException.h"
#include "platform/security/CommonDigest.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/rpcgateway/GatewayCodecs.h"

namespace {

std::string sha1Of(const std::string& bytes) { return ASSCommonUtils::sha1FromString(Value(bytes)); }

TEST(ASSCommonUtils, OwnSHA1MatchesThePublishedVectorsAndThePlatform) {
    EXPECT_EQ(sha1Of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes is the shortest message whose padding no longer fits in one block, so this takes
    // the two-block tail.
    EXPECT_EQ(sha1Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 1000000 is 15625 blocks of 64 with nothing left over, so the tail holds padding alone.
    EXPECT_EQ(sha1Of(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // Every length around the block and padding boundaries, against the platform's digest.
    std::mt19937 random(17);
    // The range crosses the change from one tail block to two at 55/56, 119/120 and 183/184, and
    // the full blocks at 64, 128 and 192.
    for (size_t n = 0; n <= 200; ++n) {
        std::string bytes(n, '\0');
        // sha1FromString stops at a zero byte, so one in the input would make the two sides hash
        // different lengths.
        for (auto& c : bytes) c = static_cast<char>(1 + random() % 255);  // no zero byte
        EXPECT_EQ(sha1Of(bytes), Crypto::sha1Hex(bytes)) << n;
    }
    // Only the bytes before a zero byte count; the text always has 40 characters.
    EXPECT_EQ(sha1Of(std::string("abc\0def", 7)), sha1Of("abc"));
    EXPECT_EQ(sha1Of(std::string(1, '\0')), sha1Of(""));
}

TEST(ASSCommonUtils, ByteBufferAndHexWriter) {
    ASSByteBuffer buffer("abc", 3);
    buffer.resize(5);
    EXPECT_EQ(buffer.data()[3], 0);
    EXPECT_EQ(buffer.data()[4], 0);
    buffer.resize(1);
    EXPECT_EQ(buffer.length(), 1u);
    // Reading past length() is valid here because shrinking keeps the storage.
    EXPECT_EQ(buffer.data()[1], 0);  // shrinking zeroes what is beyond
    // Absurd lengths are refused before any allocation, and the buffer keeps what it had.
    EXPECT_THROW(ASSByteBuffer(SIZE_MAX / 2), NSException);
    // One byte over the limit. The length check below shows that the failed resize changed
    // nothing.
    EXPECT_THROW(buffer.resize(ASSByteBuffer::kMaxLength + 1), NSException);
    EXPECT_EQ(buffer.length(), 1u);
    const uint8_t bytes[] = {0x0f, 0xa0};
    // The fifth byte is the terminator EXPECT_STREQ needs, since writeHex adds none.
    char out[5] = {'x', 'x', 'x', 'x', 0};
    // Two bytes need four digits and only three fit. The size is checked before the first write,
    // so the x's survive.
    EXPECT_FALSE(ASSCommonUtils::writeHex(bytes, 2, out, 3));
    EXPECT_STREQ(out, "xxxx");
    EXPECT_FALSE(ASSCommonUtils::writeHex(bytes, 0, out, 4));
    EXPECT_TRUE(ASSCommonUtils::writeHex(bytes, 2, out, 4));
    EXPECT_STREQ(out, "0fa0");
}

TEST(ASSCommonUtils, TextHelpers) {
    EXPECT_TRUE(ASSCommonUtils::isBlankString(Value()));
    EXPECT_TRUE(ASSCommonUtils::isBlankString(Value("")));
    EXPECT_TRUE(ASSCommonUtils::isBlankString(Value("   ")));
    EXPECT_FALSE(ASSCommonUtils::isBlankString(Value("\t")));
    EXPECT_FALSE(ASSCommonUtils::isBlankString(Value(" a ")));
    EXPECT_TRUE(ASSCommonUtils::isBlankString(Value(12)));  // not a text
    EXPECT_EQ(ASSCommonUtils::stringFromSortedDictionary(D({{"b", 2}, {"A", 1}})), "A=1&b=2&");
    EXPECT_EQ(ASSCommonUtils::stringFromSortedDictionary(D({})), "");
    EXPECT_EQ(ASSCommonUtils::md5FromString(Value("abc")), Value("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_TRUE(ASSCommonUtils::md5FromString(Value()).isNil());
    // The key is present, but its value is a number, so the default comes back.
    EXPECT_EQ(ASSCommonUtils::getValueFromDictionaryWithKeyDefaultValue(D({{"k", 1}}), Value("k"), Value("d")),
              Value("d"));
    EXPECT_EQ(ASSCommonUtils::getValueFromDictionaryWithKeyDefaultValue(D({{"k", "v"}}), Value("k"), Value("d")),
              Value("v"));
    EXPECT_EQ(ASSCommonUtils::getValueFromProperty(Value()), "");
}

// Supplies the temporary bundle, whose Info.plist the cipher test rewrites to change the key.
class ASSCipherTest : public PlatformTest {};

TEST_F(ASSCipherTest, TheRecordCipherRoundTripsAndRefusesWhatItCannotRead) {
    // The text is 13 bytes in UTF-8: two characters of 3 bytes and 7 of one. Padding makes that
    // one 16-byte block.
    Value sealed = ASSCommonUtils::encryptWithAESandBASE64(Value("秘密 record"));
    ASSERT_TRUE(sealed.isString());
    EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(sealed), Value("秘密 record"));
    EXPECT_EQ(ASSCommonUtils::encryptWithAESandBASE64(Value("")), Value(""));
    EXPECT_TRUE(ASSCommonUtils::decryptStringWithBASE64andAES(Value("")).isNil());
    EXPECT_TRUE(ASSCommonUtils::decryptStringWithBASE64andAES(Value("not base64!")).isNil());
    // Well-formed Base64, so the refusal has to come from a later step than the decoding.
    EXPECT_TRUE(ASSCommonUtils::decryptStringWithBASE64andAES(Value("AAAAAAAAAAAAAAAAAAAAAA==")).isNil());
    EXPECT_TRUE(ASSCommonUtils::aesEncrypt(Value::data("x", 1), "").isNil());
    EXPECT_EQ(ASSCommonUtils::aesEncrypt(Value::data(Bytes{}), "key"), Value::data(Bytes{}));
    // The key text is a setting: another key cannot read the record.
    writeBundlePlist("Info.plist", D({{"CFBundleIdentifier", "com.test.app"}, {"ASSRecordKey", "another key text"}}));
    NSBundle::setMainBundlePath(bundlePath());
    // Compared with the original and not with nil, because a wrong key can occasionally give valid
    // padding and readable bytes.
    EXPECT_NE(ASSCommonUtils::decryptStringWithBASE64andAES(sealed), Value("秘密 record"));
}

TEST(ASSCommonUtils, GzipPackingIsReadByTheGatewaysOwnDecoders) {
    Value packed = ASSCommonUtils::gzipAndBase64String(Value("{\"type\":\"\",\"error\":\"line;\"}"));
    ASSERT_TRUE(packed.isString());
    auto bytes = sandbox::gateway::base64Decode(packed.str(), true);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(0, 4), "gzip");
    EXPECT_EQ(static_cast<uint8_t>((*bytes)[4]), 0x1f);
    EXPECT_EQ(static_cast<uint8_t>((*bytes)[5]), 0x8b);
    // The first four bytes are the "gzip" prefix, which is not part of the stream, so they are cut
    // off before unpacking.
    EXPECT_EQ(sandbox::gateway::gunzip(bytes->substr(4)), "{\"type\":\"\",\"error\":\"line;\"}");
    EXPECT_TRUE(ASSCommonUtils::gzipData(Value::data(Bytes{})).isNil());
    const Value none = ASSCommonUtils::gzipData(Value());  // no data: the stream of no bytes
    EXPECT_EQ(sandbox::gateway::gunzip(std::string(none.bytes().begin(), none.bytes().end())), "");
    // A large input grows the output buffer past its first 16 KiB.
    std::string noise;
    std::mt19937 random(3);
    // 26 equally likely letters carry about 4.7 bits each, so 40000 of them cannot shrink much
    // below 23500 bytes. That is past 16384 and forces the output buffer to grow.
    for (int i = 0; i < 40000; ++i) noise.push_back(static_cast<char>('a' + random() % 26));
    Value big = ASSCommonUtils::gzipData(Value::data(noise.data(), noise.size()));
    EXPECT_EQ(sandbox::gateway::gunzip(std::string(big.bytes().begin(), big.bytes().end())), noise);
    EXPECT_TRUE(ASSCommonUtils::encodeBase64Data(Value()).isNil());
    // The bits of fb ff split into 62, 63 and 60, which are "+", "/" and "8". The first two are
    // the characters in which the standard and web-safe alphabets differ.
    EXPECT_EQ(ASSCommonUtils::encodeBase64(Value::data("\xfb\xff", 2)), Value("+/8="));
}

TEST(ASSCommonUtils, TheThreeCopiesOfTheCodecAgree) {
    // Irregular inputs, where decoders tend to differ: white space, one "=" too few, non-zero
    // leftover bits in "YR==", web-safe characters and an empty text. Only agreement is checked,
    // not which answer is right.
    const Value inputs[] = {Value("YWJj"), Value("YW Jj\n"), Value("YQ="), Value("YR=="), Value("-_8"), Value("")};
    for (const Value& in : inputs) {
        EXPECT_EQ(ASSSecurityTKBase64::decodeString(in), KDIDTKBase64::decodeString(in)) << in.str();
        EXPECT_EQ(AmbSecXCryptoTKBase64::decodeString(in), KDIDTKBase64::decodeString(in)) << in.str();
        EXPECT_EQ(ASSSecurityTKBase64::webSafeDecodeString(in), AmbSecXCryptoTKBase64::webSafeDecodeString(in));
    }
}

}  // namespace
