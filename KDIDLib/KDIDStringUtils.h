// KDIDStringUtils: the identifier's text helpers. Stateless; any thread.
#pragma once

#include <cstdint>

#include "platform/runtime/Value.h"

class KDIDStringUtils {
public:
    // True for nil, a non-text and an empty text.
    static bool isEmpty(const Value& text);
    // h = 31 * h + b over the text's UTF-8 bytes read as signed bytes, for as
    // many bytes as the text has UTF-16 units, wrapping modulo 2^32 (computed
    // unsigned, so the wrap is defined); 0 for nil or an empty text.
    static int32_t hashCode(const Value& text);
};
