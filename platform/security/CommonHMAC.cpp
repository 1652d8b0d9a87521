/*
 * Computes HMACs through mbedtls, once in a raw-pointer form and once as a vector with a failure
 * result. Both forms first turn the algorithm number into an mbedtls digest description and stop
 * if there is none. They then pass on key and data with null pointers replaced.
 */
#include "platform/security/CommonHMAC.h"

#include <mbedtls/md.h>

namespace {

const mbedtls_md_info_t* infoFor(CCHmacAlgorithm algorithm) {
    switch (algorithm) {
        case kCCHmacAlgSHA1: return mbedtls_md_info_from_type(MBEDTLS_MD_SHA1);
        case kCCHmacAlgMD5: return mbedtls_md_info_from_type(MBEDTLS_MD_MD5);
        case kCCHmacAlgSHA256: return mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
        default: return nullptr;
    }
}

// An empty key or message may come with a null pointer, so mbedtls gets the address of a static
// byte instead. The length passed beside it is 0 in that case, so the byte is not read.
const unsigned char* orEmpty(const void* p) {
    static const unsigned char empty = 0;
    return p ? static_cast<const unsigned char*>(p) : &empty;
}

}  // namespace

void CCHmac(CCHmacAlgorithm algorithm, const void* key, size_t keyLength, const void* data, size_t dataLength,
            void* macOut) {
    const mbedtls_md_info_t* info = infoFor(algorithm);
    if (!info || !macOut) return;
    if ((!key && keyLength) || (!data && dataLength)) return;
    mbedtls_md_hmac(info, orEmpty(key), keyLength, orEmpty(data), dataLength, static_cast<unsigned char*>(macOut));
}

namespace Crypto {

std::optional<std::vector<uint8_t>> hmac(CCHmacAlgorithm algorithm, std::span<const uint8_t> key,
                                         std::span<const uint8_t> data) {
    const mbedtls_md_info_t* info = infoFor(algorithm);
    if (!info) return std::nullopt;
    std::vector<uint8_t> out(mbedtls_md_get_size(info));
    if (mbedtls_md_hmac(info, orEmpty(key.data()), key.size(), orEmpty(data.data()), data.size(), out.data()) != 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace Crypto
