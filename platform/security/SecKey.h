// RSA public keys and PKCS#1 v1.5 public-key encryption (RSAES-PKCS1-v1_5).
//
// A key is parsed from a DER SubjectPublicKeyInfo (RFC 5280, algorithm
// rsaEncryption), a DER PKCS#1 RSAPublicKey, the PEM forms of either, or the
// Base64 text of the DER (line ends skipped). Keys of other algorithms and keys
// failing the public-key check are refused. A parsed key is immutable and may
// be used from several threads at once. Padding bytes come from the
// process-wide generator (SecRandom.h). Only encryption is offered: this
// system never holds a private key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/security/SecBase.h"

class SecKey {
public:
    ~SecKey();
    SecKey(const SecKey&) = delete;
    SecKey& operator=(const SecKey&) = delete;

    // DER of either SubjectPublicKeyInfo or RSAPublicKey; nullptr when it does
    // not parse, is not RSA or fails the key check.
    static std::shared_ptr<SecKey> fromDER(std::span<const uint8_t> der);
    // "-----BEGIN PUBLIC KEY-----" or "-----BEGIN RSA PUBLIC KEY-----" text.
    static std::shared_ptr<SecKey> fromPEM(std::string_view pem);
    // Standard Base64 (RFC 4648) of the DER; CR and LF are skipped, anything
    // else outside the alphabet is refused.
    static std::shared_ptr<SecKey> fromBase64(std::string_view text);

    // The modulus size in bytes: the length of every ciphertext block.
    size_t blockSize() const;
    size_t modulusBits() const;

    // PKCS#1 v1.5 encryption of plain into one block of blockSize() bytes;
    // nullopt when plain is longer than blockSize() - 11 or the operation fails.
    std::optional<std::vector<uint8_t>> encryptPKCS1(std::span<const uint8_t> plain) const;

private:
    struct Impl;
    explicit SecKey(std::unique_ptr<Impl> impl);
    static std::shared_ptr<SecKey> fromParsed(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

using SecKeyRef = std::shared_ptr<SecKey>;

using SecPadding = uint32_t;
inline constexpr SecPadding kSecPaddingNone = 0;
inline constexpr SecPadding kSecPaddingPKCS1 = 1;

// The platform's call shapes over SecKey. A null key gives 0 / errSecParam.
size_t SecKeyGetBlockSize(const SecKeyRef& key);

// Encrypts plainText with PKCS#1 v1.5 padding (the only padding offered;
// others give errSecUnimplemented). *cipherTextLen is the capacity on entry
// and the bytes written (the block size) on success. errSecParam for a null
// argument or plainTextLen > block size - 11; errSecBufferTooSmall when the
// capacity is below the block size.
OSStatus SecKeyEncrypt(const SecKeyRef& key, SecPadding padding, const uint8_t* plainText, size_t plainTextLen,
                       uint8_t* cipherText, size_t* cipherTextLen);
