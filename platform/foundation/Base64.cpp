/*
 * Converts between bytes and Base64 text in the standard and the URL-safe alphabet. encode() packs
 * three bytes into a 24-bit number and cuts it into four 6-bit indices, breaking lines if asked;
 * decode() shifts the indices back together and returns nothing for text that breaks its options.
 * The two functions at the end translate NSData option bits into those options.
 */
#include "platform/foundation/Base64.h"

namespace Base64 {
namespace {

const char* alphabetChars(Alphabet a) {
    return a == Alphabet::Standard ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
                                   : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

// Returns 0 to 63, or -1 outside the chosen alphabet: '+' is unknown in the URL-safe one, '-' in
// the standard one.
int sextet(char c, Alphabet a) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (a == Alphabet::Standard) {
        if (c == '+') return 62;
        if (c == '/') return 63;
    } else {
        if (c == '-') return 62;
        if (c == '_') return 63;
    }
    return -1;
}

}  // namespace

std::string encode(const void* data, size_t length, const EncodeOptions& options) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p) length = 0;
    const char* abc = alphabetChars(options.alphabet);
    std::string out;
    out.reserve((length + 2) / 3 * 4 + (options.lineLength ? length / 24 : 0));
    size_t column = 0;
    auto put = [&](char c) {
        // The break goes in before the next character, so the output never ends with one: with
        // lineLength 64, 48 bytes stay on one line.
        if (options.lineLength && column == options.lineLength) {
            out.append(options.lineEnd);
            column = 0;
        }
        out += c;
        ++column;
    };
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        put(abc[v >> 18]);
        put(abc[(v >> 12) & 63]);
        put(abc[(v >> 6) & 63]);
        put(abc[v & 63]);
    }
    size_t rest = length - i;
    if (rest) {
        // Missing bits count as zero. The single byte 0x4D gives v = 0x4D0000, indices 19 and 16,
        // hence "TQ", and "==" follows when padding is on.
        uint32_t v = p[i] << 16;
        if (rest == 2) v |= p[i + 1] << 8;
        put(abc[v >> 18]);
        put(abc[(v >> 12) & 63]);
        if (rest == 2) put(abc[(v >> 6) & 63]);
        if (options.pad) {
            put('=');
            if (rest == 1) put('=');
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> decode(std::string_view text, const DecodeOptions& options) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int have = 0;  // sextets in the current group
    int padding = 0;
    size_t symbols = 0;  // alphabet and padding characters seen
    for (char c : text) {
        // Tested before the unknown-character rules, so Unknown::Ignore does not skip padding.
        if (c == '=') {
            if (++padding > 2) return std::nullopt;
            ++symbols;
            continue;
        }
        int v = sextet(c, options.alphabet);
        if (v < 0) {
            if (options.unknown == Unknown::Ignore) continue;
            if (options.unknown == Unknown::SkipLineEnds && (c == '\r' || c == '\n')) continue;
            return std::nullopt;
        }
        if (padding) return std::nullopt;  // data after padding
        ++symbols;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        if (++have == 4) {
            out.push_back(static_cast<uint8_t>(acc >> 16));
            out.push_back(static_cast<uint8_t>(acc >> 8));
            out.push_back(static_cast<uint8_t>(acc));
            acc = 0;
            have = 0;
        }
    }
    // A lone sextet holds 6 bits, too few for a byte.
    if (have == 1) return std::nullopt;
    // "TQ==" passes with 2 + 2, while "TQ=" fails with 2 + 1.
    if (padding) {
        // Padding must complete the last group exactly.
        if (have == 0 || have + padding != 4) return std::nullopt;
    } else if (have && options.requirePadding) {
        return std::nullopt;
    }
    if (options.requirePadding && symbols % 4 != 0) return std::nullopt;
    // Two sextets hold 12 bits, of which the low 4 are filler: "TQ" gives 19 * 64 + 16 = 1232, and
    // 1232 >> 4 is 77, or 0x4D.
    if (have == 2) out.push_back(static_cast<uint8_t>(acc >> 4));
    if (have == 3) {
        out.push_back(static_cast<uint8_t>(acc >> 10));
        out.push_back(static_cast<uint8_t>(acc >> 2));
    }
    return out;
}

std::string base64EncodedStringWithOptions(const std::vector<uint8_t>& bytes, unsigned options) {
    EncodeOptions o;
    // The 64-character bit wins when both are set.
    if (options & NSDataBase64Encoding64CharacterLineLength) o.lineLength = 64;
    else if (options & NSDataBase64Encoding76CharacterLineLength) o.lineLength = 76;
    bool cr = options & NSDataBase64EncodingEndLineWithCarriageReturn;
    bool lf = options & NSDataBase64EncodingEndLineWithLineFeed;
    // Both bits or neither give CR LF.
    o.lineEnd = (cr && !lf) ? "\r" : ((lf && !cr) ? "\n" : "\r\n");
    return encode(bytes, o);
}

std::optional<std::vector<uint8_t>> initWithBase64EncodedStringOptions(std::string_view text, unsigned options) {
    DecodeOptions o;
    if (options & NSDataBase64DecodingIgnoreUnknownCharacters) o.unknown = Unknown::Ignore;
    return decode(text, o);
}

}  // namespace Base64
