/*
 * Checks the name table in both directions: mixed case, aliases and unknown names going in,
 * preferred names coming out.
 */
#include "platform/foundation/StringEncodingNames.h"

#include <gtest/gtest.h>

#include "platform/foundation/PercentEscape.h"

namespace {

TEST(StringEncodingNames, NamesMapToTheEncodingsThePlatformConverts) {
    // The last three names must give 0: one is missing from the table, one is empty, and one has a
    // trailing space that would need trimming to match.
    struct Case {
        const char* name;
        uint32_t encoding;
    } cases[] = {
        {"utf-8", NSUTF8StringEncoding},
        {"UTF-8", NSUTF8StringEncoding},
        {"Iso-8859-1", NSISOLatin1StringEncoding},
        {"latin1", NSISOLatin1StringEncoding},
        {"us-ascii", NSASCIIStringEncoding},
        {"UTF-16LE", NSUTF16LittleEndianStringEncoding},
        {"gbk", NSGB18030StringEncoding},
        {"windows-1252", 0},
        {"", 0},
        {"utf-8 ", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringEncodingNames::encodingForIANACharSetName(c.name), c.encoding) << c.name;
}

TEST(StringEncodingNames, EachEncodingHasItsPreferredNameBack) {
    // The round trip accepts any alias that maps back, so the exact spelling is checked separately
    // below for Latin-1.
    for (uint32_t encoding : {NSUTF8StringEncoding, NSASCIIStringEncoding, NSISOLatin1StringEncoding,
                              NSUTF16StringEncoding, NSGB18030StringEncoding}) {
        std::string name = StringEncodingNames::IANACharSetNameOfEncoding(encoding);
        EXPECT_EQ(StringEncodingNames::encodingForIANACharSetName(name), encoding) << name;
    }
    EXPECT_EQ(StringEncodingNames::IANACharSetNameOfEncoding(NSISOLatin1StringEncoding), "ISO-8859-1");
    // An encoding without a table row gives an empty name, not a near match.
    EXPECT_EQ(StringEncodingNames::IANACharSetNameOfEncoding(NSNonLossyASCIIStringEncoding), "");
}

}  // namespace
