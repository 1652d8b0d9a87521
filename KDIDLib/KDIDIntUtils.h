// KDIDIntUtils: integers as the identifier record writes them. Stateless; any thread.
#pragma once

#include <cstdint>

#include "platform/runtime/Value.h"

class KDIDIntUtils {
public:
    // The four big-endian bytes of the value, as data.
    static Value bytes(int32_t value);
    // The absolute value (the lowest int stays as it is, as two's complement wraps).
    static int32_t positive(int32_t value);
};
