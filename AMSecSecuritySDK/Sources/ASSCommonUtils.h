// ASSCommonUtils: the security SDK's small utilities: typed reads, blank
// tests, the sorted query text the device profile is hashed over, SHA-1
// (the system's own, over an owned byte buffer) and MD5 as hexadecimal, the
// record cipher (AES-128-CBC, zero IV, PKCS#7, then Base64) and the gzip
// packing of uploads ("gzip" + the stream, web-safe Base64).
//
// The record cipher's key is the first 16 bytes of the record key text
// (ASSSettings; zero bytes fill a shorter text), both ways.
//
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/Value.h"

// An owned run of bytes of a given length. Growing fills with zeros;
// shrinking zeroes the bytes beyond the new length (the storage stays).
// Raises NSMallocException when memory cannot be had or the length passes
// kMaxLength (the SDK's inputs are texts and small records; a larger length
// is a fault, refused before any allocation is tried).
class ASSByteBuffer {
public:
    static constexpr size_t kMaxLength = size_t{1} << 30;
    explicit ASSByteBuffer(size_t length);
    ASSByteBuffer(const void* bytes, size_t length);
    void resize(size_t length);
    uint8_t* data() { return storage_.data(); }
    const uint8_t* data() const { return storage_.data(); }
    size_t length() const { return length_; }

private:
    std::vector<uint8_t> storage_;
    size_t length_ = 0;
};

class ASSCommonUtils {
public:
    // The value for the key when it is a text; otherwise `defaultValue`.
    static Value getValueFromDictionaryWithKeyDefaultValue(const Value& dictionary, const Value& key,
                                                           const Value& defaultValue);
    static std::string getValueFromProperty(const Value& text);
    // True for nil, "", and texts of blanks (U+0020) only; a tab is not
    // blank. A value that is not a text counts as blank: it cannot stand
    // where a text is read.
    static bool isBlankString(const Value& text);
    // "key=value&" for each key, keys sorted case-insensitively; "" for none.
    static std::string stringFromSortedDictionary(const Value& dictionary);
    // 40 lower-case hexadecimal digits over the UTF-8 bytes before any zero byte.
    static std::string sha1FromString(const Value& text);
    // 32 lower-case hexadecimal digits, as above; nil for nil.
    static Value md5FromString(const Value& text);
    static Value encryptWithAESandBASE64(const Value& text);
    // nil when the text does not decode, decipher, or give non-empty UTF-8.
    static Value decryptStringWithBASE64andAES(const Value& text);
    static Value gzipAndBase64String(const Value& text);
    // nil for empty data; nil gives the gzip stream of no bytes.
    static Value gzipData(const Value& data);
    static Value formatDataForServer(const Value& data);
    // Web-safe alphabet with padding; nil for nil or empty data.
    static Value encodeBase64Data(const Value& data);
    // Standard alphabet.
    static Value encodeBase64(const Value& data);

    // The record cipher, both ways: nil for nil data, an empty key or an
    // error; empty data comes back unchanged.
    static Value aesEncrypt(const Value& data, const std::string& key);
    static Value aesDecrypt(const Value& data, const std::string& key);

    // SHA-1 (FIPS 180-4) of the bytes.
    static std::vector<uint8_t> sha1(const ASSByteBuffer& bytes);
    // Two lower-case digits per byte into `out`; false (nothing written) when
    // `outLength` is below twice the input or the input is empty.
    static bool writeHex(const uint8_t* bytes, size_t length, char* out, size_t outLength);
};
