/*
 * Checks key parsing and encryption against key pairs generated at run time. The pair writes its
 * public half in several encodings, SecKey parses them and encrypts, and the pair's private half
 * decrypts the result for comparison with the input. Further tests cover the length limit, the
 * status codes of the platform functions, and damaged encodings that must give no key.
 */
#include "platform/security/SecKey.h"

#include <gtest/gtest.h>
#include <mbedtls/base64.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <string>

#include "platform/security/SecRandom.h"

namespace {

// A key pair made for the test; the private half only checks our ciphertexts.
class RSAKeyPair {
public:
    explicit RSAKeyPair(unsigned bits) {
        mbedtls_pk_init(&pk_);
        mbedtls_pk_setup(&pk_, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
        // Generation can fail, and a constructor returns nothing, so the result is kept for ok(),
        // which a test asserts before relying on the pair.
        ok_ = mbedtls_rsa_gen_key(mbedtls_pk_rsa(pk_), Crypto::randomCallback, nullptr, bits, 65537) == 0;
    }
    ~RSAKeyPair() { mbedtls_pk_free(&pk_); }
    bool ok() const { return ok_; }

    std::vector<uint8_t> subjectPublicKeyInfo() {
        unsigned char buf[2048];
        int n = mbedtls_pk_write_pubkey_der(&pk_, buf, sizeof buf);
        // The DER writer fills the buffer from its end backwards, so the n bytes of the key are
        // the last n of buf, not the first.
        return n > 0 ? std::vector<uint8_t>(buf + sizeof buf - n, buf + sizeof buf) : std::vector<uint8_t>{};
    }
    std::vector<uint8_t> rsaPublicKey() {  // PKCS#1 RSAPublicKey, without the algorithm wrapper
        unsigned char buf[2048];
        unsigned char* p = buf + sizeof buf;
        // p starts one past the buffer and is moved back by the writer; afterwards it points at
        // the first byte of the key.
        int n = mbedtls_pk_write_pubkey(&p, buf, &pk_);
        return n > 0 ? std::vector<uint8_t>(p, buf + sizeof buf) : std::vector<uint8_t>{};
    }
    std::string pem() {
        unsigned char buf[4096];
        if (mbedtls_pk_write_pubkey_pem(&pk_, buf, sizeof buf) != 0) return {};
        return reinterpret_cast<const char*>(buf);
    }
    std::optional<std::vector<uint8_t>> decrypt(const std::vector<uint8_t>& block) {
        unsigned char out[512];
        size_t len = 0;
        // The call takes no input length: it reads as many bytes as the modulus has, so block must
        // be a full ciphertext block. It also strips the padding, leaving the message length in
        // len.
        if (mbedtls_rsa_pkcs1_decrypt(mbedtls_pk_rsa(pk_), Crypto::randomCallback, nullptr, MBEDTLS_RSA_PRIVATE, &len,
                                      block.data(), out, sizeof out) != 0) {
            return std::nullopt;
        }
        return std::vector<uint8_t>(out, out + len);
    }

private:
    mbedtls_pk_context pk_;
    bool ok_ = false;
};

std::string base64(const std::vector<uint8_t>& der, size_t lineLength = 0) {
    unsigned char buf[4096];
    size_t n = 0;
    mbedtls_base64_encode(buf, sizeof buf, &n, der.data(), der.size());
    std::string text(reinterpret_cast<const char*>(buf), n);
    if (lineLength) {
        // The step counts the two inserted characters. With 216 characters and lines of 64, breaks
        // go in at 64, 130 and 196, giving lines of 64, 64, 64 and 24 and no break after the last.
        for (size_t pos = lineLength; pos < text.size(); pos += lineLength + 2) {
            text.insert(pos, "\r\n");
        }
    }
    return text;
}

class SecKeyTest : public testing::Test {
protected:
    // One pair serves the whole suite, so key generation runs once and the tests must leave the
    // pair unchanged.
    static void SetUpTestSuite() { pair_ = new RSAKeyPair(1024); }
    static void TearDownTestSuite() { delete pair_; }
    static RSAKeyPair* pair_;
};
RSAKeyPair* SecKeyTest::pair_ = nullptr;

TEST_F(SecKeyTest, EveryKeyFormParsesToTheSameKey) {
    ASSERT_TRUE(pair_->ok());
    struct Form {
        const char* name;
        SecKeyRef key;
    };
    const Form forms[] = {
        {"SubjectPublicKeyInfo DER", SecKey::fromDER(pair_->subjectPublicKeyInfo())},
        {"RSAPublicKey DER", SecKey::fromDER(pair_->rsaPublicKey())},
        {"PEM", SecKey::fromPEM(pair_->pem())},
        {"Base64 on one line", SecKey::fromBase64(base64(pair_->subjectPublicKeyInfo()))},
        {"Base64 with CR LF every 64", SecKey::fromBase64(base64(pair_->subjectPublicKeyInfo(), 64))},
    };
    const std::vector<uint8_t> plain = {'s', 'e', 's', 's', 'i', 'o', 'n'};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(f.key);
        EXPECT_EQ(f.key->blockSize(), 128u);
        EXPECT_EQ(f.key->modulusBits(), 1024u);
        auto block = f.key->encryptPKCS1(plain);
        ASSERT_TRUE(block);
        // Decrypting with the original pair shows that the parsed modulus and exponent both match
        // it. A failed decryption gives nullopt, which compares unequal to plain and fails the
        // check.
        EXPECT_EQ(pair_->decrypt(*block), plain);
    }
}

TEST_F(SecKeyTest, EncryptionIsRandomisedAndLimitedToBlockMinusEleven) {
    auto key = SecKey::fromDER(pair_->subjectPublicKeyInfo());
    ASSERT_TRUE(key);
    const std::vector<uint8_t> longest(117, 'k');  // 128 - 11
    auto a = key->encryptPKCS1(longest);
    auto b = key->encryptPKCS1(longest);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);  // fresh padding each time
    EXPECT_EQ(pair_->decrypt(*a), longest);
    EXPECT_EQ(pair_->decrypt(*b), longest);
    // One byte over the limit: 118 > 128 - 11.
    EXPECT_FALSE(key->encryptPKCS1(std::vector<uint8_t>(118, 'k')));
    auto empty = key->encryptPKCS1({});
    ASSERT_TRUE(empty);
    // decrypt returns an engaged optional holding an empty vector here; nullopt would not compare
    // equal, so a failure cannot pass for an empty message.
    EXPECT_EQ(pair_->decrypt(*empty), std::vector<uint8_t>{});
}

TEST_F(SecKeyTest, PlatformCallShapeStatusCodes) {
    SecKeyRef key = SecKey::fromDER(pair_->subjectPublicKeyInfo());
    ASSERT_TRUE(key);
    EXPECT_EQ(SecKeyGetBlockSize(key), 128u);
    EXPECT_EQ(SecKeyGetBlockSize(nullptr), 0u);

    // The 21 bytes after 'c' are zero, and the round trip below compares all 24.
    const uint8_t plain[24] = {'a', 'b', 'c'};
    uint8_t out[128];
    struct Case {
        const char* name;
        SecKeyRef key;
        SecPadding padding;
        size_t plainLength;
        size_t capacity;
        OSStatus expected;
    };
    // Each failing row departs from the first in a single argument, so the expected status points
    // to one check in SecKeyEncrypt. Capacity 127 is one below the block size and length 118 one
    // above the limit.
    const Case cases[] = {
        {"fits", key, kSecPaddingPKCS1, 24, 128, errSecSuccess},
        {"no key", nullptr, kSecPaddingPKCS1, 24, 128, errSecParam},
        {"raw padding", key, kSecPaddingNone, 24, 128, errSecUnimplemented},
        {"input too long", key, kSecPaddingPKCS1, 118, 128, errSecParam},
        {"output too small", key, kSecPaddingPKCS1, 24, 127, errSecBufferTooSmall},
    };
    std::vector<uint8_t> longInput(118, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the call overwrites the capacity with the written length on success.
        size_t capacity = c.capacity;
        // The pointer must cover the stated length, so the 118-byte row reads from longInput
        // instead of the 24-byte array.
        const uint8_t* input = c.plainLength > sizeof plain ? longInput.data() : plain;
        EXPECT_EQ(SecKeyEncrypt(c.key, c.padding, input, c.plainLength, out, &capacity), c.expected);
        if (c.expected == errSecSuccess) {
            EXPECT_EQ(capacity, 128u);
            auto back = pair_->decrypt(std::vector<uint8_t>(out, out + 128));
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, std::vector<uint8_t>(plain, plain + 24));
        }
    }
}

TEST(SecKeyParsing, MalformedKeysGiveNoKey) {
    RSAKeyPair pair(1024);
    ASSERT_TRUE(pair.ok());
    auto der = pair.subjectPublicKeyInfo();
    auto truncated = der;
    // With the last byte gone, the outer SEQUENCE announces more content than the buffer holds;
    // the extra zero in the next variant makes it announce less.
    truncated.resize(der.size() - 1);
    auto trailing = der;
    trailing.push_back(0);
    auto wrongOid = der;
    // The OID's last byte (rsaEncryption ends in 0x01) turned into another algorithm.
    for (size_t i = 0; i + 9 < wrongOid.size(); ++i) {
        // 0x06 is the object identifier tag and 0x09 its length, so the nine content bytes run
        // from i + 2 to i + 10, the one changed below.
        if (wrongOid[i] == 0x06 && wrongOid[i + 1] == 0x09) {
            wrongOid[i + 10] = 0x05;
            break;
        }
    }
    std::string b64 = base64(der);
    struct Case {
        const char* name;
        SecKeyRef key;
    };
    // The Base64 rows with an inserted character start from a good encoding, so the refusal is due
    // to that character: the space is caught by fromBase64 itself, the '*' by the decoder's
    // measuring pass. The run of 0x30 opens with a valid SEQUENCE tag but then claims 48 bytes
    // where 160 follow. The last PEM row has its markers, so it gets past the marker search and
    // must fail in the parser.
    const Case cases[] = {
        {"empty DER", SecKey::fromDER({})},
        {"truncated DER", SecKey::fromDER(truncated)},
        {"garbage after DER", SecKey::fromDER(trailing)},
        {"not rsaEncryption", SecKey::fromDER(wrongOid)},
        {"random bytes", SecKey::fromDER(std::vector<uint8_t>(162, 0x30))},
        {"Base64 with a space", SecKey::fromBase64(b64.substr(0, 10) + " " + b64.substr(10))},
        {"Base64 with a stray character", SecKey::fromBase64(b64.substr(0, 10) + "*" + b64.substr(10))},
        {"Base64 of nothing", SecKey::fromBase64("")},
        {"PEM without markers", SecKey::fromPEM(b64)},
        {"PEM with a broken body", SecKey::fromPEM("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT lets the loop go on, so one run reports every row that wrongly
        // yields a key.
        EXPECT_FALSE(c.key);
    }
}

}  // namespace
