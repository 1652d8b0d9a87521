// Message digests: MD5 and SHA-1 (plus SHA-256 for completeness of the HMAC
// family), in the platform's C call shapes and as small C++ helpers.
//
// One-shot calls are reentrant and may run on any thread. A streaming context
// (CC_MD5_CTX, CC_SHA1_CTX) belongs to one thread at a time. MD5 and SHA-1 are
// kept for the file names, signs and identifiers that need them; they are not
// fit for new security uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <mbedtls/md5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

using CC_LONG = uint32_t;

inline constexpr size_t CC_MD5_DIGEST_LENGTH = 16;
inline constexpr size_t CC_MD5_BLOCK_BYTES = 64;
inline constexpr size_t CC_SHA1_DIGEST_LENGTH = 20;
inline constexpr size_t CC_SHA1_BLOCK_BYTES = 64;
inline constexpr size_t CC_SHA256_DIGEST_LENGTH = 32;

struct CC_MD5_CTX {
    mbedtls_md5_context ctx;
};
struct CC_SHA1_CTX {
    mbedtls_sha1_context ctx;
};
struct CC_SHA256_CTX {
    mbedtls_sha256_context ctx;
};

// One-shot digests: write the digest into md and return md (nullptr when md is
// nullptr, or when data is nullptr with a non-zero length).
unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA1(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA256(const void* data, CC_LONG len, unsigned char* md);

// Streaming digests. Init before Update; Final writes the digest and releases
// the context (Init again to reuse it). Each returns 1 on success, 0 on a
// null argument.
int CC_MD5_Init(CC_MD5_CTX* c);
int CC_MD5_Update(CC_MD5_CTX* c, const void* data, CC_LONG len);
int CC_MD5_Final(unsigned char* md, CC_MD5_CTX* c);
int CC_SHA1_Init(CC_SHA1_CTX* c);
int CC_SHA1_Update(CC_SHA1_CTX* c, const void* data, CC_LONG len);
int CC_SHA1_Final(unsigned char* md, CC_SHA1_CTX* c);
int CC_SHA256_Init(CC_SHA256_CTX* c);
int CC_SHA256_Update(CC_SHA256_CTX* c, const void* data, CC_LONG len);
int CC_SHA256_Final(unsigned char* md, CC_SHA256_CTX* c);

namespace Crypto {

using MD5Digest = std::array<uint8_t, CC_MD5_DIGEST_LENGTH>;
using SHA1Digest = std::array<uint8_t, CC_SHA1_DIGEST_LENGTH>;
using SHA256Digest = std::array<uint8_t, CC_SHA256_DIGEST_LENGTH>;

// Digests of any length of input (no 32-bit limit, unlike the C forms).
MD5Digest md5(std::span<const uint8_t> data);
SHA1Digest sha1(std::span<const uint8_t> data);
SHA256Digest sha256(std::span<const uint8_t> data);

// Lower-case hexadecimal text of bytes ("%02x" per byte).
std::string toHex(std::span<const uint8_t> bytes);

// Hex digests of a text's bytes, as the callers' "md5 of the UTF-8 text" helpers want.
std::string md5Hex(std::string_view text);
std::string sha1Hex(std::string_view text);

inline std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace Crypto
