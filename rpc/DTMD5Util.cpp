/*
 * Turns data or text into hexadecimal MD5 strings, answering nil for a wrong type or empty input.
 */
#include "rpc/DTMD5Util.h"

#include <cstring>

#include "platform/security/CommonDigest.h"

Value DTMD5Util::MD5StringFromData(const Value& data) {
    if (!data.isData() || data.bytes().empty()) return Value();
    return Value(Crypto::toHex(Crypto::md5(data.bytes())));
}

Value DTMD5Util::MD5StringFromString(const Value& text) {
    if (!text.isString()) return Value();
    const char* s = text.str().c_str();
    // Measuring with strlen makes "ab", a zero byte and "cd" hash as just "ab".
    size_t n = std::strlen(s);
    if (n == 0) return Value();
    return Value(Crypto::md5Hex(std::string_view(s, n)));
}
