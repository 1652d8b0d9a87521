// AMPaySecurity: the gateway envelope. Every gateway request hides its param
// part under a fresh 24-character session key: "00128", the 128-byte
// RSAES-PKCS1-v1_5 block of the key under the gateway's public key, "%05d"
// of C, then C bytes of three-key 3DES (ECB, PKCS #7) of the body under the
// key (C is the next multiple of 8 above the body's length). Replies come
// back as plain 3DES under the same key.
//
// The gateway's key is the keychain's "public_key" when the gateway has sent
// one, else the configured key (AMPaySettings). Key texts are parsed strictly
// by parsePublicKey (Base64 of a DER SubjectPublicKeyInfo, rsaEncryption,
// nothing trailing) and must be 1024-bit RSA; longer texts (1024 characters
// or more) are refused, not cut. The key is parsed again for every
// encryption, into storage of that call only, so encryptions on several
// threads never share a buffer.
//
// Functions of AMPayEnvelope take an output buffer and its capacity (in and
// out): when the output does not fit they store the needed length and return
// kNeedsMore (-16); on success they return the length written; other
// negative values are failures. Reentrant; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/Object.h"
#include "platform/security/SecKey.h"

// 24 characters of [0-9a-z] followed by six zero bytes. Travels by value with
// its request and is never stored.
struct AMPaySessionKey {
    std::array<char, 30> bytes{};
    std::string_view text() const { return std::string_view(bytes.data(), 24); }
};

namespace AMPayEnvelope {

inline constexpr int kNeedsMore = -16;
inline constexpr int kFailed = -1;
inline constexpr size_t kRSABlockSize = 128;
inline constexpr size_t kMaxKeyText = 1023;

// A new key from the platform's DRBG; nullopt when the generator fails.
std::optional<AMPaySessionKey> generateSessionKey();
// The strict parse described above; null on any failure, a text past
// kMaxKeyText characters or a key other than 1024-bit.
SecKeyRef parsePublicKey(std::string_view text);
// Encrypts the zero-terminated `plain` with the parsed key text; 128 bytes.
int rsaEncryptWithPublicKey(std::string_view keyText, const char* plain, uint8_t* out, size_t* capacity);
int rsaEncryptSessionKey(const AMPaySessionKey& key, std::string_view keyText, uint8_t* out, size_t* capacity);
// One 3DES call; the capacity needed is the input length plus 8, rounded down to a multiple of 8.
int tripleDesCrypt(bool encrypt, const uint8_t* in, size_t length, const AMPaySessionKey& key, uint8_t* out,
                   size_t* capacity);
int envelopeEncrypt(const uint8_t* body, size_t length, const AMPaySessionKey& key, std::string_view keyText,
                    uint8_t* out, size_t* capacity);
int envelopeDecrypt(const uint8_t* cipher, size_t length, const AMPaySessionKey& key, uint8_t* out, size_t* capacity);

// The envelope's ciphertext length C for a body of `length` bytes.
inline size_t cipherLength(size_t length) { return (length + 8) / 8 * 8; }

}  // namespace AMPayEnvelope

class AMPaySecurity : public NSObject {
    RT_CLASS_DECLARED(AMPaySecurity, NSObject)
public:
    static std::shared_ptr<AMPaySecurity> sharedSecurity();

    // The envelope of the body's bytes; nil when it cannot be built.
    Value encryptDataWithInfo(const Value& data, const AMPaySessionKey& key);
    // The plain bytes; nil when the ciphertext does not decipher.
    Value decryptDataWithInfo(const Value& data, const AMPaySessionKey& key);
    // The keychain's "public_key", else the configured key.
    std::string publicKey();
    // Stores a key text that parsePublicKey accepts for all later requests;
    // anything else is ignored and the key in use stays.
    void savePublicKey(const Value& key);
};
