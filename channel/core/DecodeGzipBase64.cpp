/*
 * Turns JSON objects into the API's wire bodies and back. Coding runs from JSON through codeText
 * to gzip; decoding inflates, takes the text through uncodeText, then decodes Base64 and parses.
 * Each step hands on an absent result as soon as it fails, so later steps see only complete input.
 * Both directions fetch the key table anew on each call and hold no state of their own.
 */
#include "channel/core/DecodeGzipBase64.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "channel/core/ZQRouteTable.h"
#include "channel/core/duvLFCGzipUtillity.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSString.h"

namespace {

void logJSONError(const Value& error) { NSLog("JSON序列化失败----%@", error); }

// The leading decimal integer of a piece of UTF-16 units (or of ASCII
// bytes, which are the same units), read the platform's way: blanks skipped,
// an optional sign, digits; held at the 64-bit limits; 0 without digits.
template <class Units>
int64_t leadingInteger(Units piece) {
    size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t' || piece[i] == '\n' || piece[i] == '\r')) ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
    int64_t v = 0;
    bool saturated = false;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
        int d = piece[i] - '0';
        // Tested before multiplying, so v cannot overflow. With v at 922337203685477580 a next
        // digit 7 still fits, while 8 saturates.
        if (!saturated && v > (std::numeric_limits<int64_t>::max() - d) / 10) saturated = true;
        if (!saturated) v = v * 10 + d;
    }
    if (saturated) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return negative ? -v : v;
}

// The Base64 text of a coded body (the frame dropped): each "_"-separated
// piece's integer less the key entry of its position.
template <class Units>
std::optional<std::string> uncodeBody(Units body, const std::array<uint16_t, 64>& key) {
    std::string b64;
    // A Base64 character's code has at least two digits and a separator follows, so a third of the
    // length is enough room.
    b64.reserve(body.size() / 3 + 1);
    size_t position = 0;
    size_t start = 0;
    // The loop runs at least once: an empty body is one empty piece, which reads as 0.
    while (true) {
        size_t end = body.find('_', start);
        Units piece = body.substr(start, end == Units::npos ? body.npos : end - start);
        // The subtraction is unsigned, so even a saturated integer cannot overflow. Piece "122" at
        // position 1 with entry 1 gives 121, "y"; piece "5" with entry 10 wraps to 65531 and is
        // refused below.
        uint16_t unit = static_cast<uint16_t>(static_cast<uint64_t>(leadingInteger(piece)) - key[position % 64]);
        // Only Base64 characters can pass the strict decoding that follows.
        if (unit == 0 || unit > 0x7f) return std::nullopt;
        b64 += static_cast<char>(unit);
        ++position;
        if (end == Units::npos) break;
        start = end + 1;
    }
    return b64;
}

// Gathers the high bits of all bytes, eight at a time, without stopping early. The memcpy allows
// any alignment, and the mask works in either byte order.
bool isASCII(std::string_view text) {
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::optional<std::string> DecodeGzipBase64::codeText(const std::string& json) {
    auto key = ZQRouteTable::codingKey();
    if (!key) return std::nullopt;
    Base64::EncodeOptions options;
    options.lineLength = 64;
    std::string b64 = Base64::encode(json, options);
    std::string coded;
    coded.reserve(b64.size() * 4 + 2);
    coded += 'x';
    char digits[8];
    for (size_t i = 0; i < b64.size(); ++i) {
        if (i) coded += '_';
        // The largest possible sum is 255 + 65535 = 65790, five digits, so the buffer is big
        // enough and the conversion cannot fail. CR and LF take key positions like other
        // characters.
        unsigned sum = static_cast<unsigned char>(b64[i]) + (*key)[i % 64];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, sum);
        coded.append(digits, end);
    }
    coded += 'y';
    return coded;
}

std::optional<std::string> DecodeGzipBase64::uncodeText(std::string_view coded) {
    auto key = ZQRouteTable::codingKey();
    if (!key) return std::nullopt;
    // The frame is dropped unchecked, one UTF-16 unit at each end. A coded
    // text as sent is ASCII, whose bytes are its units: read in place, one
    // pass having checked it; anything else goes through UTF-16.
    if (isASCII(coded)) {
        // The frame needs two units; without this test size() - 2 would wrap around.
        if (coded.size() < 2) return std::nullopt;
        return uncodeBody(coded.substr(1, coded.size() - 2), *key);
    }
    if (!NSString::isValidUTF8(coded)) return std::nullopt;
    std::u16string units = NSString::utf16(coded);
    if (units.size() < 2) return std::nullopt;
    return uncodeBody(std::u16string_view(units.data() + 1, units.size() - 2), *key);
}

Value DecodeGzipBase64::codingJSON(const Value& object) {
    Value error;
    Value json = NSJSONSerialization::dataWithJSONObjectOptionsError(object, 0, &error);
    if (!json) {
        logJSONError(error);
        return Value();
    }
    // The serializer's bytes are coded as they are; gzip is applied to the finished decimal text,
    // not to the JSON.
    const Bytes& bytes = json.bytes();
    auto coded = codeText(std::string(bytes.begin(), bytes.end()));
    if (!coded) return Value();
    return duvLFCGzipUtillity::gzipData(Value::data(coded->data(), coded->size()));
}

Value DecodeGzipBase64::decodingJSON(const Value& data) {
    Value plain = duvLFCGzipUtillity::uncompressZippedData(data);
    const Bytes& bytes = plain.bytes();
    if (bytes.empty()) return Value();
    auto b64 = uncodeText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!b64) return Value();
    auto raw = Base64::initWithBase64EncodedStringOptions(*b64, 0);
    if (!raw) return Value();
    std::string_view text(reinterpret_cast<const char*>(raw->data()), raw->size());
    // Checked before parsing, so bytes that are not UTF-8 give an absent result without a JSON log
    // line.
    if (!NSString::isValidUTF8(text)) return Value();
    Value error;
    Value object = NSJSONSerialization::JSONObjectWithBytes(text, NSJSONReadingMutableContainers, &error);
    if (!object) logJSONError(error);
    return object;
}

Value DecodeGzipBase64::duv_decodingJSON(const Value& data) {
    Value plain = duvLFCGzipUtillity::uncompressZippedData(data);
    if (!plain) return Value();
    Value error;
    Value object = NSJSONSerialization::JSONObjectWithDataOptionsError(plain, NSJSONReadingMutableContainers, &error);
    if (!object) logJSONError(error);
    return object;
}

Value DecodeGzipBase64::getArray() {
    auto key = ZQRouteTable::codingKey();
    Value list = Value::mutableArray();
    if (!key) return list;
    // Each entry is taken as one UTF-16 unit: entry 63 becomes "?".
    for (uint16_t k : *key) list.add(Value(NSString::utf8(std::u16string(1, static_cast<char16_t>(k)))));
    return list;
}

Value DecodeGzipBase64::getArrayFromStr(const std::string& text) {
    Value list = Value::mutableArray();
    // A character outside the basic plane gives two entries, one per surrogate.
    for (char16_t u : NSString::utf16(text)) list.add(Value(NSString::utf8(std::u16string(1, u))));
    return list;
}
