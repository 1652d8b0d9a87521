/*
 * Turns encoded RSA public keys into key objects and encrypts short messages with them. Base64
 * text is decoded to DER and takes the DER path; DER and PEM are each parsed into a fresh context,
 * and both end in one shared check before a key object exists. Encryption then locks that key's
 * context, and the status-code functions at the end wrap it for callers with raw buffers.
 */
#include "platform/security/SecKey.h"

#include <mbedtls/base64.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/security/SecRandom.h"

struct SecKey::Impl {
    Impl() { mbedtls_pk_init(&pk); }
    ~Impl() { mbedtls_pk_free(&pk); }
    mbedtls_pk_context pk;
    // The library's blinding state is per context; one encryption at a time.
    mutable std::mutex mutex;
    mbedtls_rsa_context* rsa() const { return mbedtls_pk_rsa(pk); }
};

SecKey::SecKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr cannot delete the type the header only
// declares.
SecKey::~SecKey() = default;

std::shared_ptr<SecKey> SecKey::fromParsed(std::unique_ptr<Impl> impl) {
    // The type test must come first: rsa() hands out the inner context without looking at the
    // algorithm.
    if (mbedtls_pk_get_type(&impl->pk) != MBEDTLS_PK_RSA) return nullptr;
    if (mbedtls_rsa_check_pubkey(impl->rsa()) != 0) return nullptr;
    // make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<SecKey>(new SecKey(std::move(impl)));
}

std::shared_ptr<SecKey> SecKey::fromDER(std::span<const uint8_t> der) {
    if (der.empty()) return nullptr;
    // The parser reads a PEM header from a buffer that starts with '-', which
    // DER never does (it starts with a SEQUENCE tag), so DER is safe to pass as is.
    auto impl = std::make_unique<Impl>();
    if (mbedtls_pk_parse_public_key(&impl->pk, der.data(), der.size()) != 0) return nullptr;
    return fromParsed(std::move(impl));
}

std::shared_ptr<SecKey> SecKey::fromPEM(std::string_view pem) {
    // The library wants PEM text with its terminating zero counted.
    std::string text(pem);
    // The parser below also takes DER, so this search keeps the entry to PEM text.
    if (text.find("-----BEGIN ") == std::string::npos) return nullptr;
    auto impl = std::make_unique<Impl>();
    if (mbedtls_pk_parse_public_key(&impl->pk, reinterpret_cast<const unsigned char*>(text.c_str()), text.size() + 1) !=
        0) {
        return nullptr;
    }
    return fromParsed(std::move(impl));
}

std::shared_ptr<SecKey> SecKey::fromBase64(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == ' ' || c == '\t') return nullptr;  // the decoder would skip these silently
        clean.push_back(c);
    }
    if (clean.empty()) return nullptr;
    size_t length = 0;
    const auto* src = reinterpret_cast<const unsigned char*>(clean.data());
    // With no output buffer this pass only measures: "AQAB" sets length to 3. Valid text is
    // reported as a too-small buffer, so only the invalid-character code counts as failure here.
    if (mbedtls_base64_decode(nullptr, 0, &length, src, clean.size()) == MBEDTLS_ERR_BASE64_INVALID_CHARACTER) {
        return nullptr;
    }
    std::vector<uint8_t> der(length);
    if (mbedtls_base64_decode(der.data(), der.size(), &length, src, clean.size()) != 0) {
        return nullptr;
    }
    der.resize(length);
    return fromDER(der);
}

size_t SecKey::blockSize() const { return mbedtls_rsa_get_len(impl_->rsa()); }

size_t SecKey::modulusBits() const { return mbedtls_pk_get_bitlen(&impl_->pk); }

std::optional<std::vector<uint8_t>> SecKey::encryptPKCS1(std::span<const uint8_t> plain) const {
    const size_t size = blockSize();
    // size < 11 is tested first because size - 11 is unsigned and would wrap. A 128-byte block
    // leaves 117 bytes for plain.
    if (size < 11 || plain.size() > size - 11) return std::nullopt;
    // An empty span may carry a null pointer; this byte gives the library a valid address to go
    // with length 0.
    static const unsigned char empty = 0;
    std::vector<uint8_t> out(size);
    std::lock_guard lock(impl_->mutex);
    int rc = mbedtls_rsa_rsaes_pkcs1_v15_encrypt(impl_->rsa(), Crypto::randomCallback, nullptr, MBEDTLS_RSA_PUBLIC,
                                                 plain.size(), plain.empty() ? &empty : plain.data(), out.data());
    if (rc != 0) return std::nullopt;
    return out;
}

size_t SecKeyGetBlockSize(const SecKeyRef& key) { return key ? key->blockSize() : 0; }

OSStatus SecKeyEncrypt(const SecKeyRef& key, SecPadding padding, const uint8_t* plainText, size_t plainTextLen,
                       uint8_t* cipherText, size_t* cipherTextLen) {
    // A null plainText is accepted when its length is 0.
    if (!key || !cipherText || !cipherTextLen || (!plainText && plainTextLen)) return errSecParam;
    if (padding != kSecPaddingPKCS1) return errSecUnimplemented;
    const size_t size = key->blockSize();
    if (plainTextLen + 11 > size) return errSecParam;
    // On this return *cipherTextLen keeps the caller's capacity; it is written only on success.
    if (*cipherTextLen < size) return errSecBufferTooSmall;
    auto block = key->encryptPKCS1({plainText, plainTextLen});
    if (!block) return errSecParam;
    std::memcpy(cipherText, block->data(), block->size());
    *cipherTextLen = block->size();
    return errSecSuccess;
}
