// The gateway envelope: its layout for short and long bodies, the strict key
// parse, and ciphertexts that must not decipher.
#include "payment/AMPaySecurity.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "payment/PaymentTestSupport.h"
#include "platform/foundation/Base64.h"
#include "platform/security/CommonCryptor.h"

namespace {

using paytest::PaymentTest;

// With a null der, i2d_PUBKEY allocates the output itself, so it is released with OPENSSL_free
// once its bytes are copied.
std::string spkiOfNewKey(int bits) {
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
    unsigned char* der = nullptr;
    int n = i2d_PUBKEY(key, &der);
    std::string text = Base64::encode(std::vector<uint8_t>(der, der + n));
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return text;
}

// Dereferences the decoder's result unchecked, so it is only for texts known to be valid Base64.
std::vector<uint8_t> der(const std::string& base64) { return *Base64::decode(base64); }
std::string text(const std::vector<uint8_t>& bytes) { return Base64::encode(bytes); }

class Envelope : public PaymentTest {};

TEST_F(Envelope, SessionKeysAreTwentyFourDigitsOrLowerCaseLettersThenZeros) {
    AMPaySessionKey a = *AMPayEnvelope::generateSessionKey(), b = *AMPayEnvelope::generateSessionKey();
    for (const auto* key : {&a, &b}) {
        EXPECT_EQ(key->text().find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
        for (size_t i = 24; i < 30; ++i) EXPECT_EQ(key->bytes[i], 0);
    }
    // With 36 to the power 24 possible texts, two equal keys in practice mean a generator that
    // repeats itself.
    EXPECT_NE(a.text(), b.text());
}

TEST_F(Envelope, LayoutFollowsTheBodyLength) {
    // The cases sit at the block edges: an empty body still gets one padding block, 15 bytes need
    // one byte of padding, and 16 bytes need a further block of 8.
    struct Case {
        size_t body, cipher;
    } cases[] = {{0, 8}, {15, 16}, {16, 24}, {100, 104}};
    const std::string keyText = gateway.publicKeyBase64();
    for (auto c : cases) {
        SCOPED_TRACE(c.body);
        AMPaySessionKey key = *AMPayEnvelope::generateSessionKey();
        std::vector<uint8_t> body(c.body, 'x');
        size_t capacity = 0;
        ASSERT_EQ(AMPayEnvelope::envelopeEncrypt(body.data(), body.size(), key, keyText, nullptr, &capacity),
                  AMPayEnvelope::kNeedsMore);
        // 128 for the RSA block, the ciphertext, and two five-digit length fields.
        ASSERT_EQ(capacity, 128 + c.cipher + 10);
        std::vector<uint8_t> out(capacity);
        ASSERT_EQ(AMPayEnvelope::envelopeEncrypt(body.data(), body.size(), key, keyText, out.data(), &capacity),
                  static_cast<int>(out.size()));
        EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "00128");
        char field[6];
        std::snprintf(field, sizeof field, "%05zu", c.cipher);
        // The second length field starts after 5 + 128 bytes, and the ciphertext follows it at
        // 138.
        EXPECT_EQ(std::string(out.begin() + 133, out.begin() + 138), field);
        // The enciphered part deciphers to the body under the same key.
        size_t plainCapacity = c.cipher + 8;
        std::vector<uint8_t> plain(plainCapacity);
        int n = AMPayEnvelope::envelopeDecrypt(out.data() + 138, c.cipher, key, plain.data(), &plainCapacity);
        ASSERT_EQ(n, static_cast<int>(c.body));
        EXPECT_TRUE(std::equal(body.begin(), body.end(), plain.begin()));
    }
}

// 16 bytes of input need 24 with padding, and the buffer has 20. Input and output may share
// storage here because the call returns before the cipher runs.
TEST_F(Envelope, ATooSmallBufferIsToldTheNeededLengthAndLeftUntouched) {
    AMPaySessionKey key = *AMPayEnvelope::generateSessionKey();
    std::vector<uint8_t> out(20, 0xEE);
    size_t capacity = out.size();
    EXPECT_EQ(AMPayEnvelope::tripleDesCrypt(true, out.data(), 16, key, out.data(), &capacity),
              AMPayEnvelope::kNeedsMore);
    EXPECT_EQ(capacity, 24u);
    EXPECT_EQ(out[0], 0xEE);
}

// Each refused case changes one thing in a text that otherwise parses, so a failure points at one
// rule of the parser. The byte offsets below hold for a 1024-bit key with its NULL parameters
// present.
TEST_F(Envelope, KeyTextsAreParsedStrictly) {
    const std::string good = gateway.publicKeyBase64();
    std::string wrapped;
    for (size_t i = 0; i < good.size(); i += 64) wrapped += good.substr(i, 64) + "\r\n";
    std::string lfWrapped;
    for (size_t i = 0; i < good.size(); i += 64) lfWrapped += good.substr(i, 64) + "\n";

    // The asserted 30 81 header means a one-byte long-form length at index 2, so the algorithm
    // SEQUENCE starts at 3, the BIT STRING at 18 and the RSA key itself at 22.
    std::vector<uint8_t> spki = der(good);
    ASSERT_EQ(spki[0], 0x30);
    ASSERT_EQ(spki[1], 0x81);
    // The added byte lies inside the outer SEQUENCE, so it passes the first length check and is
    // caught only by the comparison after the BIT STRING.
    std::vector<uint8_t> trailing = spki;
    trailing.push_back(0);
    trailing[2] += 1;  // the outer length covers the extra byte, the bit string does not
    std::vector<uint8_t> noNull = spki;
    ASSERT_EQ(noNull[3], 0x30);
    ASSERT_EQ(noNull[4], 0x0d);
    // Two bytes go, so both enclosing lengths must shrink by 2 as well (the algorithm's from 0d to
    // 0b); otherwise the text would be refused for its lengths and not show that NULL is optional.
    noNull.erase(noNull.begin() + 16, noNull.begin() + 18);  // drop 05 00
    noNull[4] = 0x0b;
    noNull[2] -= 2;
    std::vector<uint8_t> otherOid = spki;
    otherOid[14] = 0x02;                                        // ...1.1.2 instead of ...1.1.1
    std::vector<uint8_t> pkcs1(spki.begin() + 22, spki.end());  // the bare RSAPublicKey
    // Index 21 is the first content byte of the BIT STRING, its count of unused bits.
    std::vector<uint8_t> unusedBits = spki;
    unusedBits[21] = 1;

    struct Case {
        const char* what;
        std::string text;
        bool parses;
    } cases[] = {
        {"one line", good, true},
        {"CR LF lines", wrapped, true},
        {"LF lines", lfWrapped, true},
        {"NULL parameters left out", text(noNull), true},
        {"a blank", good.substr(0, 10) + " " + good.substr(10), false},
        {"PEM markers", "-----BEGIN PUBLIC KEY-----\n" + good + "\n-----END PUBLIC KEY-----", false},
        {"three padding characters", good + "===", false},
        {"data after padding", good.substr(0, good.size() - 1) + "=AAAA", false},
        {"cut short", good.substr(0, good.size() - 8), false},
        {"trailing bytes", text(trailing), false},
        {"another algorithm", text(otherOid), false},
        {"bare RSA key", text(pkcs1), false},
        {"unused bits", text(unusedBits), false},
        {"2048-bit key", spkiOfNewKey(2048), false},
        {"512-bit key", spkiOfNewKey(512), false},
        {"empty", "", false},
    };
    // Only null or not null is compared; the case name in the trace tells which rule gave way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AMPayEnvelope::parsePublicKey(c.text) != nullptr, c.parses);
    }
}

TEST_F(Envelope, KeyTextsOfAThousandAndTwentyFourCharactersAreRefusedNotCut) {
    const std::string other = spkiOfNewKey(1024);
    // The decoder skips line feeds, so the padding changes only the length of the text and not the
    // key it holds.
    std::string longText = other + std::string(1024, '\n');
    // The key itself is fine, but no step takes its text: neither the parse, the store nor the encryption.
    EXPECT_EQ(AMPayEnvelope::parsePublicKey(longText), nullptr);
    // Filled up to exactly 1023 characters, the longest text still accepted.
    EXPECT_NE(AMPayEnvelope::parsePublicKey(other + std::string(1023 - other.size(), '\n')), nullptr);
    auto security = AMPaySecurity::sharedSecurity();
    security->savePublicKey(Value(longText));
    // The refused text left the keychain alone, so the configured key is still the answer.
    EXPECT_EQ(security->publicKey(), gateway.publicKeyBase64());
    AMPaySessionKey key = *AMPayEnvelope::generateSessionKey();
    uint8_t block[128];
    size_t capacity = sizeof block;
    EXPECT_EQ(AMPayEnvelope::rsaEncryptSessionKey(key, longText, block, &capacity), AMPayEnvelope::kFailed);
}

// A padded ciphertext is one or more whole 8-byte blocks, since even an empty body fills one with
// padding. Seven bytes and no bytes therefore both fail, and the third case has whole blocks but
// bad padding.
TEST_F(Envelope, BadCiphertextsGiveNothing) {
    AMPaySessionKey key = *AMPayEnvelope::generateSessionKey();
    auto security = AMPaySecurity::sharedSecurity();
    EXPECT_FALSE(security->decryptDataWithInfo(Value::data(Bytes(7, 1)), key));
    EXPECT_FALSE(security->decryptDataWithInfo(Value::data(Bytes()), key));
    // Eight bytes enciphered without padding: the last byte is not a valid pad.
    std::vector<uint8_t> zeros(8, 0), cipher(8);
    size_t moved = 0;
    ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithm3DES, kCCOptionECBMode, key.bytes.data(), 24, nullptr, zeros.data(), 8,
                      cipher.data(), cipher.size(), &moved),
              kCCSuccess);
    EXPECT_FALSE(security->decryptDataWithInfo(Value::data(cipher), key));
}

TEST_F(Envelope, TheKeychainKeyReplacesTheConfiguredOneAndANonTextIsIgnored) {
    auto security = AMPaySecurity::sharedSecurity();
    EXPECT_EQ(security->publicKey(), gateway.publicKeyBase64());
    // A value that is not a string is turned away before its text is read.
    security->savePublicKey(Value(42));
    EXPECT_EQ(security->publicKey(), gateway.publicKeyBase64());
    const std::string other = spkiOfNewKey(1024);
    security->savePublicKey(Value(other));
    EXPECT_EQ(security->publicKey(), other);
    // The same object is asked again after restart(); it holds no copy of the key, so the answer
    // has to come from the keychain.
    restart();
    EXPECT_EQ(security->publicKey(), other);
}

// The sizing call succeeds whatever the key text, so the nil has to come from the second call,
// where the key is parsed.
TEST_F(Envelope, WithoutAnyKeyNoEnvelopeIsBuilt) {
    AMPaySettings::override(D({{"GatewayPublicKey", ""}}));
    EXPECT_FALSE(AMPaySecurity::sharedSecurity()->encryptDataWithInfo(Value::data(Bytes(10, 1)),
                                                                      *AMPayEnvelope::generateSessionKey()));
}

}  // namespace
