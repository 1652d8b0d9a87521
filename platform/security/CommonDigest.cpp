/*
 * Wraps the MD5, SHA-1 and SHA-256 of mbedTLS in C-style calls, one-shot and streaming, and in C++
 * helpers that return arrays or hex text. The C calls share two small guards: badInput refuses a
 * null pointer with a length, and asBytes replaces an allowed null with a real address. A stream
 * runs Init, any number of Updates, then Final, with its state held in the caller's context.
 */
#include "platform/security/CommonDigest.h"

namespace {

// The C forms accept (nullptr, 0) as the empty message.
bool badInput(const void* data, CC_LONG len) { return data == nullptr && len != 0; }

const unsigned char* asBytes(const void* data) {
    static const unsigned char empty = 0;
    return data ? static_cast<const unsigned char*>(data) : &empty;
}

}  // namespace

// mbedTLS reports success as 0; this form turns that into md itself, or nullptr.
unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md) {
    if (!md || badInput(data, len)) return nullptr;
    return mbedtls_md5_ret(asBytes(data), len, md) == 0 ? md : nullptr;
}

unsigned char* CC_SHA1(const void* data, CC_LONG len, unsigned char* md) {
    if (!md || badInput(data, len)) return nullptr;
    return mbedtls_sha1_ret(asBytes(data), len, md) == 0 ? md : nullptr;
}

unsigned char* CC_SHA256(const void* data, CC_LONG len, unsigned char* md) {
    if (!md || badInput(data, len)) return nullptr;
    // The final 0 selects SHA-256; 1 would select SHA-224.
    return mbedtls_sha256_ret(asBytes(data), len, md, 0) == 0 ? md : nullptr;
}

// Prepares the context and starts a digest. The library's 0 for success becomes 1 here, as in the
// other streaming calls.
int CC_MD5_Init(CC_MD5_CTX* c) {
    if (!c) return 0;
    mbedtls_md5_init(&c->ctx);
    return mbedtls_md5_starts_ret(&c->ctx) == 0 ? 1 : 0;
}

int CC_MD5_Update(CC_MD5_CTX* c, const void* data, CC_LONG len) {
    if (!c || badInput(data, len)) return 0;
    return mbedtls_md5_update_ret(&c->ctx, asBytes(data), len) == 0 ? 1 : 0;
}

// A null argument returns before the context is released, so it still holds its state then.
int CC_MD5_Final(unsigned char* md, CC_MD5_CTX* c) {
    if (!c || !md) return 0;
    int rc = mbedtls_md5_finish_ret(&c->ctx, md);
    // Runs whether or not finishing succeeded, so Init is needed before the context is used again.
    mbedtls_md5_free(&c->ctx);
    return rc == 0 ? 1 : 0;
}

int CC_SHA1_Init(CC_SHA1_CTX* c) {
    if (!c) return 0;
    mbedtls_sha1_init(&c->ctx);
    return mbedtls_sha1_starts_ret(&c->ctx) == 0 ? 1 : 0;
}

int CC_SHA1_Update(CC_SHA1_CTX* c, const void* data, CC_LONG len) {
    if (!c || badInput(data, len)) return 0;
    return mbedtls_sha1_update_ret(&c->ctx, asBytes(data), len) == 0 ? 1 : 0;
}

int CC_SHA1_Final(unsigned char* md, CC_SHA1_CTX* c) {
    if (!c || !md) return 0;
    int rc = mbedtls_sha1_finish_ret(&c->ctx, md);
    mbedtls_sha1_free(&c->ctx);
    return rc == 0 ? 1 : 0;
}

int CC_SHA256_Init(CC_SHA256_CTX* c) {
    if (!c) return 0;
    mbedtls_sha256_init(&c->ctx);
    // As in the one-shot call, 0 means SHA-256 and not SHA-224.
    return mbedtls_sha256_starts_ret(&c->ctx, 0) == 0 ? 1 : 0;
}

int CC_SHA256_Update(CC_SHA256_CTX* c, const void* data, CC_LONG len) {
    if (!c || badInput(data, len)) return 0;
    return mbedtls_sha256_update_ret(&c->ctx, asBytes(data), len) == 0 ? 1 : 0;
}

int CC_SHA256_Final(unsigned char* md, CC_SHA256_CTX* c) {
    if (!c || !md) return 0;
    int rc = mbedtls_sha256_finish_ret(&c->ctx, md);
    mbedtls_sha256_free(&c->ctx);
    return rc == 0 ? 1 : 0;
}

namespace Crypto {

MD5Digest md5(std::span<const uint8_t> data) {
    MD5Digest out{};
    mbedtls_md5_ret(data.empty() ? asBytes(nullptr) : data.data(), data.size(), out.data());
    return out;
}

SHA1Digest sha1(std::span<const uint8_t> data) {
    SHA1Digest out{};
    mbedtls_sha1_ret(data.empty() ? asBytes(nullptr) : data.data(), data.size(), out.data());
    return out;
}

SHA256Digest sha256(std::span<const uint8_t> data) {
    SHA256Digest out{};
    mbedtls_sha256_ret(data.empty() ? asBytes(nullptr) : data.data(), data.size(), out.data(), 0);
    return out;
}

std::string toHex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // High half first, and both halves are written, so 0x0a becomes "0a" and the text is
        // always twice as long as the input.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

std::string md5Hex(std::string_view text) { return toHex(md5(bytesOf(text))); }

std::string sha1Hex(std::string_view text) { return toHex(sha1(bytesOf(text))); }

}  // namespace Crypto
