// Deflate for the fakes, written apart from the client's (and from zlib):
// inflate reads gzip and zlib wrappers (header, CRC-32 or Adler-32 and length
// checked) around DEFLATE stored, fixed and dynamic blocks, its output capped;
// deflateStored writes stored blocks in either wrapper.
//
// Stateless functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sandbox::kit {

enum class Wrapper { Gzip, Zlib };
// Inflated bytes; nullopt (with the reason) for anything broken or over `limit`.
std::optional<std::string> inflate(const std::string& body, std::string* reason = nullptr, size_t limit = 8u << 20);
std::string deflateStored(const std::string& bytes, Wrapper wrapper);
uint32_t crc32(const std::string& bytes);
uint32_t adler32(const std::string& bytes);

}  // namespace sandbox::kit
