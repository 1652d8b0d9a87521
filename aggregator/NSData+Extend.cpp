/*
 * Turns bytes into DES cipher blocks and back, under a key cut or padded from a text. Both byte
 * forms go through crypt, which derives the key afresh on each call, so nothing is kept between
 * calls. The Value forms check the kind of value first and then wrap the byte forms, turning an
 * empty optional into nil.
 */
#include "aggregator/NSData+Extend.h"

#include "platform/security/CommonCryptor.h"

namespace NSData_Extend {

namespace {

std::optional<Bytes> crypt(CCOperation op, const Bytes& data, std::string_view keyText) {
    Bytes key = desKey(keyText);
    return Crypto::cryptBytes(op, kCCAlgorithmDES, kCCOptionPKCS7Padding | kCCOptionECBMode, key, data);
}

}  // namespace

Bytes desKey(std::string_view keyText) {
    Bytes key(kCCKeySizeDES, 0);
    for (size_t i = 0; i < key.size() && i < keyText.size(); ++i) key[i] = static_cast<uint8_t>(keyText[i]);
    return key;
}

std::optional<Bytes> des128Encryptt(const Bytes& data, std::string_view keyText) {
    return crypt(kCCEncrypt, data, keyText);
}

std::optional<Bytes> des128Decryptt(const Bytes& data, std::string_view keyText) {
    // Even an empty text enciphers to one full block of padding, so empty input cannot be a
    // cipher; 12 bytes leave 12 % 8 = 4 and are turned away before the cipher is called.
    if (data.empty() || data.size() % kCCBlockSizeDES != 0) return std::nullopt;
    return crypt(kCCDecrypt, data, keyText);
}

Value des128Encryptt(const Value& data, std::string_view keyText) {
    if (!data.isData()) return Value();
    auto out = des128Encryptt(data.bytes(), keyText);
    return out ? Value::data(std::move(*out)) : Value();
}

Value des128Decryptt(const Value& data, std::string_view keyText) {
    if (!data.isData()) return Value();
    auto out = des128Decryptt(data.bytes(), keyText);
    return out ? Value::data(std::move(*out)) : Value();
}

}  // namespace NSData_Extend
