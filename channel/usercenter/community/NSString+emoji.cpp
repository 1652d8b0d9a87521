/*
 * Converts both ways through one encoding, so the two functions undo each other; a failed
 * conversion gives an empty string, which callers cannot tell from empty input.
 */
#include "channel/usercenter/community/NSString+emoji.h"

#include "platform/foundation/PercentEscape.h"

namespace NSString_emoji {

std::string emojiImage(std::string_view escaped) {
    return NSString::stringWithBytesEncoding(escaped.data(), escaped.size(), NSNonLossyASCIIStringEncoding)
        .value_or(std::string());
}

std::string emojiText(std::string_view text) {
    const auto bytes = NSString::dataUsingEncoding(text, NSNonLossyASCIIStringEncoding);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace NSString_emoji
