/*
 * Provides the security SDK's text, hash, cipher and packing steps as stateless functions over
 * Value. Hashing copies the text's bytes before any zero byte into an ASSByteBuffer, digests them
 * in 64-byte blocks and writes the digest as hexadecimal. Records go through AES and then Base64,
 * and come back by the reverse path with the same key setting. Uploads go through gzip, a
 * four-byte prefix and web-safe Base64, in that order. Cipher and packing steps report failure as
 * nil, which the next step passes on, while the byte buffer raises an exception.
 */
#include "AMSecSecuritySDK/Sources/ASSCommonUtils.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "AMSecSecuritySDK/Sources/ASSSecurityTKBase64.h"
#include "AMSecSecuritySDK/Sources/ASSSettings.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/runtime/NSException.h"
#include "platform/security/CommonCryptor.h"
#include "platform/security/CommonDigest.h"

// --- byte buffer ---------------------------------------------------------------------

ASSByteBuffer::ASSByteBuffer(size_t length) { resize(length); }

// The buffer is sized first, so a refused length raises before any byte is read. The copy is
// skipped for length 0, where the pointer may be null.
ASSByteBuffer::ASSByteBuffer(const void* bytes, size_t length) {
    resize(length);
    if (length) std::memcpy(storage_.data(), bytes, length);
}

// The storage grows but does not shrink, so length_ can be below storage_.size(). The bytes from
// length_ to the end of the storage are kept zero. Going from 5 to 1 and then to 3 therefore
// exposes two zero bytes and not old content, although the second step allocates nothing.
void ASSByteBuffer::resize(size_t length) {
    if (length > kMaxLength)
        NSException::raise(NSMallocException,
                           "*** ASSByteBuffer: cannot allocate " + std::to_string(length) + " bytes");
    try {
        if (length > storage_.size()) storage_.resize(length, 0);
        else std::fill(storage_.begin() + static_cast<std::ptrdiff_t>(length), storage_.end(), 0);
    } catch (const std::bad_alloc&) {
        NSException::raise(NSMallocException,
                           "*** ASSByteBuffer: cannot allocate " + std::to_string(length) + " bytes");
    } catch (const std::length_error&) {
        NSException::raise(NSMallocException,
                           "*** ASSByteBuffer: cannot allocate " + std::to_string(length) + " bytes");
    }
    // Set last, so that a raise above leaves the buffer with its former length and content.
    length_ = length;
}

// --- SHA-1 (FIPS 180-4) ------------------------------------------------------------------

namespace {

// Valid for n from 1 to 31, since a shift by 32 is undefined for a 32-bit value. The callers here
// use 1, 5 and 30.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Folds one 64-byte block into the running state h. The caller must pass blocks in message order,
// because each starts from the state the one before left.
void sha1Block(std::array<uint32_t, 5>& h, const uint8_t* block) {
    uint32_t w[80];
    // The words are assembled byte by byte as big-endian, so the result does not depend on the
    // machine's byte order or on the block's alignment.
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t{block[4 * t]} << 24) | (uint32_t{block[4 * t + 1]} << 16) | (uint32_t{block[4 * t + 2]} << 8) |
               uint32_t{block[4 * t + 3]};
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // The unsigned additions wrap modulo 2^32, which the algorithm requires. The sum is taken
        // before the five variables shift along, because it needs their old values.
        uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// Copies the text up to its first zero byte, so "abc\0def" and "abc" hash alike. A value that is
// not a text becomes "".
std::string utf8BeforeZero(const Value& text) {
    if (!text.isString()) return "";
    const char* s = text.str().c_str();
    return std::string(s, std::strlen(s));
}

// Fits a key text of arbitrary length to the 16 bytes AES-128 needs. "key" gives its 3 bytes and
// 13 zeros; of a 20-byte text the last 4 bytes have no effect. Changing this makes records already
// stored unreadable.
std::array<uint8_t, 16> recordKeyBytes(const std::string& key) {
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), key.data(), std::min(key.size(), bytes.size()));
    return bytes;
}

Value aesCrypt(CCOperation op, const Value& data, const std::string& key) {
    if (!data.isData() || key.empty()) return Value();
    // Empty data returns before the cipher runs. With PKCS#7 padding, encrypting it would
    // otherwise give a full 16-byte block.
    if (data.bytes().empty()) return data;
    auto out = Crypto::cryptBytes(op, kCCAlgorithmAES128, kCCOptionPKCS7Padding, recordKeyBytes(key), data.bytes());
    return out ? Value::data(std::move(*out)) : Value();
}

}  // namespace

std::vector<uint8_t> ASSCommonUtils::sha1(const ASSByteBuffer& bytes) {
    std::array<uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const uint8_t* in = bytes.data();
    const size_t n = bytes.length();
    size_t i = 0;
    for (; i + 64 <= n; i += 64) sha1Block(h, in + i);
    // The tail, 0x80, zeros and the message length in bits (big-endian, 64 bits).
    uint8_t tail[128] = {};
    const size_t rest = n - i;
    if (rest) std::memcpy(tail, in + i, rest);
    tail[rest] = 0x80;
    // The tail must hold the remaining bytes, the 0x80 mark and the 8-byte length. With 55 bytes
    // left that is exactly 64 and one block does; with 56 it is 65 and a second block is needed.
    const size_t tailLength = rest + 1 + 8 <= 64 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(n) * 8;
    // Writes from the last byte backwards, lowest byte first, which gives big-endian order. For
    // "abc" the length is 24 bits, so tail[63] is 0x18 and the seven bytes before it are 0.
    for (int k = 0; k < 8; ++k) tail[tailLength - 1 - k] = static_cast<uint8_t>(bits >> (8 * k));
    for (size_t off = 0; off < tailLength; off += 64) sha1Block(h, tail + off);
    std::vector<uint8_t> digest(20);
    for (int k = 0; k < 5; ++k)
        for (int b = 0; b < 4; ++b) digest[4 * k + b] = static_cast<uint8_t>(h[k] >> (24 - 8 * b));
    return digest;
}

// Writes no terminating zero. A caller that wants a C string must provide one more byte and set it
// itself.
bool ASSCommonUtils::writeHex(const uint8_t* bytes, size_t length, char* out, size_t outLength) {
    if (length == 0 || !bytes || !out || outLength < 2 * length) return false;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return true;
}

// --- texts --------------------------------------------------------------------------------

Value ASSCommonUtils::getValueFromDictionaryWithKeyDefaultValue(const Value& dictionary, const Value& key,
                                                                const Value& defaultValue) {
    if (!dictionary.isDictionary()) return defaultValue;
    // A number or other non-text value under the key counts as missing, so callers can rely on
    // getting a text whenever their default is one.
    Value v = dictionary[key];
    return v.isString() ? v : defaultValue;
}

std::string ASSCommonUtils::getValueFromProperty(const Value& text) { return text.isString() ? text.str().str() : ""; }

bool ASSCommonUtils::isBlankString(const Value& text) {
    if (!text.isString()) return true;
    return std::all_of(text.str().begin(), text.str().end(), [](char c) { return c == ' '; });
}

std::string ASSCommonUtils::stringFromSortedDictionary(const Value& dictionary) {
    std::vector<Value> keys = dictionary.allKeys();
    // Keys that differ only in case compare equal, and the stable sort leaves them in the order
    // allKeys gave. The output feeds a hash, so a change to the ordering or to the trailing "&"
    // changes that hash for the same data.
    std::stable_sort(keys.begin(), keys.end(), [](const Value& a, const Value& b) {
        return NSString::caseInsensitiveCompare(a.description(), b.description()) ==
               NSComparisonResult::OrderedAscending;
    });
    std::string out;
    for (const Value& key : keys) out += key.description() + "=" + dictionary[key].description() + "&";
    return out;
}

std::string ASSCommonUtils::sha1FromString(const Value& text) {
    const std::string bytes = utf8BeforeZero(text);
    ASSByteBuffer input(bytes.data(), bytes.size());
    std::vector<uint8_t> digest = sha1(input);
    // 20 digest bytes need 40 digits. The 41st byte stays zero behind them, and the resize to 40
    // takes it out of the returned text.
    ASSByteBuffer hex(41);
    writeHex(digest.data(), digest.size(), reinterpret_cast<char*>(hex.data()), hex.length());
    hex.resize(40);
    return std::string(reinterpret_cast<const char*>(hex.data()), hex.length());
}

Value ASSCommonUtils::md5FromString(const Value& text) {
    if (!text.isString()) return Value();
    return Value(Crypto::md5Hex(utf8BeforeZero(text)));
}

// --- the record cipher ------------------------------------------------------------------------

Value ASSCommonUtils::aesEncrypt(const Value& data, const std::string& key) { return aesCrypt(kCCEncrypt, data, key); }

Value ASSCommonUtils::aesDecrypt(const Value& data, const std::string& key) { return aesCrypt(kCCDecrypt, data, key); }

Value ASSCommonUtils::encryptWithAESandBASE64(const Value& text) {
    if (!text.isString()) return Value();
    const std::string& s = text.str();
    // The text goes in at its full length, zero bytes included, unlike in the hashes. Padding
    // takes 13 bytes to one 16-byte block, and 16 bytes to two.
    Value cipher = aesEncrypt(Value::data(s.data(), s.size()), ASSSettings::recordKey());
    if (!cipher.isData()) return Value();
    // Only an empty text gives an empty cipher. It is stored as "", which
    // decryptStringWithBASE64andAES reads back as nil and not as "".
    if (cipher.bytes().empty()) return Value("");
    return ASSSecurityTKBase64::stringByEncodingData(cipher);
}

Value ASSCommonUtils::decryptStringWithBASE64andAES(const Value& text) {
    Value cipher = ASSSecurityTKBase64::decodeString(text);
    if (!cipher.isData()) return Value();
    Value plain = aesDecrypt(cipher, ASSSettings::recordKey());
    if (!plain.isData() || plain.bytes().empty()) return Value();
    // A wrong key can by chance leave valid padding, so the UTF-8 check is a second barrier
    // against returning garbage as text. It does not prove that the key was right.
    auto utf8 = NSString::stringWithBytesEncoding(plain.bytes(), NSUTF8StringEncoding);
    return utf8 ? Value(*utf8) : Value();
}

// --- gzip packing ----------------------------------------------------------------------------------

Value ASSCommonUtils::gzipData(const Value& data) {
    if (data.isData() && data.bytes().empty()) return Value();
    const Bytes empty;
    const Bytes& in = data.isData() ? data.bytes() : empty;
    z_stream z{};
    // Window bits of 31 are 15, the largest window, plus 16, which makes zlib write a gzip header
    // and trailer in place of its own.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return Value();
    constexpr size_t kStep = 16384;
    Bytes out(kStep);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int status;
    // All input is offered at once with Z_FINISH, so Z_OK means that only output space ran out.
    // Each such round adds 16384 bytes and goes on where the last one stopped.
    do {
        if (z.total_out >= out.size()) out.resize(out.size() + kStep);
        // Worked out afresh each round, because the resize may have moved the buffer.
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        status = deflate(&z, Z_FINISH);
    } while (status == Z_OK || status == Z_BUF_ERROR);
    const size_t produced = z.total_out;
    deflateEnd(&z);
    // Anything but a finished stream gives nil, so a truncated stream is not passed on.
    if (status != Z_STREAM_END) return Value();
    out.resize(produced);
    return Value::data(std::move(out));
}

Value ASSCommonUtils::formatDataForServer(const Value& data) {
    if (!data.isData()) return Value();
    // The four letters stand before the stream's own gzip header, so a reader must drop them
    // before unpacking.
    Bytes out = {'g', 'z', 'i', 'p'};
    out.insert(out.end(), data.bytes().begin(), data.bytes().end());
    return Value::data(std::move(out));
}

Value ASSCommonUtils::encodeBase64Data(const Value& data) {
    if (!data.isData() || data.bytes().empty()) return Value();
    return ASSSecurityTKBase64::stringByWebSafeEncodingDataPadded(data, true);
}

Value ASSCommonUtils::encodeBase64(const Value& data) { return ASSSecurityTKBase64::stringByEncodingData(data); }

// An empty text, or a value that is not a text, ends as nil: gzipData refuses empty data and the
// two outer steps hand the nil on.
Value ASSCommonUtils::gzipAndBase64String(const Value& text) {
    const std::string s = text.isString() ? text.str().str() : std::string();
    return encodeBase64Data(formatDataForServer(gzipData(Value::data(s.data(), s.size()))));
}
