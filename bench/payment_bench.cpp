// The payment gateway's envelope: wrapping a 4 KB body (key text parse, RSA
// of the session key, 3DES of the body) and unwrapping a 4 KB reply (3DES),
// ours against the same crypto library calls alone, in the same run.
#include <mbedtls/base64.h>
#include <mbedtls/des.h>
#include <mbedtls/pk.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

#include "bench/BenchSupport.h"
#include "payment/AMPaySecurity.h"
#include "platform/foundation/Base64.h"
#include "platform/security/SecRandom.h"

namespace {

// A multiple of the 8-byte DES block, so padding adds a whole extra block and the ciphertext is
// 4104 bytes. The literal lengths in anchorWrap depend on this value.
constexpr size_t kBody = 4096;

// Inputs shared by all four benchmarks, so both sides of a pair work on the same key, body and
// ciphertext. The session key is a member initialiser because the constructor body already
// encrypts with it.
struct Setup {
    std::string keyText;
    std::vector<uint8_t> body = std::vector<uint8_t>(kBody, 'p');
    AMPaySessionKey key = *AMPayEnvelope::generateSessionKey();
    std::vector<uint8_t> cipher;

    Setup() {
        EVP_PKEY* pkey = EVP_RSA_gen(1024);
        // Left null so that i2d_PUBKEY allocates the buffer itself, which is why OPENSSL_free
        // releases it below.
        unsigned char* der = nullptr;
        int n = i2d_PUBKEY(pkey, &der);
        keyText = Base64::encode(std::vector<uint8_t>(der, der + n));
        OPENSSL_free(der);
        EVP_PKEY_free(pkey);
        size_t capacity = kBody + 8;
        cipher.resize(capacity);
        int written = AMPayEnvelope::tripleDesCrypt(true, body.data(), body.size(), key, cipher.data(), &capacity);
        cipher.resize(static_cast<size_t>(written));
    }
};

// Built on the first call, which each benchmark makes before its timed loop, so RSA key generation
// is never measured.
Setup& setup() {
    static Setup s;
    return s;
}

void oursWrap(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        // The first call, with no output buffer, obtains the size through capacity; the second
        // writes the envelope. Both calls are part of the measured cost.
        size_t capacity = 0;
        AMPayEnvelope::envelopeEncrypt(s.body.data(), s.body.size(), s.key, s.keyText, nullptr, &capacity);
        std::vector<uint8_t> out(capacity);
        int n = AMPayEnvelope::envelopeEncrypt(s.body.data(), s.body.size(), s.key, s.keyText, out.data(), &capacity);
        if (n <= 0) state.SkipWithError("envelope failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}

void anchorWrap(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        // Decoding and parsing the key stay inside the loop because envelopeEncrypt is also handed
        // the key as text on every call.
        unsigned char der[1024];
        size_t derLength = 0;
        mbedtls_base64_decode(der, sizeof der, &derLength, reinterpret_cast<const unsigned char*>(s.keyText.data()),
                              s.keyText.size());
        mbedtls_pk_context pk;
        mbedtls_pk_init(&pk);
        mbedtls_pk_parse_public_key(&pk, der, derLength);
        // Rounds up to the next multiple of 8, adding 1 to 8 bytes: 4096 becomes 4104.
        const size_t c = (kBody + 8) / 8 * 8;
        // Two five-digit length fields, 128 bytes of RSA output and the ciphertext: 4242 bytes
        // here. The RSA block starts at 5, the second length at 133 and the ciphertext at 138.
        std::vector<uint8_t> out(128 + c + 10);
        std::memcpy(out.data(), "00128", 5);
        size_t rsaLength = 0;
        mbedtls_pk_encrypt(&pk, reinterpret_cast<const unsigned char*>(s.key.bytes.data()), 24, out.data() + 5,
                           &rsaLength, 128, Crypto::randomCallback, nullptr);
        mbedtls_pk_free(&pk);
        // The decimal text of c, fixed for a 4096-byte body; a different kBody needs a different
        // string.
        std::memcpy(out.data() + 133, "04104", 5);
        std::vector<uint8_t> padded(s.body);
        // Each padding byte holds the padding's length, here eight bytes of value 8.
        padded.resize(c, static_cast<uint8_t>(c - kBody));
        mbedtls_des3_context des;
        mbedtls_des3_init(&des);
        mbedtls_des3_set3key_enc(&des, reinterpret_cast<const unsigned char*>(s.key.bytes.data()));
        for (size_t i = 0; i < c; i += 8) mbedtls_des3_crypt_ecb(&des, padded.data() + i, out.data() + 138 + i);
        mbedtls_des3_free(&des);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}

void oursUnwrap(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        size_t capacity = s.cipher.size() + 8;
        std::vector<uint8_t> out(capacity);
        int n = AMPayEnvelope::envelopeDecrypt(s.cipher.data(), s.cipher.size(), s.key, out.data(), &capacity);
        // 4104 bytes go in and 4096 must come out, so this also checks that the padding was
        // removed.
        if (n != static_cast<int>(kBody)) state.SkipWithError("unwrap failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}

void anchorUnwrap(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        std::vector<uint8_t> out(s.cipher.size() + 8);
        mbedtls_des3_context des;
        mbedtls_des3_init(&des);
        mbedtls_des3_set3key_dec(&des, reinterpret_cast<const unsigned char*>(s.key.bytes.data()));
        for (size_t i = 0; i < s.cipher.size(); i += 8)
            mbedtls_des3_crypt_ecb(&des, s.cipher.data() + i, out.data() + i);
        mbedtls_des3_free(&des);
        // The last plaintext byte gives the padding length, 8 for this body.
        const uint8_t pad = out[s.cipher.size() - 1];
        if (pad == 0 || pad > 8) state.SkipWithError("bad padding");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the 4096 plaintext bytes, not the 4104 decrypted, matching oursUnwrap so that the two
    // rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}

}  // namespace

int main(int argc, char** argv) {
    bench::compare("envelope_wrap_4k", "envelope_wrap_4k/ours", oursWrap, "envelope_wrap_4k/mbedtls", anchorWrap);
    bench::compare("envelope_unwrap_4k", "envelope_unwrap_4k/ours", oursUnwrap, "envelope_unwrap_4k/mbedtls",
                   anchorUnwrap);
    return bench::runAndReport(argc, argv);
}
