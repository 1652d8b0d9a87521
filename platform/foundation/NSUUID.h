// NSUUID: a random (version 4) UUID and its text form.
//
// UUIDString is upper-case hexadecimal in groups of 8-4-4-4-12. The random
// bytes come from the operating system (getrandom). A value type; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class NSUUID {
public:
    // A new random UUID (version 4, RFC 4122 variant).
    static NSUUID UUID();
    // Parses 8-4-4-4-12 hexadecimal text in either case; nullopt otherwise.
    static std::optional<NSUUID> initWithUUIDString(std::string_view text);
    explicit NSUUID(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

    std::string UUIDString() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }
    bool operator==(const NSUUID&) const = default;

private:
    std::array<uint8_t, 16> bytes_{};
};
