/*
 * Checks the one-call cipher API against published known answers, then its padding rules, status
 * codes and buffer handling. Tables of cases drive most tests, with SCOPED_TRACE naming the case
 * that failed. The raw CCCrypt form is called where the output buffer or the moved count matters,
 * and the Crypto wrappers where only the result does. Several tests use one mode to examine
 * another: data encrypted or decrypted without padding exposes or plants the exact padding bytes.
 */
#include "platform/security/CommonCryptor.h"

#include <gtest/gtest.h>

#include "platform/security/CommonDigest.h"
#include "platform/security/CryptoTestSupport.h"

using crypto_test::bytes;
using crypto_test::hex;

namespace {

// One known answer, used in both directions. An empty iv is passed to CCCrypt as a null pointer,
// which suits the ECB entries.
struct VectorCase {
    const char* name;
    CCAlgorithm alg;
    CCOptions options;
    std::vector<uint8_t> key;
    std::vector<uint8_t> iv;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> cipher;
};

// Known-answer vectors of the standards, without padding so that the
// ciphertext is exactly the standard's.
std::vector<VectorCase> standardVectors() {
    // Every plaintext is a whole number of blocks, since these options leave padding off. The
    // 24-byte DES texts span three blocks and the 64-byte AES texts four, so the CBC entries prove
    // the chaining as well as the first block.
    return {
        {"DES ECB, FIPS 81 'Now is the time for all '",
         kCCAlgorithmDES,
         kCCOptionECBMode,
         hex("0123456789abcdef"),
         {},
         bytes("Now is the time for all "),
         hex("3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53")},
        {"DES CBC, FIPS 81", kCCAlgorithmDES, 0, hex("0123456789abcdef"), hex("1234567890abcdef"),
         bytes("Now is the time for all "), hex("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6")},
        {"3DES ECB, SP 800-67 three keys",
         kCCAlgorithm3DES,
         kCCOptionECBMode,
         hex("0123456789abcdef 23456789abcdef01 456789abcdef0123"),
         {},
         bytes("The qufck brown fox jump"),
         hex("a826fd8ce53b855f cce21c8112256fe6 68d5c05dd9b6b900")},
        {"3DES ECB, SP 800-20 variable plaintext",
         kCCAlgorithm3DES,
         kCCOptionECBMode,
         hex("0101010101010101 0101010101010101 0101010101010101"),
         {},
         hex("8000000000000000"),
         hex("95f8a5e5dd31d900")},
        {"AES-128, FIPS 197 C.1",
         kCCAlgorithmAES128,
         kCCOptionECBMode,
         hex("000102030405060708090a0b0c0d0e0f"),
         {},
         hex("00112233445566778899aabbccddeeff"),
         hex("69c4e0d86a7b0430d8cdb78070b4c55a")},
        {"AES-128 ECB, SP 800-38A F.1.1",
         kCCAlgorithmAES128,
         kCCOptionECBMode,
         hex("2b7e151628aed2a6abf7158809cf4f3c"),
         {},
         hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
             "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710"),
         hex("3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
             "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4")},
        {"AES-128 CBC, SP 800-38A F.2.1", kCCAlgorithmAES128, 0, hex("2b7e151628aed2a6abf7158809cf4f3c"),
         hex("000102030405060708090a0b0c0d0e0f"),
         hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
             "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710"),
         hex("7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
             "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7")},
    };
}

TEST(CCCrypt, StandardVectorsBothWays) {
    for (const auto& c : standardVectors()) {
        SCOPED_TRACE(c.name);
        // Exactly the plaintext's size: without padding the ciphertext is equally long, so a call
        // asking for more room would fail here.
        std::vector<uint8_t> out(c.plain.size());
        size_t moved = 0;
        ASSERT_EQ(
            CCCrypt(kCCEncrypt, c.alg, c.options, c.key.data(), c.key.size(), c.iv.empty() ? nullptr : c.iv.data(),
                    c.plain.data(), c.plain.size(), out.data(), out.size(), &moved),
            kCCSuccess);
        EXPECT_EQ(moved, c.cipher.size());
        EXPECT_EQ(Crypto::toHex(out), Crypto::toHex(c.cipher));

        // The way back goes through the span wrapper, so each vector exercises both entry points.
        auto back = Crypto::cryptBytes(kCCDecrypt, c.alg, c.options, c.key, c.cipher, c.iv);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.plain);
    }
}

// Encrypts with padding, decrypts once without removing it to look at the last byte, then once
// more with removal to get the input back.
TEST(CCCrypt, PaddingAddsOneToAWholeBlockAndIsRemovedAgain) {
    struct Case {
        CCAlgorithm alg;
        size_t keyLength;
        size_t inputLength;
        size_t expectedLength;
    };
    // Lengths sit on and around block edges. An empty DES input becomes one block of padding, 7
    // bytes gain a single byte, and 8 gain a whole block. For 3DES, 100 bytes give (100 / 8 + 1) *
    // 8 = 104.
    const Case cases[] = {
        {kCCAlgorithmDES, 8, 0, 8},       {kCCAlgorithmDES, 8, 7, 8},       {kCCAlgorithmDES, 8, 8, 16},
        {kCCAlgorithmDES, 8, 15, 16},     {kCCAlgorithm3DES, 24, 16, 24},   {kCCAlgorithm3DES, 24, 100, 104},
        {kCCAlgorithmAES128, 16, 16, 32}, {kCCAlgorithmAES128, 16, 22, 32}, {kCCAlgorithmAES128, 32, 1, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "alg " << c.alg << " input " << c.inputLength);
        std::vector<uint8_t> key(c.keyLength, 0x5a);
        std::vector<uint8_t> input(c.inputLength);
        // Multiples of 7 modulo 256 do not repeat within 100 bytes, so misplaced or repeated
        // blocks would show up in the comparison.
        for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7);
        // Runs ECB, then CBC, which is the absence of the ECB bit. No IV is given, so CBC starts
        // from zeros both ways.
        for (CCOptions mode : {kCCOptionECBMode, CCOptions{0}}) {
            auto sealed = Crypto::cryptBytes(kCCEncrypt, c.alg, kCCOptionPKCS7Padding | mode, key, input);
            ASSERT_TRUE(sealed);
            EXPECT_EQ(sealed->size(), c.expectedLength);
            // Without padding on the way back, the padding bytes are visible.
            auto raw = Crypto::cryptBytes(kCCDecrypt, c.alg, mode, key, *sealed);
            ASSERT_TRUE(raw);
            // The pad value equals the number of bytes added: 22 bytes grown to 32 end in 10.
            const uint8_t pad = static_cast<uint8_t>(c.expectedLength - c.inputLength);
            EXPECT_EQ(raw->back(), pad);
            auto opened = Crypto::cryptBytes(kCCDecrypt, c.alg, kCCOptionPKCS7Padding | mode, key, *sealed);
            ASSERT_TRUE(opened);
            EXPECT_EQ(*opened, input);
        }
    }
}

// Plants bad padding by encrypting a chosen block with padding off, so that the padded decryption
// recovers exactly those bytes and has to judge them.
TEST(CCCrypt, MalformedPaddingIsADecodeError) {
    const std::vector<uint8_t> key = hex("000102030405060708090a0b0c0d0e0f");
    struct Case {
        const char* name;
        std::vector<uint8_t> lastBlock;
    };
    // Each block fails a different part of the check. 00 is below the range and 0x11 is 17, above
    // the 16-byte block. A last byte of 03 demands three equal bytes but meets 02. In the last
    // block, 0x10 claims all 16 bytes and only the farthest one, 0f, disagrees.
    const Case cases[] = {
        {"zero pad byte", hex("00112233445566778899aabbccddee00")},
        {"pad longer than a block", hex("00112233445566778899aabbccddee11")},
        {"pad bytes disagree", hex("00112233445566778899aabbcc030203")},
        {"whole block claimed but its first byte differs", hex("0f101010101010101010101010101010")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cipher = Crypto::cryptBytes(kCCEncrypt, kCCAlgorithmAES128, kCCOptionECBMode, key, c.lastBlock);
        ASSERT_TRUE(cipher);
        std::vector<uint8_t> out;
        // The status form is used because cryptBytes would fold every failure into nullopt and
        // hide which one occurred.
        EXPECT_EQ(Crypto::cryptBytesStatus(kCCDecrypt, kCCAlgorithmAES128, kCCOptionECBMode | kCCOptionPKCS7Padding,
                                           key, *cipher, {}, out),
                  kCCDecodeError);
        EXPECT_TRUE(out.empty());
    }
    // A full block of padding is valid and leaves nothing.
    auto fullPad =
        Crypto::cryptBytes(kCCEncrypt, kCCAlgorithmAES128, kCCOptionECBMode, key, std::vector<uint8_t>(16, 0x10));
    auto empty =
        Crypto::cryptBytes(kCCDecrypt, kCCAlgorithmAES128, kCCOptionECBMode | kCCOptionPKCS7Padding, key, *fullPad);
    // The optional holds a value and the vector inside it is empty, which sets a valid empty
    // message apart from a failure.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// Gives each call one defect and expects the matching status; the last case is a valid call on
// empty input.
TEST(CCCrypt, StatusCodesForBadCalls) {
    const auto des = hex("0123456789abcdef");
    const auto aes = hex("000102030405060708090a0b0c0d0e0f");
    struct Case {
        const char* name;
        CCOperation op;
        CCAlgorithm alg;
        CCOptions options;
        std::vector<uint8_t> key;
        size_t inputLength;
        CCCryptorStatus expected;
    };
    // The 7-byte DES ciphertext shows that alignment is judged before padding. The two empty
    // inputs differ: padded ciphertext can't be empty, but encrypting nothing without padding
    // needs no output and succeeds.
    const Case cases[] = {
        {"DES key of 7 bytes", kCCEncrypt, kCCAlgorithmDES, kCCOptionPKCS7Padding, std::vector<uint8_t>(7), 8,
         kCCParamError},
        {"3DES key of 16 bytes", kCCEncrypt, kCCAlgorithm3DES, kCCOptionPKCS7Padding, std::vector<uint8_t>(16), 8,
         kCCParamError},
        {"AES key of 15 bytes", kCCEncrypt, kCCAlgorithmAES128, 0, std::vector<uint8_t>(15), 16, kCCParamError},
        {"unknown algorithm", kCCEncrypt, 42, 0, aes, 16, kCCParamError},
        {"unknown operation", 7, kCCAlgorithmAES128, 0, aes, 16, kCCParamError},
        {"unknown option bit", kCCEncrypt, kCCAlgorithmAES128, 0x80, aes, 16, kCCParamError},
        {"encrypt unaligned without padding", kCCEncrypt, kCCAlgorithmAES128, 0, aes, 15, kCCAlignmentError},
        {"decrypt unaligned with padding", kCCDecrypt, kCCAlgorithmDES, kCCOptionPKCS7Padding, des, 7,
         kCCAlignmentError},
        {"decrypt nothing with padding", kCCDecrypt, kCCAlgorithmDES, kCCOptionPKCS7Padding, des, 0, kCCDecodeError},
        {"encrypt nothing without padding", kCCEncrypt, kCCAlgorithmDES, kCCOptionECBMode, des, 0, kCCSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> input(c.inputLength, 0x41);
        // 32 spare bytes exceed the largest padding, so a too-small buffer can't be the reason for
        // a failure.
        std::vector<uint8_t> out(c.inputLength + 32);
        // A non-zero start shows that CCCrypt itself clears the count when it refuses a call.
        size_t moved = 99;
        EXPECT_EQ(CCCrypt(c.op, c.alg, c.options, c.key.data(), c.key.size(), nullptr, input.data(), input.size(),
                          out.data(), out.size(), &moved),
                  c.expected);
        if (c.expected != kCCSuccess) {
            EXPECT_EQ(moved, 0u);
        }
    }
}

TEST(CCCrypt, ShortOutputBufferReportsTheNeedAndWritesNothing) {
    const auto key = hex("0123456789abcdef");
    const auto input = bytes("0123456789");  // 10 bytes: padded to 16
    // One byte short of the 16 needed. The 0xee fill makes a partial write visible.
    std::vector<uint8_t> out(15, 0xee);
    size_t moved = 0;
    EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmDES, kCCOptionPKCS7Padding, key.data(), key.size(), nullptr, input.data(),
                      input.size(), out.data(), out.size(), &moved),
              kCCBufferTooSmall);
    EXPECT_EQ(moved, 16u);
    EXPECT_EQ(out, std::vector<uint8_t>(15, 0xee));
}

// Compares an omitted IV with 16 explicit zero bytes, then encrypts and decrypts within a single
// buffer.
TEST(CCCrypt, NullIVIsZerosAndInPlaceWorks) {
    const auto key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto plain = bytes("thirty-two bytes of plain text!!");
    auto withNull = Crypto::cryptBytes(kCCEncrypt, kCCAlgorithmAES128, 0, key, plain);
    auto withZeros = Crypto::cryptBytes(kCCEncrypt, kCCAlgorithmAES128, 0, key, plain, std::vector<uint8_t>(16, 0));
    ASSERT_TRUE(withNull && withZeros);
    EXPECT_EQ(*withNull, *withZeros);

    std::vector<uint8_t> buf = plain;
    // Padding turns the 32 bytes of text into 48. Room for them is made up front, while the call
    // still receives the original 32 as its input length.
    buf.resize(48);
    size_t moved = 0;
    ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES128, kCCOptionPKCS7Padding, key.data(), key.size(), nullptr,
                      buf.data(), plain.size(), buf.data(), buf.size(), &moved),
              kCCSuccess);
    ASSERT_EQ(moved, 48u);
    // The output size offered must cover all 48 ciphertext bytes, although only 32 come back once
    // the padding is gone.
    ASSERT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES128, kCCOptionPKCS7Padding, key.data(), key.size(), nullptr,
                      buf.data(), 48, buf.data(), buf.size(), &moved),
              kCCSuccess);
    // Drops the bytes beyond the recovered text, which the decryption did not overwrite.
    buf.resize(moved);
    EXPECT_EQ(buf, plain);
}

// Key and input are valid for AES, so the 8-byte IV, half a block, is the sole reason for refusal.
// CCCrypt takes a bare pointer and could not notice the short length.
TEST(CCCrypt, ShortIVIsRefusedByTheSpanForm) {
    EXPECT_FALSE(Crypto::cryptBytes(kCCEncrypt, kCCAlgorithmAES128, 0, hex("000102030405060708090a0b0c0d0e0f"),
                                    std::vector<uint8_t>(16), std::vector<uint8_t>(8)));
}

}  // namespace
