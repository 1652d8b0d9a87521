/*
 * Codes request texts: digest, Base64, and DES followed by Base64. Enciphering runs text, DES,
 * Base64 and, for the URL form, the plus escape; both deciphering functions meet in
 * decipherBase64, which undoes the steps in reverse order. Each step that can fail ends the chain
 * with nil, so a caller sees one result for bad Base64, bad padding and bad UTF-8 alike.
 */
#include "aggregator/NSString+Extend.h"

#include "aggregator/NSData+Extend.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/security/CommonDigest.h"

namespace NSString_Extend {

namespace {

Value utf8Text(const Bytes& bytes) {
    auto text = NSString::stringWithBytesEncoding(bytes, NSUTF8StringEncoding);
    return text ? Value(std::move(*text)) : Value();
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement is not scanned again. The
    // searched text must not be empty: find would match at each step and the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

Value decipherBase64(std::string_view base64, std::string_view keyText) {
    auto cipher = Base64::decode(base64);
    if (!cipher) return Value();
    auto plain = NSData_Extend::des128Decryptt(*cipher, keyText);
    return plain ? utf8Text(*plain) : Value();
}

}  // namespace

std::string md5Stringg(std::string_view text) {
    // With no zero byte, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return "";
    return Crypto::md5Hex(text);
}

std::string base64Stringg(std::string_view text) { return text.empty() ? "" : Base64::encode(text); }

Value base64FromDES128Encrypt(std::string_view text, std::string_view keyText) {
    auto cipher = NSData_Extend::des128Encryptt(Bytes(text.begin(), text.end()), keyText);
    if (!cipher) return Value();
    return Value(Base64::encode(*cipher));
}

Value urlEncodeFromBase64StrOfDES128Encryptt(std::string_view text, std::string_view keyText) {
    Value plain = base64FromDES128Encrypt(text, keyText);
    if (!plain.isString()) return Value();
    // Form decoding reads a bare "+" as a space, which would damage the Base64.
    return Value(replaceAll(plain.str(), "+", "%2B"));
}

Value urlDecodeFromBase64StrOfDes128Decryptt(std::string_view text, std::string_view keyText) {
    // "%" is not in the Base64 alphabet, so "%2B" can only be an escape, and a text without
    // escapes passes unchanged.
    return decipherBase64(replaceAll(std::string(text), "%2B", "+"), keyText);
}

Value DES128DecryptBase64StrWithKey(std::string_view text, std::string_view keyText) {
    return decipherBase64(text, keyText);
}

std::string stringFromBase64Stringg(std::string_view) { return ""; }

}  // namespace NSString_Extend
