// SerializationSupport: small pieces shared by the JSON, property-list and
// keyed-archive readers and writers. Internal to platform/foundation.
//
// Stateless; any thread.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/Value.h"

namespace SerializationSupport {

// A dictionary holding `entries` in order. A repeated key keeps the position
// of its first occurrence and the value of its last.
Value dictionaryFromEntries(std::vector<std::pair<Value, Value>>&& entries, bool isMutable);

// Length of the valid UTF-8 sequence starting at `i` (1 to 4), or 0 when the
// bytes there are not one (overlong forms, surrogates and values above
// U+10FFFF are not valid).
size_t utf8SequenceLength(std::string_view s, size_t i);

}  // namespace SerializationSupport
