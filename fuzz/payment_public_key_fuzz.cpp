// The payment envelope's strict parse of the gateway's key text (Base64 of a
// DER SubjectPublicKeyInfo): any input gives a 1024-bit key or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "payment/AMPaySecurity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    SecKeyRef key = AMPayEnvelope::parsePublicKey(text);
    if (key && (key->modulusBits() != 1024 || key->blockSize() != 128)) std::abort();
    if (key) {
        AMPaySessionKey session = *AMPayEnvelope::generateSessionKey();
        uint8_t block[128];
        size_t capacity = sizeof block;
        if (text.size() <= AMPayEnvelope::kMaxKeyText &&
            AMPayEnvelope::rsaEncryptSessionKey(session, text, block, &capacity) != 128)
            std::abort();
    }
    return 0;
}
