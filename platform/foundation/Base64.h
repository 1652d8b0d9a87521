// Base64 (RFC 4648) encoding and decoding of bytes.
//
// Standard ("+/") and web-safe ("-_") alphabets; output with or without
// padding, on one line or in lines of 64 (or 76) characters joined by "\r\n".
// Decoding is strict by default: any character outside the alphabet, a data
// character after padding, more than two padding characters or a length that
// is not a whole number of 4-character groups gives nullopt. Options skip CR
// and LF, or ignore every unknown character (the platform's "ignore unknown
// characters" option).
//
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Base64 {

enum class Alphabet { Standard, WebSafe };

struct EncodeOptions {
    Alphabet alphabet = Alphabet::Standard;
    bool pad = true;
    size_t lineLength = 0;  // 0: one line; else 64 or 76
    std::string_view lineEnd = "\r\n";
};

enum class Unknown {
    Refuse,        // strict
    SkipLineEnds,  // CR and LF are skipped, anything else refused
    Ignore,        // every character outside the alphabet is skipped
};

struct DecodeOptions {
    Alphabet alphabet = Alphabet::Standard;
    Unknown unknown = Unknown::Refuse;
    bool requirePadding = true;  // false: unpadded input is accepted too
};

std::string encode(const void* bytes, size_t length, const EncodeOptions& options = {});
inline std::string encode(const std::vector<uint8_t>& bytes, const EncodeOptions& options = {}) {
    return encode(bytes.data(), bytes.size(), options);
}
inline std::string encode(std::string_view text, const EncodeOptions& options = {}) {
    return encode(text.data(), text.size(), options);
}

std::optional<std::vector<uint8_t>> decode(std::string_view text, const DecodeOptions& options = {});

// The platform's option values (NSDataBase64EncodingOptions / DecodingOptions).
enum : unsigned {
    NSDataBase64Encoding64CharacterLineLength = 1,
    NSDataBase64Encoding76CharacterLineLength = 2,
    NSDataBase64EncodingEndLineWithCarriageReturn = 16,
    NSDataBase64EncodingEndLineWithLineFeed = 32,
    NSDataBase64DecodingIgnoreUnknownCharacters = 1,
};
// base64EncodedStringWithOptions: lines end with CR LF unless only one of the
// two end-line options is given.
std::string base64EncodedStringWithOptions(const std::vector<uint8_t>& bytes, unsigned options);
// initWithBase64EncodedString:options: padded input only.
std::optional<std::vector<uint8_t>> initWithBase64EncodedStringOptions(std::string_view text, unsigned options);

}  // namespace Base64
