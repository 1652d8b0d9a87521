// DecodeGzipBase64: the channel API's wire coding.
//
// A request body is: compact JSON -> Base64 in lines of 64 characters joined
// by CR LF (none after the last) -> each character's code plus the key offset
// of its position (entry i mod 64 of the deployment's key table, see
// ZQRouteTable::codingKey) written in decimal, joined by "_" and framed by
// "x" ... "y" -> UTF-8 -> gzip. A reply is decoded by the inverse steps; the
// reply's Base64 must be one line (strict decoding), its JSON UTF-8.
//
// Without a valid key table nothing is coded or decoded (absent results).
// Failures come back absent, with a log line; nothing throws.
//
// Stateless; any thread.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

class DecodeGzipBase64 {
public:
    // The wire body of a dictionary or array (data), or absent.
    static Value codingJSON(const Value& object);
    // The JSON object of a wire body (containers mutable), or absent.
    static Value decodingJSON(const Value& data);
    // The JSON object of gzip-compressed plain JSON (no character coding).
    static Value duv_decodingJSON(const Value& data);
    // The key table as 64 one-character texts; empty without a valid table.
    static Value getArray();
    // The text split into one-character texts, one per UTF-16 unit.
    static Value getArrayFromStr(const std::string& text);

    // The coded text ("x...y") of JSON bytes, and back to the Base64 text; the
    // middle steps of the two directions, for the benchmark and the fuzz target.
    static std::optional<std::string> codeText(const std::string& json);
    static std::optional<std::string> uncodeText(std::string_view coded);
};
