/*
 * Turns Base64 text into the framed number text and back, and splits form bodies into a map.
 * codeText and uncodeRequestText add and take off the same key offset, chosen by a character's
 * position modulo 64, so line-break characters use up key positions too. The reading side is
 * strict: it stops at the first fault and names it, then removes the line breaks after checking
 * their layout. parseForm stands apart and shares nothing with the coded text.
 */
#include "sandbox/channel/ChannelCodec.h"

namespace sandbox::channel {

// --- coded text ----------------------------------------------------------------------

std::string codeText(const std::string& base64, const Key& key) {
    // With key[0] = 5 the text "Q" (81) becomes "x86y"; an empty text becomes "xy". The cast
    // through uint8_t keeps bytes above 127 from turning negative.
    std::string out = "x";
    for (size_t i = 0; i < base64.size(); ++i) {
        if (i) out += '_';
        out += std::to_string(static_cast<unsigned>(static_cast<uint8_t>(base64[i])) + key[i % 64]);
    }
    return out + "y";
}

std::optional<std::string> uncodeRequestText(const std::string& coded, const Key& key, std::string* reason) {
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    // Three characters are the least that hold a number, so the "xy" codeText makes of an empty
    // text is refused here.
    if (coded.size() < 3 || coded.front() != 'x' || coded.back() != 'y') return fail("frame");
    std::string text;
    size_t position = 0, start = 1;
    const size_t end = coded.size() - 1;
    while (start <= end) {
        size_t stop = coded.find('_', start);
        if (stop == std::string::npos || stop > end) stop = end;
        std::string piece = coded.substr(start, stop - start);
        // The largest valid number is 65535 + 127 = 65662, so six digits are enough and v cannot
        // overflow. A "_" just before the final "y" yields an empty piece and fails here.
        if (piece.empty() || piece.size() > 6) return fail("number " + std::to_string(position) + " malformed");
        if (piece.size() > 1 && piece[0] == '0') return fail("leading zero at " + std::to_string(position));
        unsigned long v = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return fail("non-digit at " + std::to_string(position));
            v = v * 10 + static_cast<unsigned long>(c - '0');
        }
        uint16_t k = key[position % 64];
        // v < k must come first: the subtraction is unsigned and would wrap. With k = 3, 84 gives
        // 81, "Q".
        if (v < k || v - k > 127) return fail("character out of range at " + std::to_string(position));
        text += static_cast<char>(v - k);
        ++position;
        if (stop == end) break;
        start = stop + 1;
    }
    // Lines of 64 joined by CR LF, none after the last.
    std::string plain;
    size_t i = 0;
    while (i < text.size()) {
        size_t lineEnd = text.find("\r\n", i);
        std::string line = text.substr(i, lineEnd == std::string::npos ? std::string::npos : lineEnd - i);
        if (line.empty() || line.size() > 64) return fail("Base64 line length");
        // A line followed by a break must be full; the last one may be shorter.
        if (lineEnd != std::string::npos && line.size() != 64) return fail("short Base64 line before a break");
        plain += line;
        if (lineEnd == std::string::npos) break;
        i = lineEnd + 2;
        if (i == text.size()) return fail("line break after the last line");
    }
    if (plain.find_first_of("\r\n") != std::string::npos) return fail("stray line-break character");
    return plain;
}

// --- forms ---------------------------------------------------------------------------------

std::optional<std::map<std::string, std::string>> parseForm(const std::string& body) {
    auto decode = [](const std::string& s) -> std::optional<std::string> {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') out += ' ';
            else if (s[i] == '%') {
                // Both hex digits must be there: "%4" at the end of a text fails.
                if (i + 2 >= s.size()) return std::nullopt;
                int v = 0;
                for (int k = 1; k <= 2; ++k) {
                    char c = s[i + k];
                    v <<= 4;
                    if (c >= '0' && c <= '9') v |= c - '0';
                    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
                    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
                    else return std::nullopt;
                }
                out += static_cast<char>(v);
                i += 2;
            } else out += s[i];
        }
        return out;
    };
    std::map<std::string, std::string> out;
    // Without this an empty body would give one parameter with an empty name.
    if (body.empty()) return out;
    size_t start = 0;
    while (true) {
        size_t amp = body.find('&', start);
        std::string pair = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t eq = pair.find('=');
        auto key = decode(pair.substr(0, eq));
        // A pair without "=" is a name with an empty value.
        auto value = decode(eq == std::string::npos ? "" : pair.substr(eq + 1));
        if (!key || !value) return std::nullopt;
        // Of a repeated name the last value stays.
        out[*key] = *value;
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

}  // namespace sandbox::channel
