// Keyed-hash message authentication (HMAC, RFC 2104) in the platform's call
// shape, over SHA-1 (what the device identifier uses), MD5 and SHA-256.
//
// Reentrant; any thread. Keys of any length (longer than a block are hashed
// first, as the standard says).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

using CCHmacAlgorithm = uint32_t;

inline constexpr CCHmacAlgorithm kCCHmacAlgSHA1 = 0;
inline constexpr CCHmacAlgorithm kCCHmacAlgMD5 = 1;
inline constexpr CCHmacAlgorithm kCCHmacAlgSHA256 = 2;

// Writes the MAC (20, 16 or 32 bytes by algorithm) to macOut. An unknown
// algorithm, a null macOut, or a null key/data with a non-zero length writes
// nothing.
void CCHmac(CCHmacAlgorithm algorithm, const void* key, size_t keyLength, const void* data, size_t dataLength,
            void* macOut);

namespace Crypto {

// The MAC as bytes; nullopt for an unknown algorithm.
std::optional<std::vector<uint8_t>> hmac(CCHmacAlgorithm algorithm, std::span<const uint8_t> key,
                                         std::span<const uint8_t> data);

}  // namespace Crypto
