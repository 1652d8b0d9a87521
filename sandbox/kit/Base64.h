// Base64 for the fakes (standard alphabet, padded), written apart from the
// client's.
//
// Stateless functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sandbox::kit {

// lineLength 0: one line; else lines of that length joined by CR LF.
std::string base64Encode(std::string_view bytes, size_t lineLength = 0);
// Strict: only the alphabet, whole 4-character groups, padding only at the
// end and with zero bits under it (one text per byte string); nothing else.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace sandbox::kit
