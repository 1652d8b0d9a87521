// The IANA character-set names (as in a Content-Type's "charset") of the
// string encodings the platform converts (PercentEscape.h), both ways.
// Names compare without regard to case; aliases of one encoding map to it.
//
// Pure functions: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace StringEncodingNames {

// 0 when the name is empty or not one of the encodings the platform converts.
uint32_t encodingForIANACharSetName(std::string_view name);
// The preferred name ("UTF-8", "ISO-8859-1", ...); "" for an encoding it has none for.
std::string IANACharSetNameOfEncoding(uint32_t encoding);

}  // namespace StringEncodingNames
