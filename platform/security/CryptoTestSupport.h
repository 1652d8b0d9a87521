// Hex helpers shared by the crypto tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crypto_test {

inline std::vector<uint8_t> hex(std::string_view text) {
    std::vector<uint8_t> out;
    // The first digit of a pair waits here; -1 means that no digit is waiting, since 0 is a
    // digit's value.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;  // spaces group the digits
        if (high < 0) {
            high = v;
        } else {
            // For "af", high is 10 and v is 15, so 10 << 4 | 15 gives 175 (0xAF).
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

inline std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace crypto_test
