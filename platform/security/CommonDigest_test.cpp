/*
 * Checks the digests and HMAC-SHA1 against published test values, running each message through the
 * different call forms so that they must agree with the standard and with one another. MD5 and
 * SHA-1 go through the hex helper, the one-shot C call and a stream fed in pieces; HMAC goes
 * through its C call and its span form. The remaining tests cover null arguments and an unknown
 * HMAC algorithm.
 */
#include "platform/security/CommonDigest.h"

#include <gtest/gtest.h>

#include "platform/security/CommonHMAC.h"
#include "platform/security/CryptoTestSupport.h"

using crypto_test::bytes;
using crypto_test::hex;

namespace {

// expected is lower-case hex, as toHex writes it, so results are compared as text.
struct DigestCase {
    std::string message;
    const char* expected;
};

// RFC 1321, appendix A.5.
const DigestCase kMD5Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// FIPS 180 examples (one block, two blocks, one million "a").
const DigestCase kSHA1Suite[] = {
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
};

TEST(Digest, MD5MatchesTheReferenceSuiteInEveryForm) {
    for (const auto& c : kMD5Suite) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Crypto::md5Hex(c.message), c.expected);

        unsigned char md[CC_MD5_DIGEST_LENGTH];
        // Success is signalled by returning the very pointer passed in, hence the comparison with
        // md.
        ASSERT_EQ(CC_MD5(c.message.data(), static_cast<CC_LONG>(c.message.size()), md), md);
        EXPECT_EQ(Crypto::toHex(md), c.expected);

        // Streaming in uneven pieces crosses block boundaries at odd places.
        CC_MD5_CTX ctx;
        ASSERT_EQ(CC_MD5_Init(&ctx), 1);
        // The 80-byte message is the one that spans blocks here: its piece at offset 63 covers
        // bytes 63 to 69 and so straddles the 64-byte edge. For the empty message the loop does
        // not run, which tests Final straight after Init.
        for (size_t off = 0; off < c.message.size(); off += 7) {
            const size_t n = std::min<size_t>(7, c.message.size() - off);
            ASSERT_EQ(CC_MD5_Update(&ctx, c.message.data() + off, static_cast<CC_LONG>(n)), 1);
        }
        ASSERT_EQ(CC_MD5_Final(md, &ctx), 1);
        EXPECT_EQ(Crypto::toHex(md), c.expected);
    }
}

TEST(Digest, SHA1MatchesTheStandardExamplesInEveryForm) {
    for (const auto& c : kSHA1Suite) {
        // Cuts the label short, or a failure would print a million letters.
        SCOPED_TRACE(c.message.substr(0, 60));
        EXPECT_EQ(Crypto::sha1Hex(c.message), c.expected);

        unsigned char md[CC_SHA1_DIGEST_LENGTH];
        ASSERT_EQ(CC_SHA1(c.message.data(), static_cast<CC_LONG>(c.message.size()), md), md);
        EXPECT_EQ(Crypto::toHex(md), c.expected);

        CC_SHA1_CTX ctx;
        ASSERT_EQ(CC_SHA1_Init(&ctx), 1);
        // 1000 is not a multiple of 64, so the million-letter message takes 1000 updates, many
        // starting inside a block. The shorter messages go in as one piece.
        for (size_t off = 0; off < c.message.size(); off += 1000) {
            const size_t n = std::min<size_t>(1000, c.message.size() - off);
            ASSERT_EQ(CC_SHA1_Update(&ctx, c.message.data() + off, static_cast<CC_LONG>(n)), 1);
        }
        ASSERT_EQ(CC_SHA1_Final(md, &ctx), 1);
        EXPECT_EQ(Crypto::toHex(md), c.expected);
    }
}

// Covers a missing output, missing data with a length, and a missing context, then the one null
// that is allowed.
TEST(Digest, NullArgumentsAreRefusedWithoutTouchingMemory) {
    unsigned char md[CC_SHA1_DIGEST_LENGTH];
    EXPECT_EQ(CC_MD5("abc", 3, nullptr), nullptr);
    EXPECT_EQ(CC_MD5(nullptr, 5, md), nullptr);
    EXPECT_EQ(CC_SHA1(nullptr, 5, md), nullptr);
    EXPECT_EQ(CC_MD5_Init(nullptr), 0);
    // The empty message may come as a null pointer.
    ASSERT_EQ(CC_MD5(nullptr, 0, md), md);
    // md has room for the 20 bytes of SHA-1, but MD5 fills just 16, so the span is limited to
    // those.
    EXPECT_EQ(Crypto::toHex({md, CC_MD5_DIGEST_LENGTH}), "d41d8cd98f00b204e9800998ecf8427e");
}

// expected is the complete 20-byte MAC in hex.
struct HmacCase {
    const char* name;
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    const char* expected;
};

TEST(Hmac, SHA1MatchesRFC2202) {
    // Keys of 80 bytes exceed the 64-byte SHA-1 block, and HMAC replaces such keys with their
    // digest first. The other keys are shorter and are used directly. Case 5 expects the full MAC
    // despite the wording of its message.
    const HmacCase cases[] = {
        {"1", std::vector<uint8_t>(20, 0x0b), bytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"2", bytes("Jefe"), bytes("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"3", std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"4", hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<uint8_t>(50, 0xcd),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"5", std::vector<uint8_t>(20, 0x0c), bytes("Test With Truncation"),
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {"6 key longer than a block", std::vector<uint8_t>(80, 0xaa),
         bytes("Test Using Larger Than Block-Size Key - Hash Key First"), "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"7", std::vector<uint8_t>(80, 0xaa),
         bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char mac[CC_SHA1_DIGEST_LENGTH] = {};
        CCHmac(kCCHmacAlgSHA1, c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac);
        EXPECT_EQ(Crypto::toHex(mac), c.expected);
        // The span form returns an optional, so it must hold a value before its bytes are
        // compared.
        auto viaSpan = Crypto::hmac(kCCHmacAlgSHA1, c.key, c.data);
        ASSERT_TRUE(viaSpan);
        EXPECT_EQ(Crypto::toHex(*viaSpan), c.expected);
    }
}

TEST(Hmac, UnknownAlgorithmWritesNothing) {
    // Distinct non-zero values let a stray write or a clearing of the buffer be noticed at either
    // end.
    unsigned char mac[4] = {1, 2, 3, 4};
    CCHmac(99, "k", 1, "d", 1, mac);
    EXPECT_EQ(mac[0], 1);
    EXPECT_EQ(mac[3], 4);
    // With no output buffer to leave alone, the span form reports the unknown algorithm as an
    // empty optional.
    EXPECT_FALSE(Crypto::hmac(99, bytes("k"), bytes("d")));
}

}  // namespace
