// Symmetric block ciphers in the platform's one-call shape: DES, three-key
// 3DES (EDE) and AES, in CBC (the default) or ECB mode, with optional PKCS#7
// padding.
//
// Reentrant; any thread; nothing is shared between calls. Key lengths are the
// platform's: DES 8 bytes, 3DES 24 bytes (three independent keys), AES 16, 24
// or 32 bytes (the "AES128" algorithm name means the 128-bit block). Parity
// bits of DES keys are ignored. A null IV means an all-zero IV; ECB ignores it.
// Input and output may be the same buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

using CCOperation = uint32_t;
using CCAlgorithm = uint32_t;
using CCOptions = uint32_t;
using CCCryptorStatus = int32_t;

inline constexpr CCOperation kCCEncrypt = 0;
inline constexpr CCOperation kCCDecrypt = 1;

inline constexpr CCAlgorithm kCCAlgorithmAES128 = 0;
inline constexpr CCAlgorithm kCCAlgorithmAES = 0;
inline constexpr CCAlgorithm kCCAlgorithmDES = 1;
inline constexpr CCAlgorithm kCCAlgorithm3DES = 2;

inline constexpr CCOptions kCCOptionPKCS7Padding = 0x0001;
inline constexpr CCOptions kCCOptionECBMode = 0x0002;

inline constexpr size_t kCCKeySizeAES128 = 16;
inline constexpr size_t kCCKeySizeAES192 = 24;
inline constexpr size_t kCCKeySizeAES256 = 32;
inline constexpr size_t kCCKeySizeDES = 8;
inline constexpr size_t kCCKeySize3DES = 24;
inline constexpr size_t kCCBlockSizeAES128 = 16;
inline constexpr size_t kCCBlockSizeDES = 8;
inline constexpr size_t kCCBlockSize3DES = 8;

inline constexpr CCCryptorStatus kCCSuccess = 0;
inline constexpr CCCryptorStatus kCCParamError = -4300;      // bad algorithm, key length, pointer
inline constexpr CCCryptorStatus kCCBufferTooSmall = -4301;  // *dataOutMoved holds the need
inline constexpr CCCryptorStatus kCCMemoryFailure = -4302;
inline constexpr CCCryptorStatus kCCAlignmentError = -4303;  // not a whole number of blocks
inline constexpr CCCryptorStatus kCCDecodeError = -4304;     // padding wrong on decryption
inline constexpr CCCryptorStatus kCCUnimplemented = -4305;

// Enciphers or deciphers dataIn into dataOut in one call. On success
// *dataOutMoved (when given) is the number of bytes written. When dataOut is
// too small nothing is written, *dataOutMoved is the size needed and the
// result is kCCBufferTooSmall. Encryption with padding always adds 1 to a
// whole block of padding; without padding the input must be whole blocks.
CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, const void* key, size_t keyLength,
                        const void* iv, const void* dataIn, size_t dataInLength, void* dataOut, size_t dataOutAvailable,
                        size_t* dataOutMoved);

namespace Crypto {

// The same as CCCrypt with the output sized for the caller: the result bytes,
// or nullopt on any failure (bad key length, unaligned input, bad padding).
// An empty iv means zeros.
std::optional<std::vector<uint8_t>> cryptBytes(CCOperation op, CCAlgorithm alg, CCOptions options,
                                               std::span<const uint8_t> key, std::span<const uint8_t> input,
                                               std::span<const uint8_t> iv = {});

// The same, for callers that need the reason of a failure: the status, and the
// output (empty unless kCCSuccess).
CCCryptorStatus cryptBytesStatus(CCOperation op, CCAlgorithm alg, CCOptions options, std::span<const uint8_t> key,
                                 std::span<const uint8_t> input, std::span<const uint8_t> iv,
                                 std::vector<uint8_t>& output);

}  // namespace Crypto
