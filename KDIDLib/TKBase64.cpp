/*
 * Converts bytes to Base64 text and back in buffers the caller supplies, with a standard or a
 * web-safe alphabet. Both directions rest on the same two digit strings: encode indexes them
 * directly, while decode looks bytes up in reverse tables built from them at compile time.
 * TKBase64T sizes its output with encodedLength and expects encode to write exactly that much.
 * Both workers return 0 on failure, so a decode that yields no bytes looks like a rejected one.
 */
#include "KDIDLib/TKBase64.h"

#include <array>

#include "platform/runtime/Log.h"

namespace tkbase64 {

namespace {

// Lies outside the digit values 0 to 63, so it cannot be mistaken for one.
constexpr uint8_t kMarker = 99;
constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kWebSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kPadding = '=';

struct Tables {
    std::array<uint8_t, 256> standard{}, webSafe{};
    std::array<bool, 256> space{};
    // The marker fill must precede the digits. "=" and whitespace keep the marker, so decode has
    // to test for them before its table lookup.
    constexpr Tables() {
        for (auto& v : standard) v = kMarker;
        for (auto& v : webSafe) v = kMarker;
        for (int i = 0; i < 64; ++i) {
            standard[static_cast<uint8_t>(kStandard[i])] = static_cast<uint8_t>(i);
            webSafe[static_cast<uint8_t>(kWebSafe[i])] = static_cast<uint8_t>(i);
        }
        for (uint8_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0xFF}) space[c] = true;
    }
};

constexpr Tables kTables;

}  // namespace

// Padded output takes 4 characters per started group of 3 bytes; unpadded rounds 8n/6 up. For n =
// 4 that gives 8 and 6.
size_t encodedLength(size_t n, bool padded) { return padded ? 4 * ((n + 2) / 3) : (8 * n + 5) / 6; }

size_t encode(const uint8_t* src, size_t srcLen, char* dest, size_t destLen, Alphabet alphabet, bool padded) {
    if (!src || !dest || srcLen == 0) return 0;
    const char* digits = alphabet == Alphabet::Standard ? kStandard : kWebSafe;
    size_t out = 0;
    auto put = [&](char c) {
        if (out >= destLen) return false;
        dest[out++] = c;
        return true;
    };
    size_t i = 0;
    for (; i + 3 <= srcLen; i += 3) {
        uint32_t n = (src[i] << 16) | (src[i + 1] << 8) | src[i + 2];
        if (!put(digits[n >> 18]) || !put(digits[(n >> 12) & 63]) || !put(digits[(n >> 6) & 63]) ||
            !put(digits[n & 63]))
            return 0;
    }
    const size_t left = srcLen - i;
    if (left == 2) {
        uint32_t n = (src[i] << 16) | (src[i + 1] << 8);
        if (!put(digits[n >> 18]) || !put(digits[(n >> 12) & 63]) || !put(digits[(n >> 6) & 63])) return 0;
        if (padded && !put(kPadding)) return 0;
    } else if (left == 1) {
        // The second digit ends in four zero bits: 'a' (0x61) gives 24 and 16, "YQ".
        uint32_t n = src[i] << 16;
        if (!put(digits[n >> 18]) || !put(digits[(n >> 12) & 63])) return 0;
        if (padded && (!put(kPadding) || !put(kPadding))) return 0;
    }
    return out;
}

// dest must arrive zero-filled: after a complete group, di points at a byte this call has not
// written, and the closing check would take old contents there for leftover bits.
size_t decode(const uint8_t* src, size_t srcLen, uint8_t* dest, size_t destLen, Alphabet alphabet,
              bool requirePadding) {
    if (!src || !dest || srcLen == 0) return 0;
    const auto& table = alphabet == Alphabet::Standard ? kTables.standard : kTables.webSafe;
    // A zero byte ends the input as if the buffer ended there.
    for (size_t k = 0; k < srcLen; ++k)
        if (src[k] == 0) {
            // Cutting the length first also hides the tail from the scan after "=".
            srcLen = k;
            break;
        }
    // Digits taken in the current group of four; di is the byte being filled.
    int state = 0;
    size_t di = 0, i = 0;
    bool padded = false;
    auto setHigh = [&](size_t at, uint8_t bits) {
        if (at >= destLen) return false;
        dest[at] = bits;
        return true;
    };
    while (i < srcLen) {
        const uint8_t ch = src[i++];
        if (kTables.space[ch]) continue;
        if (ch == kPadding) {
            padded = true;
            break;
        }
        const uint8_t v = table[ch];
        if (v == kMarker) return 0;
        switch (state) {
            case 0:
                if (!setHigh(di, static_cast<uint8_t>(v << 2))) return 0;
                state = 1;
                break;
            case 1:
                dest[di] |= v >> 4;
                // Starts the next byte with the low four bits. In "YR==" R is 17, so 0x10 lands
                // there and the closing check rejects the input. Without room the bits are
                // dropped, and a further digit fails the bounds test in state 2.
                if (di + 1 < destLen) dest[di + 1] = static_cast<uint8_t>((v & 0x0f) << 4);
                ++di;
                state = 2;
                break;
            case 2:
                if (di >= destLen) return 0;
                dest[di] |= v >> 2;
                if (di + 1 < destLen) dest[di + 1] = static_cast<uint8_t>((v & 0x03) << 6);
                ++di;
                state = 3;
                break;
            default:
                if (di >= destLen) return 0;
                dest[di] |= v;
                ++di;
                state = 0;
                break;
        }
    }
    if (padded) {
        if (state == 0 || state == 1) return 0;
        auto nextNonSpace = [&]() -> int {
            while (i < srcLen && kTables.space[src[i]]) ++i;
            return i < srcLen ? src[i++] : -1;
        };
        if (state == 2 && nextNonSpace() != kPadding) return 0;  // a second "=" is needed
        if (nextNonSpace() != -1) return 0;                      // only whitespace may follow
    } else {
        if (requirePadding && state != 0) return 0;
        if (state == 1) return 0;
    }
    // Bits past the last whole byte must be zero.
    if (di < destLen && dest[di] != 0) return 0;
    return di;
}

void reportLengthMismatch(const char* worker, const char* text) {
    LogWrite(std::string("*** Assertion failure in ") + worker + ", TKBase64.cpp: " + text);
}

}  // namespace tkbase64
