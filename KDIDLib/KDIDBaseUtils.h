// KDIDBaseUtils: device facts and primitives the identifier record is built
// from. Stateless; any thread.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

class KDIDBaseUtils {
public:
    // The device's hardware model name ("hw.machine"), nil when unknown.
    static Value platform();
    // Four random numbers (each modulo 4294967295) in little-endian order,
    // as the Base64 text of 16 bytes.
    static std::string uniqueID();
    // The Base64 text (28 characters) of the HMAC-SHA1 of the data keyed
    // with the key's bytes up to its first zero byte.
    static std::string hmacBase64ValueKey(const Value& data, const std::string& key);
};
