// Percent escaping and text encodings of the string class.
//
// The primitives the components compose their own escaping helpers from:
// escaping with an allowed character set (UTF-8), the older whole-URL escape
// (UTF-8 or GB 18030), the older C-level escape with "leave" and
// "force" sets, and decoding. GB 18030 goes through iconv.
//
// "Legal URL characters" are RFC 3986's unreserved and reserved characters:
// ASCII letters, digits, -._~ and :/?#[]@!$&'()*+,;= . Everything else
// (blank, "%", quotes, <>\^`{|}, controls, non-ASCII) is illegal.
//
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NSCharacterSet;

// The platform's encoding constants (only the ones the system uses).
enum NSStringEncoding : uint32_t {
    NSASCIIStringEncoding = 1,
    NSNonLossyASCIIStringEncoding = 7,
    NSUTF8StringEncoding = 4,
    NSISOLatin1StringEncoding = 5,
    NSUTF16StringEncoding = 10,
    NSUTF16BigEndianStringEncoding = 0x90000100,
    NSUTF16LittleEndianStringEncoding = 0x94000100,
    kCFStringEncodingGB_18030_2000 = 0x0632,
    NSGB18030StringEncoding = 0x80000632,  // CFStringConvertEncodingToNSStringEncoding(GB 18030)
};

namespace NSString {

// Bytes of the text in the encoding; nullopt when a character cannot be
// represented (or the encoding is unknown).
std::optional<std::vector<uint8_t>> dataUsingEncoding(std::string_view utf8, uint32_t encoding);
// Text from bytes in the encoding; nullopt when the bytes are not valid in it.
std::optional<std::string> stringWithBytesEncoding(const void* bytes, size_t length, uint32_t encoding);
inline std::optional<std::string> stringWithBytesEncoding(const std::vector<uint8_t>& b, uint32_t enc) {
    return stringWithBytesEncoding(b.data(), b.size(), enc);
}

// Every character outside `allowed` as %XX (upper-case hex) of its UTF-8 bytes.
std::string stringByAddingPercentEncodingWithAllowedCharacters(std::string_view text, const NSCharacterSet& allowed);
// Escapes the characters that are not legal in a URL (see above), "%" among
// them, in the given encoding (UTF-8 or GB 18030); legal characters stay.
// nullopt when the text cannot be encoded.
std::optional<std::string> stringByAddingPercentEscapesUsingEncoding(std::string_view text, uint32_t encoding);
// Replaces every %XX and reads the bytes as UTF-8. nullopt when a "%" is not
// followed by two hex digits or the bytes are not valid UTF-8.
std::optional<std::string> stringByRemovingPercentEncoding(std::string_view text);
// The same with another encoding of the escaped bytes.
std::optional<std::string> stringByReplacingPercentEscapesUsingEncoding(std::string_view text, uint32_t encoding);

}  // namespace NSString

// A character is escaped when it is a legal URL character listed in
// `legalURLCharactersToBeEscaped`, or an illegal one not listed in
// `charactersToLeaveUnescaped`. Bytes of the given encoding. nullopt when the
// text cannot be encoded.
std::optional<std::string> CFURLCreateStringByAddingPercentEscapes(std::string_view text,
                                                                   std::string_view charactersToLeaveUnescaped,
                                                                   std::string_view legalURLCharactersToBeEscaped,
                                                                   uint32_t encoding = NSUTF8StringEncoding);

// Is the ASCII character one of RFC 3986's unreserved or reserved characters?
bool isLegalURLCharacter(char32_t c);
