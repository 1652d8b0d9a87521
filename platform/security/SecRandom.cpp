/*
 * Draws random bytes from one process-wide generator that is seeded on first use and reseeded
 * after a fork. Byte requests reach it through SecRandomCopyBytes, which clears the buffer on
 * failure, or through randomCallback, which passes the library's error code on. randomUniform and
 * randomText build on 32-bit draws and reject part of the range so that results stay even.
 */
#include "platform/security/SecRandom.h"
#include "platform/runtime/NeverDestroyed.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> gFailsForTesting{false};

// Once seeded, the DRBG holds a pointer to entropy_, so the object must stay where it was built
// and the DRBG is freed before its entropy source.
class Generator {
public:
    Generator() {
        mbedtls_entropy_init(&entropy_);
        mbedtls_ctr_drbg_init(&drbg_);
    }
    ~Generator() {
        mbedtls_ctr_drbg_free(&drbg_);
        mbedtls_entropy_free(&entropy_);
    }

    int fill(unsigned char* out, size_t length) {
        std::lock_guard lock(mutex_);
        // The test flag is read before seeding, so a forced failure leaves the DRBG's state as it
        // was.
        if (gFailsForTesting || !ensureSeeded()) return MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
        // The library refuses a request above its limit. With a limit of 1024, 5000 bytes go out
        // as four full chunks and one of 904.
        while (length > 0) {
            const size_t chunk = length < MBEDTLS_CTR_DRBG_MAX_REQUEST ? length : MBEDTLS_CTR_DRBG_MAX_REQUEST;
            int rc = mbedtls_ctr_drbg_random(&drbg_, out, chunk);
            if (rc != 0) return rc;
            out += chunk;
            length -= chunk;
        }
        return 0;
    }

private:
    // Call with mutex_ held. The seeded state is recorded only after success, so a failed seed or
    // reseed is tried again on the next draw.
    bool ensureSeeded() {
        const pid_t pid = getpid();
        if (seeded_ && pid == seededPid_) return true;
        if (!seeded_) {
            static const char personal[] = "platform-security-random";
            if (mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_,
                                      reinterpret_cast<const unsigned char*>(personal), sizeof personal - 1) != 0) {
                return false;
            }
        } else if (mbedtls_ctr_drbg_reseed(&drbg_, reinterpret_cast<const unsigned char*>(&pid), sizeof pid) != 0) {
            // A child process must never continue its parent's stream.
            return false;
        }
        seeded_ = true;
        seededPid_ = pid;
        return true;
    }

    std::mutex mutex_;
    mbedtls_entropy_context entropy_;
    mbedtls_ctr_drbg_context drbg_;
    bool seeded_ = false;
    pid_t seededPid_ = 0;
};

Generator& generator() {
    // Never destroyed: other static objects may still draw while the process ends.
    static NeverDestroyed<Generator> instance;
    return *instance;
}

}  // namespace

int SecRandomCopyBytes(SecRandomRef, size_t count, void* bytes) {
    if (count == 0) return 0;
    if (!bytes) return -1;
    auto* out = static_cast<unsigned char*>(bytes);
    if (generator().fill(out, count) != 0) {
        // A later chunk can fail after earlier ones were written, so the whole buffer is cleared.
        std::memset(out, 0, count);
        return -1;
    }
    return 0;
}

namespace Crypto {

std::vector<uint8_t> randomBytes(size_t count) {
    std::vector<uint8_t> out(count);
    SecRandomCopyBytes(kSecRandomDefault, count, out.data());
    return out;
}

uint32_t randomUniform(uint32_t upperBound) {
    if (upperBound < 2) return 0;
    // Reject the low values that would make some results more likely than others.
    const uint32_t threshold = static_cast<uint32_t>(-upperBound) % upperBound;
    // threshold is 2^32 mod upperBound. For 36 it is 4: the values 0 to 3 are drawn again, and the
    // count of those left divides evenly by 36.
    for (;;) {
        uint32_t r = 0;
        if (SecRandomCopyBytes(kSecRandomDefault, sizeof r, &r) != 0) return 0;
        if (r >= threshold) return r % upperBound;
    }
}

std::optional<std::string> randomText(size_t count, std::string_view alphabet) {
    // The upper limit keeps the narrowing to 32 bits below exact.
    if (alphabet.size() < 2 || alphabet.size() > UINT32_MAX) return std::nullopt;
    const auto size = static_cast<uint32_t>(alphabet.size());
    const uint32_t threshold = static_cast<uint32_t>(-size) % size;
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        uint32_t r = 0;
        if (SecRandomCopyBytes(kSecRandomDefault, sizeof r, &r) != 0) return std::nullopt;
        if (r >= threshold) out.push_back(alphabet[r % size]);
    }
    return out;
}

void setGeneratorFailsForTesting(bool fails) { gFailsForTesting = fails; }

int randomCallback(void*, unsigned char* output, size_t length) {
    if (length == 0) return 0;
    if (!output) return MBEDTLS_ERR_CTR_DRBG_REQUEST_TOO_BIG;
    return generator().fill(output, length);
}

}  // namespace Crypto
