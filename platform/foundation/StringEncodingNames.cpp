/*
 * Translates between character-set names and encoding numbers by scanning one small table from the
 * top, in either direction, so the order of its rows decides which alias is given back.
 */
#include "platform/foundation/StringEncodingNames.h"

#include <cctype>

#include "platform/foundation/PercentEscape.h"

namespace StringEncodingNames {

namespace {

struct Name {
    const char* iana;  // lower case
    uint32_t encoding;
};

// The first name of an encoding is its preferred one.
constexpr Name kNames[] = {
    {"utf-8", NSUTF8StringEncoding},
    {"utf8", NSUTF8StringEncoding},
    {"us-ascii", NSASCIIStringEncoding},
    {"ascii", NSASCIIStringEncoding},
    {"iso-8859-1", NSISOLatin1StringEncoding},
    {"iso_8859-1", NSISOLatin1StringEncoding},
    {"latin1", NSISOLatin1StringEncoding},
    {"utf-16", NSUTF16StringEncoding},
    {"utf-16be", NSUTF16BigEndianStringEncoding},
    {"utf-16le", NSUTF16LittleEndianStringEncoding},
    {"gb18030", NSGB18030StringEncoding},
    // GBK and GB 2312 text is GB 18030 text.
    {"gbk", NSGB18030StringEncoding},
    {"gb2312", NSGB18030StringEncoding},
};

}  // namespace

// Only the input is lowered, as the table is lower case already: "Iso-8859-1" becomes "iso-8859-1"
// and matches. Spaces are not trimmed.
uint32_t encodingForIANACharSetName(std::string_view name) {
    std::string lower(name);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& n : kNames)
        if (lower == n.iana) return n.encoding;
    return 0;
}

// Stops at the first row with the encoding, so Latin-1 gives "ISO-8859-1" and not "LATIN1".
std::string IANACharSetNameOfEncoding(uint32_t encoding) {
    for (const auto& n : kNames) {
        if (n.encoding != encoding) continue;
        std::string upper(n.iana);
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }
    return "";
}

}  // namespace StringEncodingNames
