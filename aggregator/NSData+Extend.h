// NSData(Extend): the aggregator's DES routines, which encipher its request
// bodies and decipher its configuration file.
//
// Single DES in ECB mode with PKCS#7 padding and no initialisation vector.
// The key is the key text's first 8 bytes (UTF-8), padded with zero bytes:
// a 3-byte key gives its 3 bytes and 5 zeros, a 9-character key (the
// configuration file's) or a 32-character product key is cut to 8 bytes, an
// empty key is all zeros. Enciphering always adds 1 to 8 bytes of padding;
// deciphering gives nil for a length that is not whole blocks or for bad
// padding (a wrong key, mostly).
//
// Stateless; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "platform/runtime/Value.h"

namespace NSData_Extend {

// The 8 key bytes of a key text.
Bytes desKey(std::string_view keyText);
std::optional<Bytes> des128Encryptt(const Bytes& data, std::string_view keyText);
std::optional<Bytes> des128Decryptt(const Bytes& data, std::string_view keyText);
// The same on Data values: data or nil (nil too for anything but data).
Value des128Encryptt(const Value& data, std::string_view keyText);
Value des128Decryptt(const Value& data, std::string_view keyText);

}  // namespace NSData_Extend
