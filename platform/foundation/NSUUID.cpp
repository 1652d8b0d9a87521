/*
 * Makes random UUIDs and converts between the 16 raw bytes and the dashed text. Parsing and
 * printing use the same byte order, so text that parses prints back the same apart from letter
 * case.
 */
#include "platform/foundation/NSUUID.h"

#include <sys/random.h>
#include <random>

NSUUID NSUUID::UUID() {
    std::array<uint8_t, 16> b{};
    size_t got = 0;
    while (got < b.size()) {
        // A call may deliver fewer bytes than asked for, so the loop continues after those already
        // filled.
        ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < b.size()) {
        std::random_device rd;  // only when getrandom is unavailable
        for (auto& x : b) x = static_cast<uint8_t>(rd());
    }
    // The upper half of byte 6 becomes the version: 0xAB turns into 0x4B.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become binary 10: 0xFF turns into 0xBF.
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    return NSUUID(b);
}

std::optional<NSUUID> NSUUID::initWithUUIDString(std::string_view text) {
    // The fixed length keeps text[i + 1] below in range. The version digit is not checked.
    if (text.size() != 36) return std::nullopt;
    std::array<uint8_t, 16> b{};
    size_t k = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = hex(text[i]), lo = hex(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        b[k++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return NSUUID(b);
}

std::string NSUUID::UUIDString() const {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        // Here i counts bytes: 4 bytes give the first 8 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes_[i] >> 4];
        out += hex[bytes_[i] & 15];
    }
    return out;
}
