// ChannelCodec: the fake channel server's own reading and writing of the
// channel API's bodies, written apart from the client's codecs so that a
// fault in either shows against the other. Inflate, Base64 and JSON are the
// fakes' kit (sandbox/kit); here:
//
// - the request's coded text: "x", decimal numbers (no sign, no leading
//   zeros) joined by "_", "y"; each number less its key offset is one
//   character of Base64 in lines of 64 joined by CR LF (none after the last);
// - form bodies.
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

#include "sandbox/kit/Base64.h"
#include "sandbox/kit/Deflate.h"
#include "sandbox/kit/Json.h"

namespace sandbox::channel {

using Key = std::array<uint16_t, 64>;

// The kit's codecs, as this fake's code and tests name them.
using kit::adler32;
using kit::base64Decode;
using kit::base64Encode;
using kit::crc32;
using kit::deflateStored;
using kit::inflate;
using kit::Json;
using kit::parseJson;
using kit::Wrapper;
using kit::writeJson;

// --- coded text --------------------------------------------------------------------
// The framed number text of a Base64 text.
std::string codeText(const std::string& base64, const Key& key);
// Reads a request's coded text back to its Base64 form, checking the frame,
// the numbers and the line layout; nullopt with the reason otherwise.
std::optional<std::string> uncodeRequestText(const std::string& coded, const Key& key, std::string* reason);

// --- forms -----------------------------------------------------------------------------
std::optional<std::map<std::string, std::string>> parseForm(const std::string& body);

}  // namespace sandbox::channel
