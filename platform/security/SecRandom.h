// Cryptographically strong random bytes: one process-wide CTR-DRBG (AES-256)
// seeded from the operating system's entropy source.
//
// Thread-safe: every call takes the generator's lock. A forked child reseeds
// before its first use, so parent and child never share an output stream.
// Session keys, device ids and client keys draw from here. For plain 32-bit
// numbers the C library's arc4random() and arc4random_uniform() (declared in
// <cstdlib>) already give the platform's contract, so no stand-in is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct __SecRandom;
using SecRandomRef = const __SecRandom*;

inline constexpr SecRandomRef kSecRandomDefault = nullptr;

// Fills bytes with count random bytes. Returns 0 on success, -1 when the
// generator cannot be seeded (bytes are then zeroed) or bytes is null with a
// non-zero count.
int SecRandomCopyBytes(SecRandomRef rnd, size_t count, void* bytes);

namespace Crypto {

std::vector<uint8_t> randomBytes(size_t count);

// A uniformly distributed number in [0, upperBound); 0 when upperBound is 0
// (and when the generator fails: callers that must know use randomText).
uint32_t randomUniform(uint32_t upperBound);

// `count` characters, each drawn uniformly from `alphabet` (at least two
// characters); nullopt when the generator fails, never a predictable text.
std::optional<std::string> randomText(size_t count, std::string_view alphabet);

// Tests only: while set, the generator fails as one that cannot be seeded
// does (SecRandomCopyBytes returns -1 with zeroed bytes).
void setGeneratorFailsForTesting(bool fails);

// The generator in the crypto library's callback shape (f_rng), for padding
// and key generation: fills output and returns 0, or a library error code.
// p_rng is ignored.
int randomCallback(void* p_rng, unsigned char* output, size_t length);

}  // namespace Crypto
