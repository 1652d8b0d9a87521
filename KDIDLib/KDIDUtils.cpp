// The identifier's small utilities: KDIDIntUtils, KDIDStringUtils,
// KDIDTypeConvert, KDIDBaseUtils, KDIDAES and KDIDHelper.
#include <array>
#include <cstdlib>
#include <cstring>

#include "KDIDLib/KDIDAES.h"
#include "KDIDLib/KDIDBaseUtils.h"
#include "KDIDLib/KDIDHelper.h"
#include "KDIDLib/KDIDIntUtils.h"
#include "KDIDLib/KDIDSettings.h"
#include "KDIDLib/KDIDStringUtils.h"
#include "KDIDLib/KDIDTypeConvert.h"
#include "platform/device/SystemControl.h"
#include "platform/foundation/NSString.h"
#include "platform/security/CommonCryptor.h"
#include "platform/security/CommonHMAC.h"

RT_REGISTER(KDIDHelper)
RT_CLASS_DEFINED(KDIDHelper)

// --- integers and texts -----------------------------------------------------------

Value KDIDIntUtils::bytes(int32_t value) {
    // The most significant byte comes first: 0x01020304 gives 1, 2, 3, 4. The unsigned copy gives
    // negative values a plain bit pattern, so -1 gives four bytes of 255.
    const auto u = static_cast<uint32_t>(value);
    const uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                          static_cast<uint8_t>(u)};
    return Value::data(b, 4);
}

int32_t KDIDIntUtils::positive(int32_t value) {
    // Negating as unsigned avoids signed overflow. INT32_MIN has no positive counterpart and comes
    // back unchanged, so the result can still be negative for that one input.
    return value < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value;
}

bool KDIDStringUtils::isEmpty(const Value& text) { return !text.isString() || text.str().empty(); }

int32_t KDIDStringUtils::hashCode(const Value& text) {
    if (isEmpty(text)) return 0;
    const std::string_view bytes = text.str();
    const size_t units = NSString::length(bytes);
    uint32_t h = 0;
    // The byte count is capped by the UTF-16 length: "é" has two bytes but one unit, so only its
    // first byte, -61 when signed, is hashed. For "ab" the steps are 97, then 31 * 97 + 98 = 3105.
    // The second bound keeps the index inside the buffer.
    for (size_t i = 0; i < units && i < bytes.size(); ++i)
        h = 31u * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
    return static_cast<int32_t>(h);
}

// --- the identifier's Base64 writer ------------------------------------------------

std::optional<std::string> KDIDTypeConvert::newBase64Encode(const void* bytes, size_t length, bool lineBreaks) {
    if (!bytes && length > 0) return std::nullopt;
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = static_cast<const uint8_t*>(bytes);
    std::string out;
    // Each started group of three bytes gives four characters: 49 bytes make 17 groups and 68
    // characters. The reservation may exceed the need by one line break, as with exactly 64
    // characters.
    size_t characters = 4 * ((length + 2) / 3);
    out.reserve(characters + (lineBreaks ? 2 * (characters / 64) : 0));
    size_t lineLength = 0;
    for (size_t i = 0; i < length; i += 3) {
        // Up to three bytes fill a 24-bit number from the top, and missing ones stay zero. "ab"
        // gives 0x616200, whose six-bit parts 24, 22 and 8 become "YWI", followed by one "=".
        uint32_t n = in[i] << 16;
        if (i + 1 < length) n |= in[i + 1] << 8;
        if (i + 2 < length) n |= in[i + 2];
        out.push_back(digits[n >> 18]);
        out.push_back(digits[(n >> 12) & 63]);
        out.push_back(i + 1 < length ? digits[(n >> 6) & 63] : '=');
        out.push_back(i + 2 < length ? digits[n & 63] : '=');
        lineLength += 4;
        // The last condition keeps a break from ending the text when the final group fills a line.
        if (lineBreaks && lineLength == 64 && i + 3 < length) {
            out += "\r\n";
            lineLength = 0;
        }
    }
    return out;
}

Value KDIDTypeConvert::NSData2Base64(const Value& data) {
    if (!data.isData() || data.bytes().empty()) return Value();
    auto text = newBase64Encode(data.bytes().data(), data.bytes().size(), true);
    return text ? Value(*text) : Value();
}

// --- device facts ---------------------------------------------------------------------

Value KDIDBaseUtils::platform() {
    std::string machine = sysctlString("hw.machine");
    // Nil here hashes to 0, so pack then writes a zero prefix, which dePack accepts on any model.
    return machine.empty() ? Value() : Value(machine);
}

std::string KDIDBaseUtils::uniqueID() {
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i) {
        // The remainder maps 4294967295 to 0 and leaves other values unchanged. The bytes are
        // stored lowest first, and the 16 of them encode to 24 characters.
        uint32_t r = arc4random() % 4294967295u;
        for (int k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    return KDIDTypeConvert::NSData2Base64(Value::data(bytes, sizeof bytes)).str();
}

std::string KDIDBaseUtils::hmacBase64ValueKey(const Value& data, const std::string& key) {
    // The key stops at its first zero byte, even if the string continues after it.
    const size_t keyLength = std::strlen(key.c_str());
    uint8_t mac[20];
    const Bytes& in = data.bytes();
    CCHmac(kCCHmacAlgSHA1, key.data(), keyLength, in.data(), in.size(), mac);
    return KDIDTypeConvert::NSData2Base64(Value::data(mac, sizeof mac)).str();
}

// --- cipher ------------------------------------------------------------------------

namespace {

Value crypt(CCOperation op, const Value& data, const std::string& key) {
    if (!data.isData()) return Value();
    // Whatever the method names say, the key is 16 bytes: a longer text is cut and a shorter one
    // is filled with zeros.
    std::array<uint8_t, kCCKeySizeAES128> keyBytes{};
    std::memcpy(keyBytes.data(), key.data(), std::min(key.size(), keyBytes.size()));
    // ECB uses no initialization vector, so equal data and key give equal output. The padding
    // always adds at least one byte: 18 or 22 bytes of input both become 32.
    auto out =
        Crypto::cryptBytes(op, kCCAlgorithmAES128, kCCOptionPKCS7Padding | kCCOptionECBMode, keyBytes, data.bytes());
    return out ? Value::data(std::move(*out)) : Value();
}

}  // namespace

Value KDIDAES::AES256EncryptWithKeyForKey(const Value& data, const std::string& key) {
    return crypt(kCCEncrypt, data, key);
}

Value KDIDAES::AES256DecryptWithKeyForKey(const Value& data, const std::string& key) {
    return crypt(kCCDecrypt, data, key);
}

// --- packing ---------------------------------------------------------------------------

KDIDHelper::KDIDHelper() {
    // The setting is read once for each helper, so a later change reaches only helpers made after
    // it. The cipher uses 16 characters of this text, which encode the first 12 bytes of the
    // material.
    const std::string material = KDIDSettings::packingKeyMaterial();
    aesKey_ = KDIDTypeConvert::NSData2Base64(Value::data(material.data(), material.size())).str();
}

Value KDIDHelper::pack(const Value& record) {
    if (!record.isData()) return Value();
    // The model's hash goes in front of the record as four bytes. The record's length is not
    // checked here, but dePack accepts 22 bytes in all, so only an 18-byte record can be read
    // back.
    Bytes plain = KDIDIntUtils::bytes(KDIDStringUtils::hashCode(KDIDBaseUtils::platform())).bytes();
    plain.insert(plain.end(), record.bytes().begin(), record.bytes().end());
    return KDIDAES::AES256EncryptWithKeyForKey(Value::data(std::move(plain)), aesKey_);
}

Value KDIDHelper::dePack(const Value& packed) {
    Value plain = KDIDAES::AES256DecryptWithKeyForKey(packed, aesKey_);
    if (!plain.isData() || plain.bytes().size() != 22) return Value();
    const Bytes& b = plain.bytes();
    // Without a known model the prefix is not compared at all. Otherwise it must be zero or match
    // this device's hash.
    if (Value model = KDIDBaseUtils::platform(); !model.isNil()) {
        const Bytes expected = KDIDIntUtils::bytes(KDIDStringUtils::hashCode(model)).bytes();
        const bool zero = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
        if (!zero && !std::equal(expected.begin(), expected.end(), b.begin())) return Value();
    }
    return Value::data(b.data() + 4, 18);
}
