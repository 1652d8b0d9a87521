// Base64 decoding under every option: bytes or nullopt, never a crash; what
// decodes encodes back to text that decodes to the same bytes, and any bytes
// survive an encode-decode round trip in both alphabets.
#include <cstdlib>
#include <string_view>

#include "platform/foundation/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto alphabet : {Base64::Alphabet::Standard, Base64::Alphabet::WebSafe}) {
        for (auto unknown : {Base64::Unknown::Refuse, Base64::Unknown::SkipLineEnds, Base64::Unknown::Ignore}) {
            for (bool pad : {true, false}) {
                auto decoded = Base64::decode(text, {alphabet, unknown, pad});
                if (!decoded) continue;
                Base64::EncodeOptions out;
                out.alphabet = alphabet;
                auto back = Base64::decode(Base64::encode(*decoded, out), {alphabet, Base64::Unknown::Refuse, true});
                if (!back || *back != *decoded) std::abort();
            }
        }
        Base64::EncodeOptions lines;
        lines.alphabet = alphabet;
        lines.lineLength = 64;
        auto round = Base64::decode(Base64::encode(text, lines), {alphabet, Base64::Unknown::SkipLineEnds, true});
        if (!round || std::string_view(reinterpret_cast<const char*>(round->data()), round->size()) != text)
            std::abort();
    }
    return 0;
}
