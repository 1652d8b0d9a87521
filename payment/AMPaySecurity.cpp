/*
 * Encrypts gateway request bodies, decrypts the replies and decides which RSA keys may be used for
 * that. encryptDataWithInfo first asks envelopeEncrypt for the size, then has it write the RSA
 * block of the session key and the 3DES ciphertext. decryptDataWithInfo runs only the 3DES step,
 * so a caller has to keep the session key until the reply arrives. parsePublicKey is the gate both
 * for storing a key and for using one. What lasts between calls is the keychain entry that
 * savePublicKey writes and publicKey reads.
 */
#include "payment/AMPaySecurity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "payment/AMPaySettings.h"
#include "payment/APKKeychainBindings.h"
#include "platform/security/CommonCryptor.h"
#include "platform/security/SecRandom.h"

namespace AMPayEnvelope {

namespace {

constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr uint8_t kRSAEncryptionOID[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

// Gives the 6-bit value of a character, for instance 27 for 'b', or -1 outside the standard
// alphabet, which also refuses the URL-safe '-' and '_'.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard Base64; CR and LF skipped; anything else outside the alphabet,
// more than two "=", data after "=", or a dangling character refuses it.
std::optional<std::vector<uint8_t>> decodeBase64Strict(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0, data = 0, pads = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            if (++pads > 2) return std::nullopt;
            continue;
        }
        int v = base64Value(c);
        if (v < 0 || pads > 0) return std::nullopt;
        ++data;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // At most 6 bits wait before a character adds 6 more, so one character completes at most
        // one byte. Four characters leave 6, 4, 2 and 0 bits waiting and yield three bytes.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    if (data % 4 == 1) return std::nullopt;
    // Padding may be left out, but where present it must complete the last group of four: three
    // characters and one "=" pass, two characters and one "=" do not.
    if (pads > 0 && (data + pads) % 4 != 0) return std::nullopt;
    return out;
}

// One DER element of the expected tag at [p, end): its content span, with p
// moved past it. Lengths in short form or long form of one or two bytes.
bool readElement(const uint8_t*& p, const uint8_t* end, uint8_t tag, const uint8_t** content, size_t* length) {
    // On any refusal p, content and length keep their old values.
    if (end - p < 2 || p[0] != tag) return false;
    size_t len = p[1];
    const uint8_t* q = p + 2;
    // In the long form the low seven bits count the length bytes that follow, so 81 9F means 159.
    // A count of 0 (the indefinite form) is refused.
    if (len & 0x80) {
        size_t n = len & 0x7F;
        if (n < 1 || n > 2 || static_cast<size_t>(end - q) < n) return false;
        len = 0;
        for (size_t i = 0; i < n; ++i) len = (len << 8) | *q++;
    }
    // The length is compared with the bytes left before q + len is formed, so a false length
    // cannot move p past end.
    if (static_cast<size_t>(end - q) < len) return false;
    *content = q;
    *length = len;
    p = q + len;
    return true;
}

// Walks the structure from the outside in with one cursor per level. readElement moves the cursor
// past what it read, so comparing it with the end of its level is what refuses surplus bytes.
bool isSubjectPublicKeyInfo(const std::vector<uint8_t>& der) {
    const uint8_t* p = der.data();
    const uint8_t* end = p + der.size();
    const uint8_t* outer;
    size_t outerLen;
    if (!readElement(p, end, 0x30, &outer, &outerLen) || p != end) return false;
    const uint8_t* q = outer;
    const uint8_t* outerEnd = outer + outerLen;
    const uint8_t* alg;
    size_t algLen;
    if (!readElement(q, outerEnd, 0x30, &alg, &algLen)) return false;
    const uint8_t* a = alg;
    const uint8_t* algEnd = alg + algLen;
    const uint8_t* oid;
    size_t oidLen;
    if (!readElement(a, algEnd, 0x06, &oid, &oidLen) || oidLen != sizeof kRSAEncryptionOID ||
        std::memcmp(oid, kRSAEncryptionOID, oidLen) != 0)
        return false;
    // The parameters may be absent; if anything follows the OID it must be a single empty NULL.
    if (a != algEnd) {
        const uint8_t* nul;
        size_t nulLen;
        if (!readElement(a, algEnd, 0x05, &nul, &nulLen) || nulLen != 0 || a != algEnd) return false;
    }
    const uint8_t* bits;
    size_t bitsLen;
    if (!readElement(q, outerEnd, 0x03, &bits, &bitsLen) || q != outerEnd) return false;
    // The first content byte of a BIT STRING counts its unused bits; a DER key fills whole bytes,
    // so it must be 0.
    if (bitsLen < 1 || bits[0] != 0) return false;
    const uint8_t* k = bits + 1;
    const uint8_t* bitsEnd = bits + bitsLen;
    const uint8_t* seq;
    size_t seqLen;
    if (!readElement(k, bitsEnd, 0x30, &seq, &seqLen) || k != bitsEnd) return false;
    const uint8_t* s = seq;
    const uint8_t* seqEnd = seq + seqLen;
    const uint8_t* n;
    const uint8_t* e;
    size_t nLen, eLen;
    // The operands run left to right: the modulus, then the exponent, then the check that nothing
    // follows them.
    return readElement(s, seqEnd, 0x02, &n, &nLen) && readElement(s, seqEnd, 0x02, &e, &eLen) && s == seqEnd &&
           nLen > 0 && eLen > 0;
}

// Leaves a sufficient capacity as it is; otherwise stores the needed length there for the caller's
// second attempt.
bool fits(size_t need, size_t* capacity) {
    if (*capacity >= need) return true;
    *capacity = need;
    return false;
}

}  // namespace

std::optional<AMPaySessionKey> generateSessionKey() {
    // The length 36 leaves out the literal's terminating zero, which would otherwise be a possible
    // key character and cut the key short in strlen.
    auto text = Crypto::randomText(24, std::string_view(kAlphabet, 36));
    if (!text) return std::nullopt;
    AMPaySessionKey key;
    std::copy(text->begin(), text->end(), key.bytes.begin());
    return key;
}

SecKeyRef parsePublicKey(std::string_view text) {
    // The encryption refuses longer texts: one accepted here would break every later request.
    if (text.size() > kMaxKeyText) return nullptr;
    auto der = decodeBase64Strict(text);
    if (!der || !isSubjectPublicKeyInfo(*der)) return nullptr;
    SecKeyRef key = SecKey::fromDER(*der);
    // The size is fixed because the envelope layout reserves 128 bytes for the block and announces
    // them with a literal "00128".
    if (!key || key->modulusBits() != 1024 || key->blockSize() != kRSABlockSize) return nullptr;
    return key;
}

// The plain text is measured with strlen, so it must be zero-terminated and cannot contain a zero
// byte. PKCS #1 v1.5 padding takes at least 11 of the 128 bytes, leaving room for 117.
int rsaEncryptWithPublicKey(std::string_view keyText, const char* plain, uint8_t* out, size_t* capacity) {
    if (!plain || !capacity) return kFailed;
    // With a null out, fits is not called, so the branch has to store the needed length itself.
    if (!out || !fits(kRSABlockSize, capacity)) {
        *capacity = kRSABlockSize;
        return kNeedsMore;
    }
    if (keyText.size() > kMaxKeyText) return kFailed;
    SecKeyRef key = parsePublicKey(keyText);
    if (!key) return kFailed;
    auto block = key->encryptPKCS1({reinterpret_cast<const uint8_t*>(plain), std::strlen(plain)});
    if (!block || block->size() < kRSABlockSize) return kFailed;
    std::memcpy(out, block->data(), kRSABlockSize);
    return static_cast<int>(kRSABlockSize);
}

// The zero bytes after the 24 characters end the text for strlen, so exactly the characters are
// encrypted.
int rsaEncryptSessionKey(const AMPaySessionKey& key, std::string_view keyText, uint8_t* out, size_t* capacity) {
    return rsaEncryptWithPublicKey(keyText, key.bytes.data(), out, capacity);
}

int tripleDesCrypt(bool encrypt, const uint8_t* in, size_t length, const AMPaySessionKey& key, uint8_t* out,
                   size_t* capacity) {
    if (!capacity || (!in && length)) return kFailed;
    // A body that already fills its blocks gains a whole padding block: 15 bytes need 16, 16 need
    // 24. Decryption asks for the same room although its result is shorter.
    const size_t need = (length + 8) / 8 * 8;
    if (!out || !fits(need, capacity)) {
        *capacity = need;
        return kNeedsMore;
    }
    static const uint8_t kNothing = 0;
    // An empty vector may hand over a null pointer; the cipher call gets a valid address with
    // length 0 instead.
    if (!in) in = &kNothing;
    size_t moved = 0;
    CCCryptorStatus status =
        CCCrypt(encrypt ? kCCEncrypt : kCCDecrypt, kCCAlgorithm3DES, kCCOptionPKCS7Padding | kCCOptionECBMode,
                key.bytes.data(), kCCKeySize3DES, nullptr, in, length, out, *capacity, &moved);
    if (status != kCCSuccess) return kFailed;
    return static_cast<int>(moved);
}

// Layout for a 100-byte body: C is 104 and the total 242, with "00128" at 0, the RSA block at 5,
// "00104" at 133 and the ciphertext at 138. The body must not lie inside out, because the RSA
// block is written before the body is read.
int envelopeEncrypt(const uint8_t* body, size_t length, const AMPaySessionKey& key, std::string_view keyText,
                    uint8_t* out, size_t* capacity) {
    if (!capacity || (!body && length)) return kFailed;
    const size_t c = cipherLength(length);
    // C is a multiple of 8, so the largest that passes is 99992, for a body of 99991 bytes.
    if (c > 99999) return kFailed;  // the length field has five digits
    const size_t need = kRSABlockSize + c + 10;
    if (!out || !fits(need, capacity)) {
        *capacity = need;
        return kNeedsMore;
    }
    size_t rsaCapacity = kRSABlockSize;
    if (rsaEncryptSessionKey(key, keyText, out + 5, &rsaCapacity) != static_cast<int>(kRSABlockSize)) return kFailed;
    std::memcpy(out, "00128", 5);
    size_t desCapacity = c;
    int written = tripleDesCrypt(true, body, length, key, out + 10 + kRSABlockSize, &desCapacity);
    // Anything but C bytes would contradict the size already reported; this also catches the
    // negative codes.
    if (written != static_cast<int>(c)) return kFailed;
    // The text goes through a local buffer because snprintf adds a zero byte, which in out would
    // overwrite the first ciphertext byte.
    char field[6];
    std::snprintf(field, sizeof field, "%05d", written);
    std::memcpy(out + 5 + kRSABlockSize, field, 5);
    return static_cast<int>(need);
}

int envelopeDecrypt(const uint8_t* cipher, size_t length, const AMPaySessionKey& key, uint8_t* out, size_t* capacity) {
    return tripleDesCrypt(false, cipher, length, key, out, capacity);
}

}  // namespace AMPayEnvelope

std::shared_ptr<AMPaySecurity> AMPaySecurity::sharedSecurity() {
    return rt::sharedInstance<AMPaySecurity>(staticClass());
}

Value AMPaySecurity::encryptDataWithInfo(const Value& data, const AMPaySessionKey& key) {
    const Bytes& body = data.bytes();
    std::string keyText = publicKey();
    size_t capacity = 0;
    // This sizing call returns before the key text is parsed, so an unusable key shows only in the
    // second call.
    if (AMPayEnvelope::envelopeEncrypt(body.data(), body.size(), key, keyText, nullptr, &capacity) !=
        AMPayEnvelope::kNeedsMore)
        return {};
    Bytes out(capacity, 0);
    int n = AMPayEnvelope::envelopeEncrypt(body.data(), body.size(), key, keyText, out.data(), &capacity);
    if (n < 0) return {};
    out.resize(static_cast<size_t>(n));
    return Value::data(std::move(out));
}

Value AMPaySecurity::decryptDataWithInfo(const Value& data, const AMPaySessionKey& key) {
    const Bytes& cipher = data.bytes();
    // Must match the room tripleDesCrypt asks for, or it answers kNeedsMore and the result is nil.
    // A 16-byte ciphertext gets 24 bytes here and is then cut to its 8 to 15 plain bytes.
    size_t capacity = (cipher.size() + 8) / 8 * 8;
    Bytes out(capacity, 0);
    int n = AMPayEnvelope::envelopeDecrypt(cipher.data(), cipher.size(), key, out.data(), &capacity);
    if (n < 0) return {};
    out.resize(static_cast<size_t>(n));
    return Value::data(std::move(out));
}

// Read afresh at each call, so a key saved meanwhile applies from the next encryption.
std::string AMPaySecurity::publicKey() {
    Value stored = APKKeychainBindings::sharedKeychainBindings()->objectForKey("public_key");
    if (stored.isString() && !stored.str().empty()) return stored.str();
    return AMPaySettings::current().gatewayPublicKey;
}

void AMPaySecurity::savePublicKey(const Value& key) {
    // Checked before storing, because publicKey prefers the stored text: an unusable one would
    // displace the configured key and fail each later encryption.
    if (!key.isString() || !AMPayEnvelope::parsePublicKey(key.str())) return;
    APKKeychainBindings::sharedKeychainBindings()->setObjectForKey(key, "public_key");
}

RT_REGISTER(AMPaySecurity);
RT_CLASS_DEFINED(AMPaySecurity)
