/*
 * Known-answer, refusal and round-trip checks for the encoder and decoder. Literal expected
 * strings pin down the exact output, refusal lists pin down what strict decoding turns away, and a
 * final pass feeds encoder output back to the decoder. The tests share no state beyond one small
 * helper and can run in any order.
 */
#include "platform/foundation/Base64.h"

#include <gtest/gtest.h>

namespace {

std::string text(const std::optional<std::vector<uint8_t>>& b) {
    return b ? std::string(b->begin(), b->end()) : std::string("<none>");
}

TEST(Base64, RFC4648Vectors) {
    struct Case {
        std::string plain, encoded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    // Each vector is checked in both directions. The plain lengths 0 to 6 pass twice through the
    // three endings: no padding, "==" and "=".
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(c.plain), c.encoded);
        EXPECT_EQ(text(Base64::decode(c.encoded)), c.plain);
    }
}

TEST(Base64, AlphabetsAndPadding) {
    // The 24 bits split into the 6-bit values 62, 63, 62, 63, so the output consists solely of the
    // two characters in which the alphabets differ.
    std::vector<uint8_t> bytes{0xFB, 0xFF, 0xBF};
    EXPECT_EQ(Base64::encode(bytes), "+/+/");
    EXPECT_EQ(Base64::encode(bytes, {.alphabet = Base64::Alphabet::WebSafe}), "-_-_");
    EXPECT_EQ(Base64::encode(std::string("f"), {.pad = false}), "Zg");
    EXPECT_EQ(Base64::decode("-_-_", {.alphabet = Base64::Alphabet::WebSafe}), bytes);
    EXPECT_EQ(Base64::decode("-_-_"), std::nullopt);  // not the standard alphabet
    EXPECT_EQ(text(Base64::decode("Zg", {.requirePadding = false})), "f");
    EXPECT_EQ(Base64::decode("Zg"), std::nullopt);
}

TEST(Base64, LineBreaks) {
    // 100 bytes need 34 groups of 3, the last one padded, which gives 34 * 4 = 136 characters: two
    // lines of 64 and one of 8.
    std::vector<uint8_t> bytes(100, 0);
    std::string one = Base64::encode(bytes);
    std::string lines = Base64::encode(bytes, {.lineLength = 64});
    ASSERT_EQ(one.size(), 136u);
    EXPECT_EQ(lines, one.substr(0, 64) + "\r\n" + one.substr(64, 64) + "\r\n" + one.substr(128));
    EXPECT_EQ(Base64::base64EncodedStringWithOptions(bytes, Base64::NSDataBase64Encoding64CharacterLineLength), lines);
    EXPECT_EQ(Base64::base64EncodedStringWithOptions(bytes, Base64::NSDataBase64Encoding64CharacterLineLength |
                                                                Base64::NSDataBase64EncodingEndLineWithLineFeed),
              one.substr(0, 64) + "\n" + one.substr(64, 64) + "\n" + one.substr(128));
    // 48 bytes are 16 groups, so 64 characters.
    std::vector<uint8_t> exact(48, 1);  // exactly one full line: no trailing break
    EXPECT_EQ(Base64::encode(exact, {.lineLength = 64}).size(), 64u);

    EXPECT_EQ(Base64::decode(lines), std::nullopt);  // strict refuses CR LF
    EXPECT_EQ(Base64::decode(lines, {.unknown = Base64::Unknown::SkipLineEnds}), bytes);
    EXPECT_EQ(Base64::decode("Zm9v\nYmFy\n", {.unknown = Base64::Unknown::SkipLineEnds}),
              (std::vector<uint8_t>{'f', 'o', 'o', 'b', 'a', 'r'}));
}

TEST(Base64, StrictRefusals) {
    // Among these, "Zg=" and "Zm9vY" are not whole groups, "Zg==Zg==" has data after padding, and
    // "Z===" has more padding than a group can carry.
    const char* bad[] = {"Zm9v!", "Zg=", "Zg===", "Z===", "Zg==Zg==", "Zm9vY", "Zm 9v", "Zm9v\n", "=Zg=", "Z"};
    for (const char* b : bad) EXPECT_EQ(Base64::decode(b), std::nullopt) << b;
    // Skipping line ends still refuses other characters.
    EXPECT_EQ(Base64::decode("Zm9v Zm9v", {.unknown = Base64::Unknown::SkipLineEnds}), std::nullopt);
    // The platform's ignore option drops every unknown character.
    EXPECT_EQ(text(Base64::initWithBase64EncodedStringOptions("Zm9v *Ym\tFy",
                                                              Base64::NSDataBase64DecodingIgnoreUnknownCharacters)),
              "foobar");
    // The same text without the option is refused, which shows that the option value is what lets
    // it through.
    EXPECT_EQ(Base64::initWithBase64EncodedStringOptions("Zm9v *Ym\tFy", 0), std::nullopt);
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
    // The sizes leave 0, 1 and 2 bytes in the last group: 255 is 85 whole groups, 256 leaves one
    // byte over. At 76 characters a line, the two large sizes also span several lines.
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(255), size_t(256)}) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + n);
        for (auto a : {Base64::Alphabet::Standard, Base64::Alphabet::WebSafe}) {
            EXPECT_EQ(Base64::decode(Base64::encode(part, {.alphabet = a}), {.alphabet = a}), part);
            EXPECT_EQ(Base64::decode(Base64::encode(part, {.alphabet = a, .lineLength = 76, .lineEnd = "\n"}),
                                     {.alphabet = a, .unknown = Base64::Unknown::SkipLineEnds}),
                      part);
        }
    }
}

}  // namespace
