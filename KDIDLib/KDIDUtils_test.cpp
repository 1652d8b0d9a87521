/*
 * Fixes the exact output of the integer, text, Base64, cipher and packing helpers, since stored
 * identifiers depend on these bytes staying the same. The plain tests need no device; those using
 * KDIDHelperTest run on the simulated platform, whose machine name and Info.plist feed the
 * packing. Expected values are written out as constants where possible, so a change to an
 * algorithm shows even if encoding and decoding still agree with each other.
 */
#include <gtest/gtest.h>

#include "KDIDLib/KDIDAES.h"
#include "KDIDLib/KDIDBaseUtils.h"
#include "KDIDLib/KDIDHelper.h"
#include "KDIDLib/KDIDIntUtils.h"
#include "KDIDLib/KDIDStringUtils.h"
#include "KDIDLib/KDIDTypeConvert.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/NSBundle.h"
#include "platform/testing/PlatformTest.h"

namespace {

TEST(KDIDStringUtils, HashCodeWrapsOverSignedBytes) {
    struct Case {
        Value text;
        int32_t hash;
    } cases[] = {
        {Value(), 0},
        {Value(""), 0},
        {Value("a"), 97},
        {Value("ab"), 97 * 31 + 98},
        {Value("iPhone14,2"), 1814784750},
        // Long texts wrap modulo 2^32 (computed unsigned).
        {Value("ffffffffffffffffffffffffffffffffffffffff"), -1427284224},
        // Non-ASCII: as many bytes as UTF-16 units, each read as a signed byte.
        {Value("é"), -61},
        {Value("éa"), -61 * 31 + (-87)},
    };
    // In the last case "éa" has three bytes but two units, so the bytes -61 and -87 are hashed and
    // the "a" is left out: -61 * 31 - 87 = -1978.
    for (const auto& c : cases) EXPECT_EQ(KDIDStringUtils::hashCode(c.text), c.hash) << c.text.description();
    EXPECT_TRUE(KDIDStringUtils::isEmpty(Value("")));
    EXPECT_TRUE(KDIDStringUtils::isEmpty(Value(3)));
    EXPECT_FALSE(KDIDStringUtils::isEmpty(Value("x")));
}

TEST(KDIDIntUtils, BigEndianBytesAndAbsoluteValues) {
    EXPECT_EQ(KDIDIntUtils::bytes(0x01020304), Value::data(Bytes{1, 2, 3, 4}));
    EXPECT_EQ(KDIDIntUtils::bytes(-1), Value::data(Bytes{255, 255, 255, 255}));
    EXPECT_EQ(KDIDIntUtils::positive(-5), 5);
    // The one value whose absolute value does not fit in 32 bits keeps its sign.
    EXPECT_EQ(KDIDIntUtils::positive(INT32_MIN), INT32_MIN);
}

TEST(KDIDTypeConvert, BreaksLinesAfterEvery64CharactersWhenMoreFollows) {
    // 48 bytes encode to exactly one full line of 64 characters, and one byte more starts a second
    // line. That makes 64 characters, a two-character break and a last group of four.
    std::string in48(48, 'x'), in49(49, 'x');
    auto once = KDIDTypeConvert::newBase64Encode(in48.data(), in48.size(), true);
    auto twice = KDIDTypeConvert::newBase64Encode(in49.data(), in49.size(), true);
    ASSERT_TRUE(once && twice);
    EXPECT_EQ(once->size(), 64u);
    EXPECT_EQ(once->find('\r'), std::string::npos);
    EXPECT_EQ(twice->substr(64, 2), "\r\n");
    EXPECT_EQ(twice->size(), 64u + 2 + 4);
    EXPECT_EQ(KDIDTypeConvert::newBase64Encode(in49.data(), in49.size(), false)->find('\r'), std::string::npos);
    EXPECT_TRUE(KDIDTypeConvert::NSData2Base64(Value::data(Bytes{})).isNil());
    EXPECT_EQ(KDIDTypeConvert::NSData2Base64(Value::data("ab", 2)), Value("YWI="));
}

TEST(KDIDAES, UsesTheFirst16BytesOfTheKeyTextBothWays) {
    const Value plain = Value::data("eighteen bytes!!!!", 18);
    // Only "0123456789abcdef" counts as the key, which is why a different tail still deciphers
    // below. The 18 bytes are padded to two blocks of 16.
    const Value sealed = KDIDAES::AES256EncryptWithKeyForKey(plain, "0123456789abcdefIGNORED");
    ASSERT_EQ(sealed.bytes().size(), 32u);
    EXPECT_EQ(KDIDAES::AES256DecryptWithKeyForKey(sealed, "0123456789abcdefOTHER"), plain);
    // The changed letter is the 16th, the last one that counts. A wrong key may fail the padding
    // check or yield other bytes, so the test asks only for a different result, not for nil.
    EXPECT_NE(KDIDAES::AES256DecryptWithKeyForKey(sealed, "0123456789abcdeX"), plain);
    // A short key is filled with zero bytes, the same way both times.
    EXPECT_EQ(KDIDAES::AES256DecryptWithKeyForKey(KDIDAES::AES256EncryptWithKeyForKey(plain, "k"), "k"), plain);
    // Five bytes are not a whole number of 16-byte blocks, so deciphering fails.
    EXPECT_TRUE(KDIDAES::AES256DecryptWithKeyForKey(Value::data("short", 5), "k").isNil());
    EXPECT_TRUE(KDIDAES::AES256EncryptWithKeyForKey(Value("not data"), "k").isNil());
}

class KDIDHelperTest : public PlatformTest {};

TEST_F(KDIDHelperTest, PacksWithTheModelHashAndRefusesAForeignModel) {
    auto helper = make<KDIDHelper>();
    EXPECT_EQ(helper->AESKey().substr(0, 4), "Y3Mz");  // Base64 of the key material
    // The key text is long enough to contain line breaks. The first comes after 64 characters,
    // beyond the 16 that the cipher reads.
    EXPECT_NE(helper->AESKey().find("\r\n"), std::string::npos);
    const Value record = Value::data(Bytes(18, 7));
    Value packed = helper->pack(record);
    // Four bytes of hash and 18 of record make 22, padded to 32.
    ASSERT_EQ(packed.bytes().size(), 32u);
    EXPECT_EQ(helper->dePack(packed), record);

    // A value packed with a zero model hash unpacks on every model.
    Bytes zeroHashed(4, 0);
    zeroHashed.insert(zeroHashed.end(), 18, 9);
    // Enciphered directly because pack would put this device's own model hash in front.
    Value anyModel = KDIDAES::AES256EncryptWithKeyForKey(Value::data(zeroHashed), helper->AESKey());
    EXPECT_EQ(helper->dePack(anyModel), Value::data(Bytes(18, 9)));

    // Another model's value does not.
    DeviceProfile::shared()->setValue("machine", Value("iPad8,1"));
    // The packed value carries the hash of the machine name in force when it was made, which no
    // longer matches the new one.
    EXPECT_TRUE(helper->dePack(packed).isNil());
    EXPECT_EQ(helper->dePack(anyModel), Value::data(Bytes(18, 9)));
    // Neither does anything that is not 22 bytes once deciphered.
    EXPECT_TRUE(
        helper->dePack(KDIDAES::AES256EncryptWithKeyForKey(Value::data(Bytes(21, 0)), helper->AESKey())).isNil());
}

TEST_F(KDIDHelperTest, TheKeyMaterialIsASetting) {
    // Taken before the Info.plist changes, as each new helper reads the setting when it is
    // constructed.
    const std::string builtIn = make<KDIDHelper>()->AESKey();
    writeBundlePlist("Info.plist", D({{"CFBundleIdentifier", "com.test.app"}, {"KDIDPackingKeyMaterial", "other"}}));
    NSBundle::setMainBundlePath(bundlePath());  // the bundle reads its Info.plist once
    // The five bytes of "other" encode to eight characters, the last one padding.
    EXPECT_EQ(make<KDIDHelper>()->AESKey(), "b3RoZXI=");
    EXPECT_NE(builtIn, "b3RoZXI=");
}

TEST_F(KDIDHelperTest, BaseUtilities) {
    EXPECT_EQ(KDIDBaseUtils::platform(), Value(DeviceProfile::shared()->machine()));
    const std::string unique = KDIDBaseUtils::uniqueID();
    // 16 bytes make six groups of four characters, the last one padded.
    EXPECT_EQ(unique.size(), 24u);
    EXPECT_EQ(Base64::decode(unique)->size(), 16u);
    const std::string mac = KDIDBaseUtils::hmacBase64ValueKey(Value::data("data", 4), "key");
    EXPECT_EQ(mac, "EEFSxb/coHvGM+69RhmfAlXJ9J0=");  // HMAC-SHA1("key", "data")
    // The key ends at its first zero byte.
    EXPECT_EQ(KDIDBaseUtils::hmacBase64ValueKey(Value::data("data", 4), std::string("key\0more", 8)), mac);
}

}  // namespace
