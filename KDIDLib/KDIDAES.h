// KDIDAES: the identifier's cipher: AES-128 in ECB mode with PKCS#7
// padding. Its key is the first 16 bytes of the key text (zero bytes fill a
// shorter one), the same rule both ways, so a value packed by this build
// always unpacks. Stateless; any thread.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

class KDIDAES {
public:
    // The enciphered data, or nil on any error.
    static Value AES256EncryptWithKeyForKey(const Value& data, const std::string& key);
    static Value AES256DecryptWithKeyForKey(const Value& data, const std::string& key);
};
