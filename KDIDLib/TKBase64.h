// TKBase64T: the Base64 codec that each component of the device-identity
// and security parts carries under its own class name (KDIDTKBase64 here,
// ASSSecurityTKBase64 and AmbSecXCryptoTKBase64 in the security SDK).
// RFC 4648 with the standard and the web-safe alphabets, padding always,
// never or as asked on encoding, and its own decoding rules, which differ
// from the platform's Base64:
//  - whitespace (tab, line feed, vertical tab, form feed, carriage return,
//    blank, and the bytes 0xA0 and 0xFF) is skipped anywhere;
//  - a zero byte ends the input;
//  - the first "=" ends the data; only a second "=" and whitespace may follow;
//  - the standard decoder requires padding, the web-safe one accepts it;
//  - leftover bits after the last whole byte must be zero.
// Every failure, and every empty result, is "no result" (nullopt / nil).
//
// A flavour names what differs between the copies: whether an internal
// length mismatch (never reached with the sizes used) is reported as an
// assertion naming the worker.
//
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Value.h"

namespace tkbase64 {

enum class Alphabet { Standard, WebSafe };

// Encoded length of n bytes.
size_t encodedLength(size_t n, bool padded);
// Low-level workers: bytes written, 0 for failure (or a destination too small).
size_t encode(const uint8_t* src, size_t srcLen, char* dest, size_t destLen, Alphabet alphabet, bool padded);
size_t decode(const uint8_t* src, size_t srcLen, uint8_t* dest, size_t destLen, Alphabet alphabet, bool requirePadding);
// Logs the internal assertion of the copies that have it.
void reportLengthMismatch(const char* worker, const char* text);

}  // namespace tkbase64

template <class Flavour>
class TKBase64T {
public:
    // --- standard alphabet, always padded ----------------------------------------
    static Value encodeData(const Value& data) { return dataOf(encodeBytesRaw(bytesOf(data), Standard(), true)); }
    static Value encodeBytesLength(const void* bytes, size_t length) {
        return dataOf(encodeBytesRaw(view(bytes, length), Standard(), true));
    }
    static Value stringByEncodingData(const Value& data) {
        return textOf(encodeBytesRaw(bytesOf(data), Standard(), true));
    }
    static Value stringByEncodingBytesLength(const void* bytes, size_t length) {
        return textOf(encodeBytesRaw(view(bytes, length), Standard(), true));
    }
    static Value decodeData(const Value& data) { return dataOf(decodeRaw(bytesOf(data), Standard(), true)); }
    static Value decodeBytesLength(const void* bytes, size_t length) {
        return dataOf(decodeRaw(view(bytes, length), Standard(), true));
    }
    static Value decodeString(const Value& text) { return dataOf(decodeRaw(textBytes(text), Standard(), true)); }

    // --- web-safe alphabet ----------------------------------------------------------
    static Value webSafeEncodeDataPadded(const Value& data, bool padded) {
        return dataOf(encodeBytesRaw(bytesOf(data), WebSafe(), padded));
    }
    static Value webSafeEncodeBytesLengthPadded(const void* bytes, size_t length, bool padded) {
        return dataOf(encodeBytesRaw(view(bytes, length), WebSafe(), padded));
    }
    static Value stringByWebSafeEncodingDataPadded(const Value& data, bool padded) {
        return textOf(encodeBytesRaw(bytesOf(data), WebSafe(), padded));
    }
    static Value stringByWebSafeEncodingBytesLengthPadded(const void* bytes, size_t length, bool padded) {
        return textOf(encodeBytesRaw(view(bytes, length), WebSafe(), padded));
    }
    static Value webSafeDecodeData(const Value& data) { return dataOf(decodeRaw(bytesOf(data), WebSafe(), false)); }
    static Value webSafeDecodeBytesLength(const void* bytes, size_t length) {
        return dataOf(decodeRaw(view(bytes, length), WebSafe(), false));
    }
    static Value webSafeDecodeString(const Value& text) { return dataOf(decodeRaw(textBytes(text), WebSafe(), false)); }

    // The private workers: the result, or nullopt for no result.
    static std::optional<std::string> encodeBytesRaw(std::string_view bytes, tkbase64::Alphabet alphabet, bool padded) {
        if (bytes.empty()) return std::nullopt;
        const size_t length = tkbase64::encodedLength(bytes.size(), padded);
        std::string out(length, '\0');
        size_t written = tkbase64::encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data(),
                                          out.size(), alphabet, padded);
        if (written == 0) return std::nullopt;
        if (written != length) {
            if (Flavour::kChecksLengths)
                tkbase64::reportLengthMismatch("baseEncode:length:charset:padded:",
                                               "our calc for encoded length was wrong");
            return std::nullopt;
        }
        return out;
    }
    static std::optional<std::string> decodeRaw(std::string_view bytes, tkbase64::Alphabet alphabet,
                                                bool requirePadding) {
        if (bytes.empty()) return std::nullopt;
        std::string out(3 * ((bytes.size() + 3) / 4), '\0');
        size_t written = tkbase64::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                          reinterpret_cast<uint8_t*>(out.data()), out.size(), alphabet, requirePadding);
        if (written == 0) return std::nullopt;
        if (written > out.size()) {
            if (Flavour::kChecksLengths)
                tkbase64::reportLengthMismatch("baseDecode:length:charset:requirePadding:",
                                               "our calc for decoded length was wrong");
            return std::nullopt;
        }
        out.resize(written);
        return out;
    }

private:
    static constexpr tkbase64::Alphabet Standard() { return tkbase64::Alphabet::Standard; }
    static constexpr tkbase64::Alphabet WebSafe() { return tkbase64::Alphabet::WebSafe; }
    static std::string_view view(const void* bytes, size_t length) {
        return bytes ? std::string_view(static_cast<const char*>(bytes), length) : std::string_view();
    }
    static std::string_view bytesOf(const Value& data) {
        const Bytes& b = data.bytes();
        return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    }
    static std::string_view textBytes(const Value& text) { return text.isString() ? std::string_view(text.str()) : ""; }
    static Value dataOf(const std::optional<std::string>& s) { return s ? Value::data(s->data(), s->size()) : Value(); }
    static Value textOf(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }
};

struct KDIDTKBase64Flavour {
    static constexpr bool kChecksLengths = true;
};

// The device identifier's copy.
class KDIDTKBase64 : public TKBase64T<KDIDTKBase64Flavour> {};
