/*
 * Enciphers or deciphers a whole buffer in one call on top of the single-block primitives of
 * mbedTLS. CCCrypt checks its arguments, has makeCipher build a cipher object keyed for one
 * direction, copies the input into a private work buffer, pads it there when asked, and lets
 * runBlocks do the ECB or CBC chaining. The caller's buffer is written only after the padding has
 * been checked, so a refused call leaves it as it was. The Crypto functions wrap CCCrypt for spans
 * and vectors, sizing the output for the largest padding and trimming it afterwards.
 */
#include "platform/security/CommonCryptor.h"

#include <mbedtls/aes.h>
#include <mbedtls/des.h>
#include <mbedtls/platform_util.h>

#include <cstring>
#include <memory>

namespace {

// One keyed block cipher, set up for one direction.
class BlockCipher {
public:
    // Virtual because makeCipher hands out ciphers through this base type: deleting one must reach
    // the derived destructor, which releases the mbedTLS context and wipes its key schedule.
    virtual ~BlockCipher() = default;
    virtual size_t blockSize() const = 0;
    // in and out hold one block each; they may be the same buffer.
    virtual void crypt(const uint8_t* in, uint8_t* out) = 0;
};

class DESCipher final : public BlockCipher {
public:
    // The direction lives entirely in the key schedule, so crypt makes the same call for both.
    // Exactly 8 key bytes are read; makeCipher has checked the length.
    DESCipher(const uint8_t* key, bool encrypt) {
        mbedtls_des_init(&ctx_);
        encrypt ? mbedtls_des_setkey_enc(&ctx_, key) : mbedtls_des_setkey_dec(&ctx_, key);
    }
    ~DESCipher() override { mbedtls_des_free(&ctx_); }
    size_t blockSize() const override { return kCCBlockSizeDES; }
    void crypt(const uint8_t* in, uint8_t* out) override { mbedtls_des_crypt_ecb(&ctx_, in, out); }

private:
    mbedtls_des_context ctx_;
};

class TripleDESCipher final : public BlockCipher {
public:
    // Reads 24 key bytes as three consecutive DES keys. As with DES, the schedule alone fixes the
    // direction.
    TripleDESCipher(const uint8_t* key, bool encrypt) {
        mbedtls_des3_init(&ctx_);
        encrypt ? mbedtls_des3_set3key_enc(&ctx_, key) : mbedtls_des3_set3key_dec(&ctx_, key);
    }
    ~TripleDESCipher() override { mbedtls_des3_free(&ctx_); }
    size_t blockSize() const override { return kCCBlockSize3DES; }
    void crypt(const uint8_t* in, uint8_t* out) override { mbedtls_des3_crypt_ecb(&ctx_, in, out); }

private:
    mbedtls_des3_context ctx_;
};

class AESCipher final : public BlockCipher {
public:
    AESCipher(const uint8_t* key, size_t keyLength, bool encrypt) : encrypt_(encrypt) {
        mbedtls_aes_init(&ctx_);
        // mbedTLS wants the key size in bits: 16, 24 or 32 bytes become 128, 192 or 256.
        const unsigned bits = static_cast<unsigned>(keyLength * 8);
        encrypt ? mbedtls_aes_setkey_enc(&ctx_, key, bits) : mbedtls_aes_setkey_dec(&ctx_, key, bits);
    }
    ~AESCipher() override { mbedtls_aes_free(&ctx_); }
    size_t blockSize() const override { return kCCBlockSizeAES128; }
    void crypt(const uint8_t* in, uint8_t* out) override {
        mbedtls_aes_crypt_ecb(&ctx_, encrypt_ ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, in, out);
    }

private:
    mbedtls_aes_context ctx_;
    // Kept because the AES block call takes the direction as an argument, unlike the DES ones. It
    // must agree with the schedule built in the constructor.
    bool encrypt_;
};

// Returns null for an unknown algorithm or a key length that does not fit it. The constructors
// read the key without checking, so the length has to be settled here first.
std::unique_ptr<BlockCipher> makeCipher(CCAlgorithm alg, const uint8_t* key, size_t keyLength, bool encrypt) {
    switch (alg) {
        case kCCAlgorithmDES:
            if (keyLength != kCCKeySizeDES) return nullptr;
            return std::make_unique<DESCipher>(key, encrypt);
        case kCCAlgorithm3DES:
            if (keyLength != kCCKeySize3DES) return nullptr;
            return std::make_unique<TripleDESCipher>(key, encrypt);
        case kCCAlgorithmAES:
            if (keyLength != kCCKeySizeAES128 && keyLength != kCCKeySizeAES192 && keyLength != kCCKeySizeAES256) {
                return nullptr;
            }
            return std::make_unique<AESCipher>(key, keyLength, encrypt);
        default: return nullptr;
    }
}

// Gives 8 for every value other than AES, unknown ones included. CCCrypt asks only after
// makeCipher has refused those; cryptBytesStatus asks earlier, but then merely sizes a buffer
// before CCCrypt refuses the call.
size_t blockSizeOf(CCAlgorithm alg) { return alg == kCCAlgorithmAES ? kCCBlockSizeAES128 : kCCBlockSizeDES; }

// Runs ECB or CBC over whole blocks of buf in place.
void runBlocks(BlockCipher& cipher, bool encrypt, bool ecb, const uint8_t* iv, uint8_t* buf, size_t length) {
    const size_t bs = cipher.blockSize();
    // The previous ciphertext block in CBC mode. 16 bytes hold the largest block in use, and the
    // zero start is what a null IV means.
    uint8_t chain[16] = {};
    uint8_t saved[16];
    // Reads one full block from iv, 8 or 16 bytes, so the caller must supply at least that much.
    if (iv) std::memcpy(chain, iv, bs);
    // length must be a multiple of bs, or the last step would run past the end of buf.
    for (size_t off = 0; off < length; off += bs) {
        uint8_t* block = buf + off;
        if (ecb) {
            cipher.crypt(block, block);
        } else if (encrypt) {
            // CBC encryption mixes in the previous ciphertext before the cipher runs; the result
            // then becomes the chain for the next block.
            for (size_t i = 0; i < bs; ++i) block[i] ^= chain[i];
            cipher.crypt(block, block);
            std::memcpy(chain, block, bs);
        } else {
            // Decryption overwrites the block in place, yet the next block needs this ciphertext
            // as its chain, so it is saved first.
            std::memcpy(saved, block, bs);
            cipher.crypt(block, block);
            for (size_t i = 0; i < bs; ++i) block[i] ^= chain[i];
            std::memcpy(chain, saved, bs);
        }
    }
    mbedtls_platform_zeroize(chain, sizeof chain);
    mbedtls_platform_zeroize(saved, sizeof saved);
}

// Length of the PKCS#7 padding at the end of buf, or 0 when it is malformed.
// Every byte is looked at whatever the outcome, so the check takes the same
// time for every wrong padding.
size_t paddingLength(const uint8_t* buf, size_t length, size_t bs) {
    if (length == 0) return 0;
    const uint8_t pad = buf[length - 1];
    // Bitwise operators keep both tests evaluated, where || would stop early and make the time
    // depend on the data.
    unsigned bad = (pad == 0) | (pad > bs);
    for (size_t i = 1; i <= bs; ++i) {
        // Masks the comparison instead of leaving the loop. With bs 8 and a last byte of 03,
        // positions 1 to 3 from the end must equal 3, while positions 4 to 8 are read but ignored.
        const unsigned inPad = i <= pad;
        bad |= inPad & (buf[length - i] != pad);
    }
    return bad ? 0 : pad;
}

}  // namespace

CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, const void* key, size_t keyLength,
                        const void* iv, const void* dataIn, size_t dataInLength, void* dataOut, size_t dataOutAvailable,
                        size_t* dataOutMoved) {
    // Cleared before any check, so a failure reports 0 unless the buffer is too small.
    if (dataOutMoved) *dataOutMoved = 0;
    if (op != kCCEncrypt && op != kCCDecrypt) return kCCParamError;
    if (options & ~(kCCOptionPKCS7Padding | kCCOptionECBMode)) return kCCParamError;
    if (!key || (!dataIn && dataInLength)) return kCCParamError;
    const bool encrypt = op == kCCEncrypt;
    auto cipher = makeCipher(alg, static_cast<const uint8_t*>(key), keyLength, encrypt);
    if (!cipher) return kCCParamError;

    const size_t bs = blockSizeOf(alg);
    const bool pad = options & kCCOptionPKCS7Padding;
    const bool ecb = options & kCCOptionECBMode;
    // Ciphertext is whole blocks in either mode; plaintext need be only when no padding will fill
    // it up.
    if ((!pad || !encrypt) && dataInLength % bs != 0) return kCCAlignmentError;
    // Padded encryption yields at least one block even for empty input, so empty ciphertext cannot
    // be its result.
    if (pad && !encrypt && dataInLength == 0) return kCCDecodeError;

    // Aligned input gains a full block: with DES, 10 bytes need (10 / 8 + 1) * 8 = 16, and 16
    // bytes need 24.
    const size_t needed = (pad && encrypt) ? (dataInLength / bs + 1) * bs : dataInLength;
    if (!dataOut && needed) return kCCParamError;
    // A decryption's output is at most its input; the platform asks for the
    // whole input length even when padding will be removed.
    if (dataOutAvailable < needed) {
        if (dataOutMoved) *dataOutMoved = needed;
        return kCCBufferTooSmall;
    }

    // Working on a copy lets dataIn and dataOut overlap and keeps plaintext with bad padding away
    // from the caller.
    std::vector<uint8_t> work(needed);
    if (dataInLength) std::memcpy(work.data(), dataIn, dataInLength);
    if (pad && encrypt) {
        // From 1 to bs, and both the value and the count: 10 bytes padded to 16 get six bytes of
        // 06.
        const uint8_t padByte = static_cast<uint8_t>(needed - dataInLength);
        std::memset(work.data() + dataInLength, padByte, padByte);
    }
    runBlocks(*cipher, encrypt, ecb, static_cast<const uint8_t*>(iv), work.data(), work.size());

    size_t outLength = work.size();
    if (pad && !encrypt) {
        const size_t padLength = paddingLength(work.data(), work.size(), bs);
        if (padLength == 0) {
            mbedtls_platform_zeroize(work.data(), work.size());
            return kCCDecodeError;
        }
        outLength -= padLength;
    }
    // Skipped for an empty result, when dataOut may be null.
    if (outLength) std::memcpy(dataOut, work.data(), outLength);
    mbedtls_platform_zeroize(work.data(), work.size());
    if (dataOutMoved) *dataOutMoved = outLength;
    return kCCSuccess;
}

namespace Crypto {

// key, input and iv must not point into output, which is cleared and resized before they are read.
CCCryptorStatus cryptBytesStatus(CCOperation op, CCAlgorithm alg, CCOptions options, std::span<const uint8_t> key,
                                 std::span<const uint8_t> input, std::span<const uint8_t> iv,
                                 std::vector<uint8_t>& output) {
    output.clear();
    const size_t bs = blockSizeOf(alg);
    // A span carries its length, so a short IV can be caught here, in ECB mode too. A longer one
    // is accepted and only its first block is used.
    if (!iv.empty() && iv.size() < bs) return kCCParamError;
    // One spare block covers the largest padding: 16 bytes under DES become 24.
    output.resize(input.size() + bs);
    // An empty span may hold a null pointer. This byte stands in for it, and the zero length is
    // then refused by makeCipher.
    static const uint8_t noKey = 0;
    size_t moved = 0;
    CCCryptorStatus status =
        CCCrypt(op, alg, options, key.empty() ? &noKey : key.data(), key.size(), iv.empty() ? nullptr : iv.data(),
                input.data(), input.size(), output.data(), output.size(), &moved);
    output.resize(status == kCCSuccess ? moved : 0);
    return status;
}

std::optional<std::vector<uint8_t>> cryptBytes(CCOperation op, CCAlgorithm alg, CCOptions options,
                                               std::span<const uint8_t> key, std::span<const uint8_t> input,
                                               std::span<const uint8_t> iv) {
    std::vector<uint8_t> output;
    if (cryptBytesStatus(op, alg, options, key, input, iv, output) != kCCSuccess) {
        return std::nullopt;
    }
    return output;
}

}  // namespace Crypto
