/*
 * Converts between bytes and padded Base64 text, three bytes to four characters at a time.
 * Encoding builds one line first and cuts it afterwards; decoding accepts only the unbroken form,
 * so text wrapped over several lines does not decode again. A rejected text gives nullopt, while
 * an empty one gives an empty string.
 */
#include "sandbox/kit/Base64.h"

#include <cstdint>

namespace sandbox::kit {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64Encode(std::string_view bytes, size_t lineLength) {
    std::string plain;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to uint8_t keeps a byte above 0x7f from being sign-extended over its
        // neighbours.
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
        plain += kAlphabet[v >> 18 & 63];
        plain += kAlphabet[v >> 12 & 63];
        plain += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
        plain += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    if (!lineLength) return plain;
    std::string out;
    for (size_t i = 0; i < plain.size(); i += lineLength) {
        // The break goes between lines only: 80 characters at length 64 become 64, CR LF, 16, with
        // none at the end.
        if (i) out += "\r\n";
        out.append(plain, i, lineLength);
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                // Padding may stand only in the last two places of the last group.
                if (i + 4 != text.size() || k < 2) return std::nullopt;
                ++pad;
                v[k] = 0;
                continue;
            }
            if (pad) return std::nullopt;  // data after padding
            v[k] = sextet(c);
            if (v[k] < 0) return std::nullopt;
        }
        uint32_t w = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        // The bits under the padding must be zero: one text per byte string.
        if ((pad == 1 && (w & 0xff)) || (pad == 2 && (w & 0xffff))) return std::nullopt;
        out += static_cast<char>(w >> 16);
        if (pad < 2) out += static_cast<char>(w >> 8 & 0xff);
        if (pad < 1) out += static_cast<char>(w & 0xff);
    }
    return out;
}

}  // namespace sandbox::kit
