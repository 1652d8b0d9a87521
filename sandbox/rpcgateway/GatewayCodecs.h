// GatewayCodecs: the fake RPC gateway's own decoders and encoders, written
// apart from the client's so that a codec fault cannot hide on both sides:
// form splitting and percent-decoding, Base64 in both alphabets, gzip
// inflation, MD5 and JSON texts. Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox::gateway {

// "a=1&b=2" into its pairs, in order, each side percent-decoded ("+" is a
// blank); nullopt when a pair is not "key=value" or an escape is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> splitForm(std::string_view body);
// %XX escapes replaced; "+" kept unless `plusIsSpace`. nullopt for a "%" not
// followed by two hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace = false);
// Only unreserved characters (letters, digits, "-._~") and %XX escapes.
bool isFullyEscaped(std::string_view text);

// Strict Base64 (padding required, no blanks); `webSafe` for "-_".
std::optional<std::string> base64Decode(std::string_view text, bool webSafe);
std::string base64Encode(std::string_view bytes, bool webSafe);

// The bytes of a gzip stream inflated; nullopt when it is not one.
std::optional<std::string> gunzip(std::string_view bytes);
bool looksGzipped(std::string_view bytes);

std::string md5Hex(std::string_view bytes);

// A JSON string literal of the text (quotes included).
std::string jsonQuote(std::string_view text);

}  // namespace sandbox::gateway
