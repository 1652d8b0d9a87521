/*
 * Tests the APNG parser on two kinds of input: small files assembled chunk by chunk here, and
 * ready-made fixtures with real image data. The assembled ones carry placeholder bytes as image
 * data, which is enough because parsing never decompresses. The cases separate three outcomes: no
 * result, a plain PNG without frames, and a full frame table. The last test cuts a frame out and
 * feeds it back to the parser to judge the copy.
 */
#include "imagekit/codec/ZQAPNGInfo.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "sandbox/imageserver/ImageFixtures.h"

namespace images = sandbox::images;

namespace {

std::unique_ptr<ZQAPNGInfo> parse(const std::string& bytes) {
    return ZQAPNGParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A PNG written chunk by chunk in the test: (type, data) pairs after the signature.
std::string png(const std::vector<std::pair<std::string, std::string>>& chunks) {
    // The eight signature bytes contain no zero, so the plain literal is complete.
    std::string out = "\x89PNG\r\n\x1a\n";
    for (auto& [type, data] : chunks) {
        uint32_t n = uint32_t(data.size());
        // Shifts of 24, 16, 8 and 0 write the length with its highest byte first, as PNG wants it.
        for (int s = 24; s >= 0; s -= 8) out.push_back(char(uint8_t(n >> s)));
        // The CRC covers the type and the data but not the length, so these two are joined first.
        std::string typed = type + data;
        out += typed;
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size())));
        for (int s = 24; s >= 0; s -= 8) out.push_back(char(uint8_t(crc >> s)));
    }
    return out;
}

std::string be32(uint32_t v) {
    std::string s;
    for (int k = 24; k >= 0; k -= 8) s.push_back(char(uint8_t(v >> k)));
    return s;
}

// The explicit length 5 is needed because a string built from the literal alone would end at its
// first zero byte. Two sizes of 4 bytes plus these 5 make the required 13.
std::string ihdr(uint32_t w, uint32_t h) { return be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5); }
std::string actl(uint32_t frames, uint32_t plays = 0) { return be32(frames) + be32(plays); }
// Five numbers of 4 bytes and the 6 bytes at the end make the 26 the parser insists on. The tail
// reads as a delay of 1/10, dispose 1 and blend 0.
std::string fctl(uint32_t seq, uint32_t w, uint32_t h, uint32_t x = 0, uint32_t y = 0) {
    return be32(seq) + be32(w) + be32(h) + be32(x) + be32(y) + std::string("\x00\x01\x00\x0a\x01\x00", 6);
}
// Eight bytes in all: the sequence number and four bytes standing in for image data.
std::string fdat(uint32_t seq) { return be32(seq) + "data"; }

}  // namespace

TEST(ZQAPNGParse, ShapesThatGiveNoInfo) {
    std::string still = images::named("opaque.png").bytes;
    EXPECT_FALSE(parse(still.substr(0, 31))) << "31 bytes";
    // Forty bytes pass the length check, so it is the signature that fails.
    EXPECT_FALSE(parse(std::string(40, 'x'))) << "no signature";
    EXPECT_FALSE(parse(png({{"IDAT", "abcd"}, {"IHDR", ihdr(1, 1)}, {"IEND", ""}}))) << "IHDR not first";
    EXPECT_FALSE(parse(png({{"IHDR", "short"}, {"IDAT", "abcd"}, {"IEND", ""}}))) << "IHDR not 13 bytes";
    // This file has 8 + 25 + 12 = 45 bytes, more than the minimum of 32, so only the chunk count
    // can refuse it.
    EXPECT_FALSE(parse(png({{"IHDR", ihdr(1, 1)}, {"IEND", ""}}))) << "fewer than 3 chunks";
    // A length running past the end rejects the whole file, even when the frames before it were
    // complete.
    EXPECT_FALSE(parse(images::named("apng-past-end.png").bytes)) << "a chunk past the end, after valid frames";
}

TEST(ZQAPNGParse, AStillPNGHasNoFramesButItsChunks) {
    auto info = parse(images::named("opaque.png").bytes);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 64u);
    EXPECT_EQ(info->height, 48u);
    EXPECT_EQ(info->bitDepth, 8);
    // Colour type 2 is truecolour without an alpha channel.
    EXPECT_EQ(info->colorType, 2);
    EXPECT_TRUE(info->frames.empty());
    ASSERT_GE(info->chunks.size(), 3u);
    EXPECT_EQ(info->chunks.front().fourcc, ZQFourCC('I', 'H', 'D', 'R'));
    EXPECT_EQ(info->chunks.back().fourcc, ZQFourCC('I', 'E', 'N', 'D'));
}

// The figures show which rule is hit: acTL announces 3 frames where 2 fcTL follow; sequence 2
// comes where 1 is due; a frame at x = 2 with width 3 ends at 5 on a canvas of 4. An acTL of 9
// bytes instead of 8 is refused as well. The "fcTL last" case also lacks IEND, and that check
// comes first.
TEST(ZQAPNGParse, BrokenAnimationsStayPlain) {
    using Chunks = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Chunks chunks;
    } cases[] = {
        {"acTL count above the fcTL count",
         {{"IHDR", ihdr(4, 4)},
          {"acTL", actl(3)},
          {"fcTL", fctl(0, 4, 4)},
          {"IDAT", "abcd"},
          {"fcTL", fctl(1, 4, 4)},
          {"fdAT", fdat(2)},
          {"IEND", ""}}},
        {"sequence gap",
         {{"IHDR", ihdr(4, 4)},
          {"acTL", actl(2)},
          {"fcTL", fctl(0, 4, 4)},
          {"IDAT", "abcd"},
          {"fcTL", fctl(2, 4, 4)},
          {"fdAT", fdat(3)},
          {"IEND", ""}}},
        {"fdAT straight after IDAT",
         {{"IHDR", ihdr(4, 4)},
          {"acTL", actl(1)},
          {"fcTL", fctl(0, 4, 4)},
          {"IDAT", "abcd"},
          {"fdAT", fdat(1)},
          {"IEND", ""}}},
        {"IDAT run split by another chunk",
         {{"IHDR", ihdr(4, 4)},
          {"acTL", actl(1)},
          {"fcTL", fctl(0, 4, 4)},
          {"IDAT", "ab"},
          {"tEXt", std::string("k\0v", 3)},
          {"IDAT", "cd"},
          {"IEND", ""}}},
        {"frame outside the canvas",
         {{"IHDR", ihdr(4, 4)},
          {"acTL", actl(2)},
          {"fcTL", fctl(0, 4, 4)},
          {"IDAT", "abcd"},
          {"fcTL", fctl(1, 3, 3, 2, 0)},
          {"fdAT", fdat(2)},
          {"IEND", ""}}},
        {"frame without pixels",
         {{"IHDR", ihdr(4, 4)},
          {"acTL", actl(2)},
          {"fcTL", fctl(0, 4, 4)},
          {"IDAT", "abcd"},
          {"fcTL", fctl(1, 0, 3)},
          {"fdAT", fdat(2)},
          {"IEND", ""}}},
        {"acTL of the wrong length",
         {{"IHDR", ihdr(4, 4)}, {"acTL", actl(1) + "x"}, {"fcTL", fctl(0, 4, 4)}, {"IDAT", "abcd"}, {"IEND", ""}}},
        {"no IEND at the end",
         {{"IHDR", ihdr(4, 4)},
          {"acTL", actl(1)},
          {"fcTL", fctl(0, 4, 4)},
          {"IDAT", "abcd"},
          {"tEXt", std::string("k\0v", 3)}}},
        {"fcTL last", {{"IHDR", ihdr(4, 4)}, {"IDAT", "abcd"}, {"acTL", actl(1)}, {"fcTL", fctl(0, 4, 4)}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = parse(png(c.chunks));
        // A result must exist: the header is read before the animation is judged, which is why the
        // width is still 4.
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->frames.empty());
        EXPECT_EQ(info->width, 4u);
    }
    // The same kinds of damage in fixture files rather than hand-made chunks.
    for (const char* name : {"apng-count.png", "apng-gap.png", "apng-outside.png"}) {
        SCOPED_TRACE(name);
        auto info = parse(images::named(name).bytes);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->frames.empty());
    }
}

TEST(ZQAPNGParse, FrameTablesOfTheServersAnimations) {
    // Here the first fcTL stands directly before IDAT, so the still picture doubles as frame 0.
    auto cover = parse(images::named("apng.png").bytes);
    ASSERT_TRUE(cover);
    ASSERT_EQ(cover->frames.size(), 5u);
    EXPECT_TRUE(cover->firstFrameIsCover);
    EXPECT_EQ(cover->playCount, 3u);
    EXPECT_GE(cover->frames[0].chunkNum, 1u) << "the IDAT chunks are frame 0";
    EXPECT_EQ(cover->chunks[cover->frames[0].chunkIndex].fourcc, ZQFourCC('I', 'D', 'A', 'T'));
    const ZQAPNGFrameInfo& f1 = cover->frames[1];
    // Later frames may cover just a part of the canvas, and their offset says where that part
    // lies.
    EXPECT_EQ(f1.width, 10u);
    EXPECT_EQ(f1.xOffset, 5u);
    EXPECT_EQ(f1.yOffset, 4u);
    EXPECT_EQ(f1.blendOp, 1);
    // The parser reports the stored denominator untouched. A caller that divides by it has to deal
    // with 0 itself.
    EXPECT_EQ(cover->frames[0].delayDen, 0);
    // Shared: IHDR and IEND (acTL, fcTL and the frame data are not).
    EXPECT_EQ(cover->sharedChunkIndexes.size(), 2u);

    // In this file IDAT comes before the first fcTL, so frame 0 starts with an fdAT and the still
    // picture is seen only by plain PNG readers.
    auto hidden = parse(images::named("apng-hidden.png").bytes);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->firstFrameIsCover);
    EXPECT_EQ(hidden->chunks[hidden->frames[0].chunkIndex].fourcc, ZQFourCC('f', 'd', 'A', 'T'))
        << "the IDAT chunks belong to no frame";
}

TEST(ZQAPNGCopyFrameData, AFrameBecomesAStandalonePNG) {
    const std::string bytes = images::named("apng-hidden.png").bytes;
    auto info = parse(bytes);
    ASSERT_TRUE(info);
    // Frame 1 is smaller than the canvas and stored as fdAT, so the copy needs both a rewritten
    // IHDR and converted data chunks.
    auto frame = ZQAPNGCopyFrameData(reinterpret_cast<const uint8_t*>(bytes.data()), *info, 1);
    ASSERT_FALSE(frame.empty());
    std::string asText(frame.begin(), frame.end());
    // Parsing the copy again also proves its structure: signature, a 13-byte IHDR in front and
    // lengths that stay inside the data.
    auto standalone = parse(asText);
    ASSERT_TRUE(standalone);
    EXPECT_EQ(standalone->width, 10u) << "the IHDR takes the frame's size";
    EXPECT_EQ(standalone->height, 8u);
    EXPECT_EQ(asText.find("fdAT"), std::string::npos);
    // Every CRC holds (zlib's, computed here).
    for (const auto& c : standalone->chunks) {
        // The type starts 4 bytes after the chunk's offset, and the CRC covers those 4 bytes plus
        // the data.
        uint32_t crc = uint32_t(crc32(0, frame.data() + c.offset + 4, c.length + 4));
        EXPECT_EQ(crc, c.crc32);
    }
    // Index 9 is past the last frame and gives an empty vector.
    EXPECT_TRUE(ZQAPNGCopyFrameData(reinterpret_cast<const uint8_t*>(bytes.data()), *info, 9).empty());
}
