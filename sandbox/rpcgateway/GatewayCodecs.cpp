/*
 * Decodes and encodes the text and byte formats of gateway messages: percent-escapes, form pairs,
 * base64, gzip, MD5 and JSON strings. The functions keep no state between calls. The decoders are
 * strict: malformed input gives nullopt and not a best guess, so that a caller can tell a wrong
 * message from an odd but valid one. splitForm() builds on percentDecode(), and gunzip() on
 * looksGzipped().
 */
#include "sandbox/rpcgateway/GatewayCodecs.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>

namespace sandbox::gateway {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int base64Digit(char c, bool webSafe) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    // Each alphabet accepts only its own two symbols, so "-" fails in the standard form and "+" in
    // the web-safe one.
    if (c == (webSafe ? '-' : '+')) return 62;
    if (c == (webSafe ? '_' : '/')) return 63;
    return -1;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else if (c != '%') {
            out.push_back(c);
        } else {
            // An escape cut off by the end of the text fails the whole decode. With plusIsSpace,
            // "a%2Bb+c" gives "a+b c": an escaped plus stays a plus.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        }
    }
    return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> splitForm(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    // Each piece needs a "=", so an empty body or a trailing "&" is refused, while "b=" is a pair
    // with an empty value. Repeated keys are kept in their order.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view piece = body.substr(start, end - start);
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        // Splitting comes before decoding, so an escaped "&" or "=" stays inside its key or value.
        // Only the first "=" separates: "a=b=c" has the value "b=c".
        auto key = percentDecode(piece.substr(0, eq), true);
        auto value = percentDecode(piece.substr(eq + 1), true);
        if (!key || !value) return std::nullopt;
        pairs.emplace_back(std::move(*key), std::move(*value));
        start = end + 1;
    }
    return pairs;
}

bool isFullyEscaped(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) continue;
        // Everything outside the unreserved set must be a complete escape, so "a%20b" passes while
        // "a b", "a+b" and "a%2" do not. Empty text passes.
        if (c != '%' || i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0) return false;
        i += 2;
    }
    return true;
}

std::optional<std::string> base64Decode(std::string_view text, bool webSafe) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        int d[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding counts only in the last two places of the last group; elsewhere "=" is not a
            // digit and fails the decode.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                d[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return std::nullopt;  // data after padding
            d[k] = base64Digit(c, webSafe);
            if (d[k] < 0) return std::nullopt;
        }
        // Four digits of 6 bits make 24 bits, that is three bytes, less one for each pad. "TWE="
        // has the digits 19, 22 and 4 with one pad, so n is 0x4D6100 and the output is "Ma".
        uint32_t n = (d[0] << 18) | (d[1] << 12) | (d[2] << 6) | d[3];
        out.push_back(static_cast<char>(n >> 16));
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
    }
    return out;
}

std::string base64Encode(std::string_view bytes, bool webSafe) {
    const char* digits = webSafe ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                 : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to uint8_t prevents sign extension, which would set the upper bits of n for
        // bytes from 0x80 up.
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
        out.push_back(digits[(n >> 18) & 63]);
        out.push_back(digits[(n >> 12) & 63]);
        // Missing input bytes become "=" in both alphabets: one byte left over gives two pads, two
        // bytes give one.
        out.push_back(i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? digits[n & 63] : '=');
    }
    return out;
}

bool looksGzipped(std::string_view bytes) {
    // Looks at the two-byte gzip signature only; the rest of the data may still be damaged.
    return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0x1f && static_cast<uint8_t>(bytes[1]) == 0x8b;
}

std::optional<std::string> gunzip(std::string_view bytes) {
    if (!looksGzipped(bytes)) return std::nullopt;
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper, so its header and checksum
    // are verified as well.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char buffer[16384];
    int status;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        // Truncated input ends here too: once inflate() can make no more progress it returns
        // Z_BUF_ERROR, so the loop cannot spin.
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&z);
            return std::nullopt;
        }
        out.append(buffer, sizeof buffer - z.avail_out);
        // Caps the output at 64 MiB, since a small input can expand enormously; it is tested after
        // each buffer of at most 16 KiB.
        if (out.size() > (64u << 20)) {
            inflateEnd(&z);
            return std::nullopt;
        }
    } while (status != Z_STREAM_END);
    // Bytes left after the end of the stream make the input invalid, and so does a second gzip
    // member.
    bool whole = z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string out;
    char two[3];
    // The 16 bytes of an MD5 become 32 lower-case hex digits, with leading zeros kept by "%02x".
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        out += two;
    }
    return out;
}

std::string jsonQuote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

}  // namespace sandbox::gateway
