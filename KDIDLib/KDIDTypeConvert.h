// KDIDTypeConvert: the identifier's own Base64 writer (standard alphabet,
// padding, optionally a carriage return and line feed after every 64
// characters when more follow). It gives the identifier its text form.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/runtime/Value.h"

class KDIDTypeConvert {
public:
    // The encoded text of the bytes (nullopt only for a null buffer with a length).
    static std::optional<std::string> newBase64Encode(const void* bytes, size_t length, bool lineBreaks);
    // Line breaks on; nil for nil or empty data.
    static Value NSData2Base64(const Value& data);
};
