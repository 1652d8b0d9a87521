// The emoji keyboard's escape-coded emoji: each entry of its list is the
// emoji's UTF-16 units written as backslash-u escapes ("\uD83D\uDE20"), read
// and written through the platform's non-lossy ASCII encoding. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace NSString_emoji {
// The characters an escape-coded text stands for (UTF-8); a lone half of a
// surrogate pair becomes U+FFFD, bytes that do not decode an empty text.
std::string emojiImage(std::string_view escaped);
// The escape-coded form of UTF-8 text: every character outside ASCII
// becomes backslash-u escapes of its UTF-16 units; a backslash doubles.
std::string emojiText(std::string_view text);
}  // namespace NSString_emoji
