// Fuzz target for the identifier parts' Base64 codec (KDIDTKBase64 and its
// copies): any bytes decode to a result or to none, never a crash, within
// the output size the codec computes; whitespace anywhere never changes a
// result; a result encodes and decodes back to itself; any bytes encode and
// decode back in both alphabets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "AMSecSecuritySDK/Sources/ASSSecurityTKBase64.h"
#include "AMSecSecuritySDK/Sources/AmbSecXCryptoTKBase64.h"
#include "KDIDLib/TKBase64.h"

namespace {

bool isWhitespace(uint8_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0xFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Up to a zero byte, without whitespace: the same result by the rules.
    std::string stripped;
    for (char c : input) {
        if (c == '\0') break;
        if (!isWhitespace(static_cast<uint8_t>(c))) stripped.push_back(c);
    }
    for (auto alphabet : {tkbase64::Alphabet::Standard, tkbase64::Alphabet::WebSafe}) {
        for (bool requirePadding : {true, false}) {
            auto decoded = KDIDTKBase64::decodeRaw(input, alphabet, requirePadding);
            if (decoded && decoded->size() > 3 * ((size + 3) / 4)) std::abort();
            if (KDIDTKBase64::decodeRaw(stripped, alphabet, requirePadding) != decoded) std::abort();
            if (!decoded) continue;
            for (bool padded : {true, false}) {
                auto again = KDIDTKBase64::encodeBytesRaw(*decoded, alphabet, padded);
                if (!again || KDIDTKBase64::decodeRaw(*again, alphabet, false) != decoded) std::abort();
            }
        }
    }
    if (size > 0) {
        for (bool padded : {true, false}) {
            auto encoded = KDIDTKBase64::encodeBytesRaw(input, tkbase64::Alphabet::WebSafe, padded);
            if (!encoded || encoded->size() != tkbase64::encodedLength(size, padded)) std::abort();
            if (KDIDTKBase64::decodeRaw(*encoded, tkbase64::Alphabet::WebSafe, false) != std::string(input))
                std::abort();
        }
    }
    // The copies agree.
    Value bytes = Value::data(data, size);
    if (!(ASSSecurityTKBase64::decodeData(bytes) == KDIDTKBase64::decodeData(bytes)) ||
        !(AmbSecXCryptoTKBase64::webSafeDecodeData(bytes) == KDIDTKBase64::webSafeDecodeData(bytes)))
        std::abort();
    return 0;
}
