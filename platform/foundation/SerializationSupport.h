// SerializationSupport: small pieces shared by the JSON, property-list and
// keyed-archive readers and writers. Internal to platform/foundation.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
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

// Seconds from 1970 to the reference date 2001-01-01 that property-list dates count from.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;
// The key of a keyed archive's object reference in its XML property-list form.
inline constexpr const char* kUIDKey = "CF$UID";

// The readers' error: NSFoundationErrorDomain, the code and the reason as
// "NSDebugDescription". `fail` stores it where the caller asked for it.
Value makeError(int64_t code, std::string reason);
inline void fail(Value* error, int64_t code, std::string reason) {
    if (error) *error = makeError(code, std::move(reason));
}

}  // namespace SerializationSupport
