// NSString(Extend): the aggregator's text helpers for its request coding:
// MD5 and Base64 of a text, and the enciphered, Base64-encoded form E of a
// JSON text that every API request body carries (see NSData(Extend) for the
// DES rule).
//
// E = Base64 (standard alphabet, "=" padding, one line) of the DES cipher of
// the text's UTF-8 bytes, then every "+" written "%2B"; "/" and "=" stay.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/Value.h"

namespace NSString_Extend {

// Lower-case hex MD5 of the text's bytes up to its first zero byte; "" for "".
std::string md5Stringg(std::string_view text);
// Base64 of the text's bytes; "" for "".
std::string base64Stringg(std::string_view text);
// E (see above); nil when enciphering fails.
Value urlEncodeFromBase64StrOfDES128Encryptt(std::string_view text, std::string_view keyText);
// E without the "+" escape.
Value base64FromDES128Encrypt(std::string_view text, std::string_view keyText);
// The inverse of E: "%2B" back to "+", strict Base64, DES, UTF-8; nil on any failure.
Value urlDecodeFromBase64StrOfDes128Decryptt(std::string_view text, std::string_view keyText);
// Base64 decoding, DES, UTF-8; nil on any failure.
Value DES128DecryptBase64StrWithKey(std::string_view text, std::string_view keyText);
// Always "" (kept for the plug-ins that call it).
std::string stringFromBase64Stringg(std::string_view text);

}  // namespace NSString_Extend
