// ChannelCodec: the fake channel server's own reading and writing of the
// channel API's bodies, written apart from the client's codecs so that a
// fault in either shows against the other.
//
// - inflate: gzip and zlib wrappers (header, CRC-32 or Adler-32 and length
//   checked) around DEFLATE stored, fixed and dynamic blocks; output capped;
// - deflate: stored blocks in a gzip or zlib wrapper;
// - the request's coded text: "x", decimal numbers (no sign, no leading
//   zeros) joined by "_", "y"; each number less its key offset is one
//   character of Base64 in lines of 64 joined by CR LF (none after the last);
// - Base64 (standard alphabet, padded) both ways;
// - a small JSON reader and writer, and form bodies.
//
// Stateless functions over plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sandbox::channel {

using Key = std::array<uint16_t, 64>;

// --- compression ---------------------------------------------------------------
enum class Wrapper { Gzip, Zlib };
// Inflated bytes; nullopt (with the reason) for anything broken or over `limit`.
std::optional<std::string> inflate(const std::string& body, std::string* reason = nullptr, size_t limit = 8u << 20);
std::string deflateStored(const std::string& bytes, Wrapper wrapper);
uint32_t crc32(const std::string& bytes);
uint32_t adler32(const std::string& bytes);

// --- Base64 ----------------------------------------------------------------------
// lineLength 0: one line; else lines of that length joined by CR LF.
std::string base64Encode(const std::string& bytes, size_t lineLength = 0);
// Strict: the alphabet, padding, whole groups; nothing else.
std::optional<std::string> base64Decode(const std::string& text);

// --- coded text --------------------------------------------------------------------
// The framed number text of a Base64 text.
std::string codeText(const std::string& base64, const Key& key);
// Reads a request's coded text back to its Base64 form, checking the frame,
// the numbers and the line layout; nullopt with the reason otherwise.
std::optional<std::string> uncodeRequestText(const std::string& coded, const Key& key, std::string* reason);

// --- JSON ----------------------------------------------------------------------------
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    std::string text;  // a string's text, a number's digits as written
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;  // in order

    static Json null() { return {}; }
    static Json boolean_(bool b) {
        Json j;
        j.kind = Bool;
        j.boolean = b;
        return j;
    }
    static Json number(long long n) {
        Json j;
        j.kind = Number;
        j.text = std::to_string(n);
        return j;
    }
    static Json string(std::string s) {
        Json j;
        j.kind = String;
        j.text = std::move(s);
        return j;
    }
    static Json array(std::vector<Json> items = {}) {
        Json j;
        j.kind = Array;
        j.items = std::move(items);
        return j;
    }
    static Json object(std::vector<std::pair<std::string, Json>> members = {}) {
        Json j;
        j.kind = Object;
        j.members = std::move(members);
        return j;
    }
    const Json* find(const std::string& key) const;
    Json& set(const std::string& key, Json value);  // replaces or appends
};
// `compact`: refuse white space outside strings.
std::optional<Json> parseJson(const std::string& text, bool compact, std::string* reason = nullptr);
std::string writeJson(const Json& value);

// --- forms -----------------------------------------------------------------------------
std::optional<std::map<std::string, std::string>> parseForm(const std::string& body);

}  // namespace sandbox::channel
