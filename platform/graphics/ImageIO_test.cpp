/*
 * Exercises the decoders and encoders on small files built in memory: some by the encoder under
 * test, some by libjpeg and libpng directly, some byte by byte. Two painters compute a colour from
 * a pixel's position, so a decoded picture is compared with the same function and needs no
 * reference file. Further helpers walk a PNG's chunks, cut or replace its image data and renew its
 * checks, so that a test can spoil one thing at a time, and others write headers claiming far more
 * pixels than their bytes can hold. Within a test, a destination must be finalised before its data
 * is read back, and an incremental source is given the whole data so far at each update.
 */
#include "platform/graphics/ImageIO.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
// The JPEG library header needs FILE first.
#include <jpeglib.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>

#include "platform/graphics/GraphicsTestSupport.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/UIImage.h"

using gfxtest::makeImage;
using gfxtest::pixel;

namespace {

// Colours are packed as 0xRRGGBBAA. Alpha cycles through 255, 128 and 0 along x + y, and each
// channel is masked to its byte: at (5, 7) the sum is 12, so alpha is 255, red is 185, green is
// 371 & 255 = 115 and blue is 35.
uint32_t pattern(size_t x, size_t y) {
    // Distinct colours and alphas across the picture.
    uint32_t a = (x + y) % 3 == 0 ? 255 : (x + y) % 3 == 1 ? 128 : 0;
    // A fully transparent pixel is zero in its colour channels too, so comparisons do not depend
    // on colour hidden under zero alpha.
    if (a == 0) return 0;
    return uint32_t((x * 37) & 255) << 24 | uint32_t((y * 53) & 255) << 16 | uint32_t((x * y) & 255) << 8 | a;
}

// The divisors fit a 64 x 48 picture: x = 63 gives red 255 and y = 47 gives green 255, with blue
// fixed at 0x80 and alpha at 0xFF. In larger pictures the values wrap and green spills into red,
// so such a picture is fit for checking that it decodes, not how smooth it is.
uint32_t opaqueBands(size_t x, size_t y) {
    // Smooth, opaque: survives lossy coding within a small error.
    return uint32_t(x * 255 / 63) << 24 | uint32_t(y * 255 / 47) << 16 | 0x8000FF;
}

std::vector<uint8_t> encode(const CGImageRef& image, const char* type, double quality = 1.0) {
    return CGImageEncode(image, type, quality);
}

CGImageSourceRef sourceOf(const std::vector<uint8_t>& bytes) { return CGImageSourceCreateWithBytes(bytes); }

// A progressive JPEG written with the library, to exercise that path.
std::vector<uint8_t> progressiveJPEG(const CGImageRef& image) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal library error, so no error path is
    // needed here.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates the output itself and stores its address and size
    // in buf and size when compression finishes. The caller owns that memory.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(image->width());
    c.image_height = JDIMENSION(image->height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults are derived from the input colour space and component count, so both must be
    // set first. Quality and the progressive scan script then change those defaults and must come
    // before compression starts.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(image->width() * 3);
    for (size_t y = 0; y < image->height(); ++y) {
        for (size_t x = 0; x < image->width(); ++x) {
            uint32_t v = pixel(image, x, y);
            // The pixel is 0xRRGGBBAA; its alpha is dropped because the JPEG has three components.
            row[3 * x] = uint8_t(v >> 24), row[3 * x + 1] = uint8_t(v >> 16), row[3 * x + 2] = uint8_t(v >> 8);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // The bytes are copied after finishing, when buf and size are valid, and before free releases
    // them. free is the right call because the library allocates this buffer with malloc.
    std::vector<uint8_t> out(buf, buf + size);
    jpeg_destroy_compress(&c);
    free(buf);
    return out;
}

// Inserts an EXIF APP1 segment with the orientation tag after SOI.
std::vector<uint8_t> withExifOrientation(std::vector<uint8_t> jpeg, int orientation) {
    // A big-endian TIFF block of 26 bytes: header 8, entry count 2, one entry 12, next-directory
    // offset 4. Tag 0x0112 has type 3 (SHORT) and count 1. A SHORT sits at the front of the
    // four-byte value field, so the orientation goes in that field's second byte, not its last.
    std::vector<uint8_t> tiff = {'M',  'M',  0, 42, 0, 0, 0, 8,                                 // header, IFD0 at 8
                                 0,    1,                                                       // one entry
                                 0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, uint8_t(orientation), 0, 0,  // SHORT
                                 0,    0,    0, 0};
    std::vector<uint8_t> seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    seg.insert(seg.end(), tiff.begin(), tiff.end());
    // A JPEG segment's length counts its own two bytes but not the two marker bytes. Here the
    // segment has 10 + 26 = 36 bytes, so the length is 34, stored as 0x00 0x22.
    size_t len = seg.size() - 2;
    seg[2] = uint8_t(len >> 8), seg[3] = uint8_t(len);
    // Offset 2 is just past the SOI marker. The vector was taken by value, so the caller's JPEG
    // stays unchanged and can be reused for the next orientation.
    jpeg.insert(jpeg.begin() + 2, seg.begin(), seg.end());
    return jpeg;
}

}  // namespace

TEST(ImageIOTest, DetectsTypesByTheirFirstBytes) {
    struct Case {
        std::vector<uint8_t> head;
        const char* type;
    } cases[] = {
        {{'G', 'I', 'F', '8', '9', 'a'}, kUTTypeGIF},
        {{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, kUTTypePNG},
        {{0xFF, 0xD8, 0xFF, 0xE0}, kUTTypeJPEG},
        {{'B', 'M', 1, 2}, kUTTypeBMP},
        {{0, 0, 1, 0, 1, 0}, kUTTypeICO},
        {{'I', 'I', '*', 0}, kUTTypeTIFF},
        {{'M', 'M', 0, '*'}, kUTTypeTIFF},
        {{'i', 'c', 'n', 's'}, kUTTypeICNS},
        {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10}, kUTTypeJPEG2000},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, ""},
    };
    for (auto& c : cases) {
        auto bytes = c.head;
        // Zero padding gives each sample the same length, so the leading bytes alone tell the
        // cases apart. The last case is a WebP header, for which an empty type is expected.
        bytes.resize(64, 0);
        auto s = sourceOf(bytes);
        EXPECT_EQ(CGImageSourceGetType(s), c.type) << c.type;
    }
}

TEST(ImageIOTest, RecognisedButUndecodedTypesHaveNoFrames) {
    // A little-endian TIFF header whose directory offset is 8, followed by zeros. The type comes
    // from the first four bytes, while count and image must still report nothing.
    std::vector<uint8_t> tiff = {'I', 'I', '*', 0, 8, 0, 0, 0};
    tiff.resize(100, 0);
    auto s = sourceOf(tiff);
    EXPECT_EQ(CGImageSourceGetType(s), kUTTypeTIFF);
    EXPECT_EQ(CGImageSourceGetCount(s), 0u);
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(s, 0, {}), nullptr);
}

// Runs the same picture through PNG and BMP. The odd size, 23 x 17, and the three alpha levels
// would expose swapped axes, flipped rows or lost transparency.
TEST(ImageIOTest, LosslessRoundTripsKeepEveryPixel) {
    auto image = makeImage(23, 17, pattern);
    for (const char* type : {kUTTypePNG, kUTTypeBMP}) {
        auto bytes = encode(image, type);
        ASSERT_FALSE(bytes.empty()) << type;
        auto s = sourceOf(bytes);
        ASSERT_EQ(CGImageSourceGetType(s), type);
        ASSERT_EQ(CGImageSourceGetCount(s), 1u);
        auto back = CGImageSourceCreateImageAtIndex(s, 0, {});
        ASSERT_TRUE(back) << type;
        ASSERT_EQ(back->width(), 23u);
        ASSERT_EQ(back->height(), 17u);
        // One step of difference per channel is accepted, which leaves room for rounding in
        // half-transparent pixels.
        for (size_t y = 0; y < 17; ++y)
            for (size_t x = 0; x < 23; ++x)
                ASSERT_LE(gfxtest::channelDistance(pixel(back, x, y), pattern(x, y)), 1)
                    << type << " " << x << "," << y;
        Value props = CGImageSourceCopyPropertiesAtIndex(s, 0, {});
        EXPECT_EQ(props[kCGImagePropertyPixelWidth].integerValue(), 23);
        EXPECT_EQ(props[kCGImagePropertyPixelHeight].integerValue(), 17);
        EXPECT_TRUE(props[kCGImagePropertyHasAlpha].boolValue());
    }
}

// Uses the smooth picture at the size it was made for, since hard edges would give lossy coding
// much larger errors. Pixels are sampled every 7 rows and 5 columns, steps that do not line up
// with JPEG's 8 x 8 blocks, so different positions inside a block are tested.
TEST(ImageIOTest, JpegRoundTripStaysCloseAndQualityChangesSize) {
    auto image = makeImage(64, 48, opaqueBands);
    auto high = encode(image, kUTTypeJPEG, 0.95);
    auto low = encode(image, kUTTypeJPEG, 0.1);
    ASSERT_FALSE(high.empty());
    EXPECT_LT(low.size(), high.size());
    // The source is a temporary that is gone after this statement, so the image must stay usable
    // without the caller holding its source.
    auto back = CGImageSourceCreateImageAtIndex(sourceOf(high), 0, {});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->alphaInfo(), kCGImageAlphaNoneSkipFirst);
    for (size_t y = 0; y < 48; y += 7)
        for (size_t x = 0; x < 64; x += 5)
            EXPECT_LE(gfxtest::channelDistance(pixel(back, x, y), opaqueBands(x, y)), 12) << x << "," << y;
    Value props = CGImageSourceCopyPropertiesAtIndex(sourceOf(high), 0, {});
    EXPECT_FALSE(props[kCGImagePropertyJFIFDictionary][kCGImagePropertyJFIFIsProgressive].boolValue());
    // The same picture is written by libjpeg in progressive form, so the flag is seen both false
    // and true.
    Value progressive = CGImageSourceCopyPropertiesAtIndex(sourceOf(progressiveJPEG(image)), 0, {});
    EXPECT_TRUE(progressive[kCGImagePropertyJFIFDictionary][kCGImagePropertyJFIFIsProgressive].boolValue());
}

TEST(ImageIOTest, JpegExifOrientationIsReported) {
    auto jpeg = encode(makeImage(8, 4, opaqueBands), kUTTypeJPEG, 0.9);
    // These four values are the EXIF orientations without mirroring: upright, half turn and the
    // two quarter turns. For 6 and 8 a source that applied the rotation would return an image 4
    // wide instead of 8.
    for (int o : {1, 3, 6, 8}) {
        auto s = sourceOf(withExifOrientation(jpeg, o));
        Value props = CGImageSourceCopyPropertiesAtIndex(s, 0, {});
        EXPECT_EQ(props[kCGImagePropertyOrientation].integerValue(), o);
        auto image = CGImageSourceCreateImageAtIndex(s, 0, {});
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 8u);  // pixels are never turned by the source
    }
    // Without an EXIF segment the key is absent; it is not filled in with the default value 1.
    Value plain = CGImageSourceCopyPropertiesAtIndex(sourceOf(jpeg), 0, {});
    EXPECT_TRUE(plain[kCGImagePropertyOrientation].isNil());
}

TEST(ImageIOTest, AnimatedGifKeepsFramesDelaysAndLoopCount) {
    std::vector<CGImageRef> frames = {
        makeImage(6, 5, [](size_t, size_t) { return 0xFF0000FFu; }),
        makeImage(6, 5, [](size_t x, size_t) { return x < 3 ? 0x00FF00FFu : 0u; }),
        makeImage(6, 5, [](size_t, size_t) { return 0x0000FFFFu; }),
    };
    double delays[] = {0.1, 0.5, 0.0};
    // A destination writes into mutable data only. The encoded file replaces these empty bytes
    // when the destination is finalised, and the source below reads the same object.
    Value data = Value::data(Bytes{}, true);
    auto dest = CGImageDestinationCreateWithData(data, kUTTypeGIF, 3, {});
    ASSERT_TRUE(dest);
    CGImageDestinationSetProperties(dest, D({{kCGImagePropertyGIFDictionary, D({{kCGImagePropertyGIFLoopCount, 3}})}}));
    for (int i = 0; i < 3; ++i)
        CGImageDestinationAddImage(
            dest, frames[size_t(i)],
            D({{kCGImagePropertyGIFDictionary, D({{kCGImagePropertyGIFDelayTime, delays[i]}})}}));
    ASSERT_TRUE(CGImageDestinationFinalize(dest));
    EXPECT_FALSE(CGImageDestinationFinalize(dest));  // only once

    auto s = CGImageSourceCreateWithData(data, {});
    ASSERT_EQ(CGImageSourceGetCount(s), 3u);
    EXPECT_EQ(
        CGImageSourceCopyProperties(s, {})[kCGImagePropertyGIFDictionary][kCGImagePropertyGIFLoopCount].integerValue(),
        3);
    // What each delay should read back as. The unclamped value is what was stored, while a stored
    // 0.0 is reported as 0.1 in the ordinary delay key; 0.1 and 0.5 come back the same in both.
    struct Expect {
        double unclamped, clamped;
    } expect[] = {{0.1, 0.1}, {0.5, 0.5}, {0.0, 0.1}};
    for (size_t i = 0; i < 3; ++i) {
        Value gif = CGImageSourceCopyPropertiesAtIndex(s, i, {})[kCGImagePropertyGIFDictionary];
        EXPECT_DOUBLE_EQ(gif[kCGImagePropertyGIFUnclampedDelayTime].doubleValue(), expect[i].unclamped) << i;
        EXPECT_DOUBLE_EQ(gif[kCGImagePropertyGIFDelayTime].doubleValue(), expect[i].clamped) << i;
    }
    // Frame 1 is transparent on its right half: composed over a cleared canvas.
    auto f0 = CGImageSourceCreateImageAtIndex(s, 0, {});
    auto f1 = CGImageSourceCreateImageAtIndex(s, 1, {});
    auto f2 = CGImageSourceCreateImageAtIndex(s, 2, {});
    ASSERT_TRUE(f0 && f1 && f2);
    EXPECT_EQ(pixel(f0, 4, 2), 0xFF0000FFu);
    EXPECT_EQ(pixel(f1, 1, 2), 0x00FF00FFu);
    EXPECT_EQ(pixel(f2, 5, 4), 0x0000FFFFu);
    // Going back restarts the composition and gives the same picture.
    EXPECT_EQ(pixel(CGImageSourceCreateImageAtIndex(s, 0, {}), 0, 0), 0xFF0000FFu);
}

// Checks composition with three frames whose results differ if a disposal is skipped. Were frame 0
// left in place, pixel 0 of frame 1 would still be red; were frame 1 left in place, pixel 1 of
// frame 2 would still be green.
TEST(ImageIOTest, GifDisposalRulesComposeFrames) {
    // Hand-written GIF: 2x1 canvas, palette {black, red, green, blue}.
    // Frame 0: both pixels red (disposal: restore previous).
    // Frame 1: only pixel 1, green, at offset 1 (disposal: background).
    // Frame 2: only pixel 0, blue.
    auto lzwTwoPixels = [](uint8_t a, uint8_t b) {
        // Minimum code size 2: clear(4), a, b, end(5), 3-bit codes.
        uint32_t bits = 4u | uint32_t(a) << 3 | uint32_t(b) << 6 | 5u << 9;
        // Two reds (a = b = 1) give 4 + 8 + 64 + 2560 = 0x0A4C, packed low byte first as 0x4C
        // 0x0A. Around them stand the minimum code size, the sub-block length 2 and the
        // zero-length block that ends the data. The stream is too short for the LZW table to
        // outgrow 3-bit codes.
        return std::vector<uint8_t>{2, 2, uint8_t(bits), uint8_t(bits >> 8), 0};
    };
    auto lzwOnePixel = [](uint8_t a) {
        // Three codes of 3 bits take 9 bits, so a second byte is still needed: for a = 2 the value
        // is 4 + 16 + 320 = 0x0154.
        uint32_t bits = 4u | uint32_t(a) << 3 | 5u << 6;
        return std::vector<uint8_t>{2, 2, uint8_t(bits), uint8_t(bits >> 8), 0};
    };
    // The canvas size is little-endian, 2 x 1. In the flags byte 0x81 the top bit announces a
    // global palette and the low three bits, 1, give its size as 2^(1+1) = 4 colours, so exactly
    // 12 palette bytes must follow the 13-byte header.
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 2, 0,   1, 0, 0x81, 0,  0,
                              0,   0,   0,   255, 0,   0,   0, 255, 0, 0, 0,    255};
    auto frame = [&](int disposal, uint8_t left, uint8_t width, const std::vector<uint8_t>& lzw) {
        // The disposal method sits in bits 2 to 4 of the flags. Bit 0 stays clear, so no palette
        // index is transparent. The delay of 10 hundredths is 0.1 s.
        std::vector<uint8_t> gce = {0x21, 0xF9, 4, uint8_t(disposal << 2), 10, 0, 0, 0};
        g.insert(g.end(), gce.begin(), gce.end());
        // Image descriptor: left, top, width and height as little-endian 16-bit values, then flags
        // of 0, which mean no local palette and no interlacing. Only the low bytes of left and
        // width vary.
        std::vector<uint8_t> desc = {0x2C, left, 0, 0, 0, width, 0, 1, 0, 0};
        g.insert(g.end(), desc.begin(), desc.end());
        g.insert(g.end(), lzw.begin(), lzw.end());
    };
    frame(3, 0, 2, lzwTwoPixels(1, 1));
    frame(2, 1, 1, lzwOnePixel(2));
    frame(1, 0, 1, lzwOnePixel(3));
    g.push_back(0x3B);
    auto s = sourceOf(g);
    ASSERT_EQ(CGImageSourceGetCount(s), 3u);
    auto f0 = CGImageSourceCreateImageAtIndex(s, 0, {});
    auto f1 = CGImageSourceCreateImageAtIndex(s, 1, {});
    auto f2 = CGImageSourceCreateImageAtIndex(s, 2, {});
    ASSERT_TRUE(f0 && f1 && f2);
    EXPECT_EQ(pixel(f0, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel(f0, 1, 0), 0xFF0000FFu);
    // Frame 0's "previous" disposal restores the empty canvas under frame 1.
    EXPECT_EQ(pixel(f1, 0, 0) & 0xFF, 0u);
    EXPECT_EQ(pixel(f1, 1, 0), 0x00FF00FFu);
    // Frame 1's background disposal clears its pixel before frame 2.
    EXPECT_EQ(pixel(f2, 0, 0), 0x0000FFFFu);
    EXPECT_EQ(pixel(f2, 1, 0) & 0xFF, 0u);
}

// Feeds each format in pieces that ignore its internal boundaries, decoding along the way, and
// then compares the final picture with one decoded from the whole file at once. Decoder state left
// over from an earlier partial decode would show up as a difference.
TEST(ImageIOTest, IncrementalDecodingInOddChunksEndsWithTheWholeImage) {
    auto image = makeImage(40, 30, pattern);
    auto opaque = makeImage(40, 30, opaqueBands);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int tolerance;
    } cases[] = {
        {"png", encode(image, kUTTypePNG), 1},
        {"jpeg", encode(opaque, kUTTypeJPEG, 0.9), 0},
        {"progressive jpeg", progressiveJPEG(opaque), 0},
        {"gif", encode(opaque, kUTTypeGIF), 0},
        {"bmp", encode(image, kUTTypeBMP), 1},
    };
    for (auto& c : cases) {
        auto whole = CGImageSourceCreateImageAtIndex(sourceOf(c.bytes), 0, {});
        ASSERT_TRUE(whole) << c.name;
        for (size_t chunk : {1u, 7u, 333u}) {
            auto s = CGImageSourceCreateIncremental({});
            std::vector<uint8_t> sofar;
            for (size_t pos = 0; pos < c.bytes.size(); pos += chunk) {
                size_t end = std::min(c.bytes.size(), pos + chunk);
                // The source expects the whole data so far and not just the new piece, so the
                // pieces are collected here first.
                sofar.insert(sofar.end(), c.bytes.begin() + long(pos), c.bytes.begin() + long(end));
                bool final = end == c.bytes.size();
                CGImageSourceUpdateBytes(s, sofar, final);
                // With one-byte pieces, decoding after each byte would be slow, so it is done at
                // multiples of 97 bytes and at the end; larger pieces are decoded after each
                // update.
                if (chunk != 1 || sofar.size() % 97 == 0 || final) {
                    ASSERT_LE(CGImageSourceGetCount(s), 1u);
                    CGImageSourceCreateImageAtIndex(s, 0, {});  // whatever arrived; never a crash
                }
            }
            EXPECT_EQ(CGImageSourceGetStatus(s), kCGImageStatusComplete) << c.name;
            auto last = CGImageSourceCreateImageAtIndex(s, 0, {});
            ASSERT_TRUE(last) << c.name << " chunk " << chunk;
            for (size_t y = 0; y < 30; y += 3)
                for (size_t x = 0; x < 40; x += 3)
                    ASSERT_LE(gfxtest::channelDistance(pixel(last, x, y), pixel(whole, x, y)), c.tolerance)
                        << c.name << " chunk " << chunk;
        }
    }
}

TEST(ImageIOTest, PartialPngShowsTheRowsThatArrived) {
    // Noise keeps the compressed rows spread evenly over the file.
    auto noise = [](size_t x, size_t y) { return uint32_t((x * 2654435761u) ^ (y * 40503u)) | 0xFFu; };
    // The first column has a fixed colour that the interlaced file below uses as well, so one
    // check of pixel (0, 0) serves both variants.
    auto image = makeImage(32, 64, [&](size_t x, size_t y) { return x == 0 ? 0x336699FFu : noise(x, y); });
    for (bool interlaced : {false, true}) {
        std::vector<uint8_t> bytes;
        if (!interlaced) {
            bytes = encode(image, kUTTypePNG);
        } else {
            // An interlaced file written with libpng directly.
            png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
            png_infop info = png_create_info_struct(png);
            png_set_write_fn(
                png, &bytes,
                [](png_structp p, png_bytep d, png_size_t n) {
                    // libpng hands back the pointer given at setup, here the output vector, and
                    // the callback appends whatever it is given.
                    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
                    out->insert(out->end(), d, d + n);
                },
                nullptr);
            // Level 0 stores the rows uncompressed. Identical rows would otherwise shrink to
            // almost nothing, and half of the file would no longer mean about half of the image
            // data.
            png_set_compression_level(png, 0);
            png_set_IHDR(png, info, 32, 64, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, 0, 0);
            png_write_info(png, info);
            std::vector<uint8_t> row(32 * 3);
            for (size_t i = 0; i < 32; ++i) row[3 * i] = 0x33, row[3 * i + 1] = 0x66, row[3 * i + 2] = 0x99;
            // Adam7 gives 7 passes. The full set of rows must be handed over in each pass, and
            // libpng picks the pixels that belong to it.
            int passes = png_set_interlace_handling(png);
            for (int p = 0; p < passes; ++p)
                for (int y = 0; y < 64; ++y) png_write_row(png, row.data());
            png_write_end(png, info);
            png_destroy_write_struct(&png, &info);
        }
        auto s = CGImageSourceCreateIncremental({});
        std::vector<uint8_t> half(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
        CGImageSourceUpdateBytes(s, half, false);
        EXPECT_EQ(CGImageSourceGetStatus(s), kCGImageStatusIncomplete);
        // Properties come from the header, which lies well within the first half, so they are
        // available before the picture is complete.
        Value props = CGImageSourceCopyPropertiesAtIndex(s, 0, {});
        EXPECT_EQ(props[kCGImagePropertyPNGDictionary][kCGImagePropertyPNGInterlaceType].integerValue(),
                  interlaced ? 1 : 0);
        auto partial = CGImageSourceCreateImageAtIndex(s, 0, {});
        ASSERT_TRUE(partial) << interlaced;
        // Pixel (0, 0) belongs to the first row, and in an interlaced file to the first pass, so
        // it is among the earliest data in both variants.
        EXPECT_EQ(pixel(partial, 0, 0), 0x336699FFu);
        if (!interlaced) {
            EXPECT_EQ(pixel(partial, 0, 63) & 0xFF, 0u);  // not arrived yet
        }
    }
}

// Builds an icon by hand with one PNG entry and one bitmap entry, because the two payload kinds
// take different paths: the PNG is a whole file, while the bitmap lacks the BMP file header.
TEST(ImageIOTest, IconsHoldPngAndBitmapEntries) {
    auto red = makeImage(4, 4, [](size_t, size_t) { return 0xFF0000FFu; });
    auto png = encode(red, kUTTypePNG);
    // A 2x2 32-bit DIB entry with a doubled height and an AND mask.
    std::vector<uint8_t> dib(40, 0);
    auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
    };
    put32(dib, 0, 40);
    put32(dib, 4, 2);
    // The stored height covers colour rows plus mask rows, so 4 means a picture 2 high. The
    // decoded height must be halved, as the check on b's height below confirms.
    put32(dib, 8, 4);
    dib[12] = 1, dib[14] = 32;
    uint8_t pixels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 128, 0, 255, 0, 128};  // BGRA, bottom row first
    dib.insert(dib.end(), pixels, pixels + 16);
    // The mask has one bit per pixel with rows padded to 4 bytes, so two rows take 8 bytes. All
    // bits are 0, which masks nothing out and leaves the pixels' own alpha in effect.
    dib.insert(dib.end(), 8, 0);  // AND mask rows
    std::vector<uint8_t> ico = {0, 0, 1, 0, 2, 0};
    auto entry = [&](uint8_t w, uint8_t h, size_t size, size_t offset) {
        std::vector<uint8_t> e(16, 0);
        // A 16-byte directory entry: width and height in one byte each, planes at 4, bits per
        // pixel at 6, payload size at 8 and payload offset at 12, counted from the start of the
        // file.
        e[0] = w, e[1] = h, e[4] = 1, e[6] = 32;
        put32(e, 8, uint32_t(size));
        put32(e, 12, uint32_t(offset));
        ico.insert(ico.end(), e.begin(), e.end());
    };
    // Payloads start after the 6-byte header and two 16-byte entries, at 38. They must be appended
    // in the order used for the offsets: the PNG at 38, the bitmap right behind it.
    size_t first = 6 + 32;
    entry(4, 4, png.size(), first);
    entry(2, 2, dib.size(), first + png.size());
    ico.insert(ico.end(), png.begin(), png.end());
    ico.insert(ico.end(), dib.begin(), dib.end());
    auto s = sourceOf(ico);
    ASSERT_EQ(CGImageSourceGetType(s), kUTTypeICO);
    ASSERT_EQ(CGImageSourceGetCount(s), 2u);
    auto a = CGImageSourceCreateImageAtIndex(s, 0, {});
    auto b = CGImageSourceCreateImageAtIndex(s, 1, {});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width(), 4u);
    EXPECT_EQ(pixel(a, 3, 3), 0xFF0000FFu);
    ASSERT_EQ(b->width(), 2u);
    ASSERT_EQ(b->height(), 2u);
    EXPECT_EQ(pixel(b, 0, 1), 0x0000FFFFu);  // bottom row: blue
    EXPECT_EQ(pixel(b, 0, 0), 0x00FF0080u);  // top row: green at half alpha
    EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(s, 1, {})[kCGImagePropertyPixelWidth].integerValue(), 2);
}

TEST(ImageIOTest, OversizedAndCorruptInputGivesNoImage) {
    // A PNG header claiming 100000 x 100000 pixels.
    auto png = encode(makeImage(2, 2, pattern), kUTTypePNG);
    auto big = png;
    // Width and height are the first fields of IHDR. They start at 16, after the 8-byte signature
    // and the chunk's length and type, and are big-endian: 100000 is 0x000186A0.
    big[16] = 0, big[17] = 1, big[18] = 0x86, big[19] = 0xA0;
    big[20] = 0, big[21] = 1, big[22] = 0x86, big[23] = 0xA0;
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(sourceOf(big), 0, {}), nullptr);
    // A BMP header claiming 60000 x 60000.
    auto bmp = encode(makeImage(2, 2, pattern), kUTTypeBMP);
    // BMP fields are little-endian, so 60000 = 0xEA60 is stored as 0x60 0xEA. Width is at 18 and
    // height at 22; their upper two bytes are already 0 in a 2 x 2 file.
    bmp[18] = 0x60, bmp[19] = 0xEA, bmp[22] = 0x60, bmp[23] = 0xEA;
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(sourceOf(bmp), 0, {}), nullptr);
    // Random damage anywhere never crashes.
    std::mt19937 rng(7);
    // The fixed seed makes the damage the same on each run, so a crash can be reproduced.
    auto jpeg = encode(makeImage(16, 16, opaqueBands), kUTTypeJPEG, 0.8);
    auto gif = encode(makeImage(16, 16, opaqueBands), kUTTypeGIF);
    for (const auto* original : {&png, &jpeg, &gif, &bmp}) {
        for (int i = 0; i < 200; ++i) {
            auto damaged = *original;
            // Four random bytes are overwritten and then up to 9 are cut off the end, with at
            // least 8 bytes kept. No result is checked in this loop, since damage may or may not
            // leave a readable picture.
            for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = uint8_t(rng());
            damaged.resize(std::max<size_t>(8, damaged.size() - rng() % 10));
            auto s = sourceOf(damaged);
            for (size_t f = 0; f < CGImageSourceGetCount(s); ++f) {
                CGImageSourceCreateImageAtIndex(s, f, {});
                CGImageSourceCopyPropertiesAtIndex(s, f, {});
            }
        }
    }
}

// Icons are read back as pictures. TIFF can be written but has no decoder, so its check stops at
// the type and at a file larger than its 16 x 16 x 4 = 1024 bytes of pixels.
TEST(ImageIOTest, IconsAndTiffsAreWritten) {
    auto a = makeImage(16, 16, pattern), b = makeImage(32, 8, pattern);
    Value data = Value::data(Bytes{}, true);
    auto d = CGImageDestinationCreateWithData(data, kUTTypeICO, 2, {});
    ASSERT_TRUE(d);
    CGImageDestinationAddImage(d, a, {});
    CGImageDestinationAddImage(d, b, {});
    ASSERT_TRUE(CGImageDestinationFinalize(d));
    auto s = CGImageSourceCreateWithData(data, {});
    ASSERT_EQ(CGImageSourceGetCount(s), 2u);
    auto back = CGImageSourceCreateImageAtIndex(s, 1, {});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 32u);
    EXPECT_LE(gfxtest::channelDistance(pixel(back, 5, 7), pattern(5, 7)), 1);
    EXPECT_TRUE(encode(makeImage(300, 2, pattern), kUTTypeICO).empty());  // icons stop at 256
    auto tiff = encode(a, kUTTypeTIFF);
    ASSERT_GT(tiff.size(), 16u * 16 * 4);
    auto ts = sourceOf(tiff);
    EXPECT_EQ(CGImageSourceGetType(ts), kUTTypeTIFF);
}

TEST(ImageIOTest, DestinationsRefuseWhatTheyCannotWrite) {
    Value data = Value::data(Bytes{}, true);
    EXPECT_EQ(CGImageDestinationCreateWithData(data, kUTTypeJPEG2000, 1, {}), nullptr);
    EXPECT_EQ(CGImageDestinationCreateWithData(data, kUTTypeICNS, 1, {}), nullptr);
    EXPECT_EQ(CGImageDestinationCreateWithData(data, "org.webmproject.webp", 1, {}), nullptr);
    EXPECT_EQ(CGImageDestinationCreateWithData(data, kUTTypePNG, 0, {}), nullptr);
    EXPECT_EQ(CGImageDestinationCreateWithData(Value::data(Bytes{}), kUTTypePNG, 1, {}), nullptr);  // immutable
    // A count above 1 is accepted for a format that holds one picture. Finalising still fails
    // while no image was added.
    auto d = CGImageDestinationCreateWithData(data, kUTTypeJPEG, 3, {});
    ASSERT_TRUE(d);
    EXPECT_FALSE(CGImageDestinationFinalize(d));  // nothing added
    auto d2 = CGImageDestinationCreateWithData(data, kUTTypeJPEG, 3, {});
    // Surplus images do not make the JPEG destination fail; the finished file simply has one
    // frame.
    for (int i = 0; i < 3; ++i) CGImageDestinationAddImage(d2, makeImage(4, 4, opaqueBands), {});
    ASSERT_TRUE(CGImageDestinationFinalize(d2));
    EXPECT_EQ(CGImageSourceGetCount(CGImageSourceCreateWithData(data, {})), 1u);  // a JPEG holds one picture
}

namespace {

// The offset of the first IDAT chunk's length field.
size_t idatAt(const std::vector<uint8_t>& png) {
    // A PNG is an 8-byte signature followed by chunks of length, type, data and CRC. Twelve bytes
    // of each chunk are not data, so a 13-byte IHDR at 8 puts the next chunk at 33. The result 0
    // means not found, which cannot be mistaken for an offset because chunks start at 8.
    for (size_t at = 8; at + 12 <= png.size();) {
        size_t length = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) return at;
        at += 12 + length;
    }
    return 0;
}

size_t idatLength(const std::vector<uint8_t>& png, size_t at) {
    // Reads the big-endian length at any chunk's start, not just an IDAT's; the walks below rely
    // on that.
    return size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
}

// Writes the chunk's CRC again after its data was changed.
void fixCRC(std::vector<uint8_t>& png, size_t at) {
    const size_t length = idatLength(png, at);
    // The CRC covers the chunk's type and data but not its length field, hence the start at 4 and
    // the 4 + length bytes. It is stored big-endian right behind the data.
    uint32_t crc = uint32_t(crc32(0, &png[at + 4], uInt(4 + length)));
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
}

// The file's image data: its IDAT chunks' data, inflated.
std::vector<uint8_t> rawImageData(const std::vector<uint8_t>& png) {
    // One zlib stream may be split over several IDAT chunks at arbitrary points, so their data is
    // joined before inflating.
    std::vector<uint8_t> packed;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = idatLength(png, at);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            packed.insert(packed.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
        at += 12 + length;
    }
    // Room for 1 MiB. A picture whose raw rows exceed that makes uncompress fail and the
    // expectation below report it. uncompress sets size to the real length.
    std::vector<uint8_t> raw(1 << 20);
    uLongf size = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
    raw.resize(size);
    return raw;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw) {
    // compressBound gives the worst-case size, so compress2 cannot run out of room. It then sets
    // size to the bytes really used, and the vector is cut to that.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9);
    packed.resize(size);
    return packed;
}

// Builds a complete chunk with a matching CRC, so the result is 12 bytes longer than data. The
// type must be four characters.
std::vector<uint8_t> chunkOf(const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c(8);
    for (int i = 0; i < 4; ++i) c[i] = uint8_t(data.size() >> (24 - 8 * i));
    std::memcpy(&c[4], type, 4);
    c.insert(c.end(), data.begin(), data.end());
    const uint32_t crc = uint32_t(crc32(0, &c[4], uInt(4 + data.size())));
    for (int i = 0; i < 4; ++i) c.push_back(uint8_t(crc >> (24 - 8 * i)));
    return c;
}

// The file with its image data chunks replaced by `chunks`.
std::vector<uint8_t> withImageData(const std::vector<uint8_t>& png, const std::vector<std::vector<uint8_t>>& chunks) {
    const size_t at = idatAt(png);
    std::vector<uint8_t> out(png.begin(), png.begin() + long(at));
    for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
    // Skips the whole run of consecutive IDAT chunks. The file must contain an IDAT and some chunk
    // of another type after it, such as IEND, or this walk would leave the vector.
    size_t rest = at;
    while (std::memcmp(&png[rest + 4], "IDAT", 4) == 0) rest += 12 + idatLength(png, rest);
    out.insert(out.end(), png.begin() + long(rest), png.end());
    return out;
}

// The file's image data cut to its first `part` (a whole stream, properly ended).
std::vector<uint8_t> withImageDataCut(const std::vector<uint8_t>& png, double part) {
    auto raw = rawImageData(png);
    // Cutting the raw rows and compressing again yields a stream with a valid end and check that
    // is merely too short. For a picture 40 rows high, 0.5 leaves exactly 20 rows, each with its
    // filter byte.
    raw.resize(size_t(double(raw.size()) * part));
    return withImageData(png, {chunkOf("IDAT", deflated(raw))});
}

// The encoder under test is not used here; libpng writes the Adam7 file, with each colour byte
// 0x66. The content does not matter, because the callers look at where the stream ends.
std::vector<uint8_t> interlacedPNG(uint32_t w, uint32_t h) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, 0, 0);
    png_write_info(png, info);
    std::vector<uint8_t> row(w * 3, 0x66);
    int passes = png_set_interlace_handling(png);
    for (int p = 0; p < passes; ++p)
        for (uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

}  // namespace

// Spoils one good PNG in different ways and checks the status, the picture from complete data and
// the picture from an incremental source. Damage that leaves the pixels intact, such as a wrong
// image data CRC or surplus bytes, must still count as complete; missing rows or a broken stream
// must not.
TEST(ImageIOTest, ACorruptPNGIsNeverReportedComplete) {
    auto picture = makeImage(48, 40, opaqueBands);
    const auto good = encode(picture, kUTTypePNG);
    const size_t at = idatAt(good);
    ASSERT_GT(at, 0u);
    const size_t length = idatLength(good, at);
    ASSERT_GT(length, 16u);
    struct Case {
        // spoil edits a copy of the good file in place. rowsBeforeTheDamage says whether an
        // incremental source must still offer a picture; where it is false, no demand is made on
        // the partial result.
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        CGImageSourceStatus status;
        bool rowsBeforeTheDamage = true;
    };
    // Offsets count from at, the IDAT's length field: at + 8 is its first data byte and at + 8 +
    // length its first CRC byte. In the two header cases, 8 + 8 skips the signature and IHDR's
    // length and type, so + 7 is the low byte of the height, changing 40 to 20, and + 13 is the
    // first CRC byte.
    const Case cases[] = {
        {"good", [](std::vector<uint8_t>&) {}, kCGImageStatusComplete},
        // The stream's own check (its last four bytes) fails; the chunk's CRC is right.
        {"bad zlib check",
         [&](std::vector<uint8_t>& b) {
             // This byte belongs to the zlib check only while the encoder puts the whole stream
             // into one IDAT chunk, because at and length describe the first one. The chunk's CRC
             // is renewed so that it does not fail as well.
             b[at + 8 + length - 1] ^= 0x55;
             fixCRC(b, at);
         },
         kCGImageStatusInvalidData},
        // The compressed data itself is damaged; the chunk's CRC is right.
        {"damaged image data",
         [&](std::vector<uint8_t>& b) {
             // Six bytes are altered from one third of the way in, well past the stream's two-byte
             // header, so inflating starts normally and goes wrong later.
             for (size_t i = 8 + length / 3; i < 8 + length / 3 + 6; ++i) b[at + i] ^= 0xA5;
             fixCRC(b, at);
         },
         kCGImageStatusInvalidData, false},
        {"cut inside the image data", [&](std::vector<uint8_t>& b) { b.resize(at + 8 + length / 2); },
         kCGImageStatusIncomplete},
        // Only the chunk's CRC is wrong: the pixels are the good file's.
        {"bad CRC", [&](std::vector<uint8_t>& b) { b[at + 8 + length] ^= 0xFF; }, kCGImageStatusComplete},
        // A whole, properly ended stream of half the rows: the rest is missing.
        {"stream of half the rows", [&](std::vector<uint8_t>& b) { b = withImageDataCut(b, 0.5); },
         kCGImageStatusIncomplete},
        {"stream of half the rows, bad CRC",
         [&](std::vector<uint8_t>& b) {
             b = withImageDataCut(b, 0.5);
             // The new IDAT has its own length, which must be read again. The offset at still
             // holds, since the chunks before the image data were copied unchanged.
             b[at + 8 + idatLength(b, at)] ^= 0xFF;
         },
         kCGImageStatusIncomplete},
        // Bytes after the stream's end, in its chunk or in one more: the picture is whole.
        {"bytes after the stream",
         [&](std::vector<uint8_t>& b) {
             std::vector<uint8_t> data(b.begin() + long(at + 8), b.begin() + long(at + 8 + length));
             data.insert(data.end(), {0, 0, 0, 0});
             b = withImageData(b, {chunkOf("IDAT", data)});
         },
         kCGImageStatusComplete},
        {"a chunk after the stream",
         [&](std::vector<uint8_t>& b) {
             std::vector<uint8_t> data(b.begin() + long(at + 8), b.begin() + long(at + 8 + length));
             b = withImageData(b, {chunkOf("IDAT", data), chunkOf("IDAT", {1, 2, 3})});
         },
         kCGImageStatusComplete},
        {"bytes after the file's end", [&](std::vector<uint8_t>& b) { b.insert(b.end(), 9, 0x5A); },
         kCGImageStatusComplete},
        // The header's CRC is its only check: a header that does not match it says nothing.
        {"header changed, its CRC not", [&](std::vector<uint8_t>& b) { b[8 + 8 + 7] = 20; }, kCGImageStatusInvalidData,
         false},
        {"bad CRC in the header", [&](std::vector<uint8_t>& b) { b[8 + 8 + 13] ^= 0xFF; }, kCGImageStatusInvalidData,
         false},
    };
    auto goodImage = CGImageSourceCreateImageAtIndex(sourceOf(good), 0, {});
    ASSERT_TRUE(goodImage);
    for (const auto& c : cases) {
        auto bytes = good;
        c.spoil(bytes);
        auto whole = sourceOf(bytes);
        EXPECT_EQ(CGImageSourceGetStatus(whole), c.status) << c.what;
        auto image = CGImageSourceCreateImageAtIndex(whole, 0, {});
        if (c.status != kCGImageStatusComplete) {
            // No picture from a broken file...
            EXPECT_EQ(image, nullptr) << c.what;
            EXPECT_EQ(UIImage::imageWithData(Value::data(bytes)), nullptr) << c.what;
            // ...except for a caller that shows partial pictures: the rows it has.
            auto growing = CGImageSourceCreateIncremental({});
            // The same bytes go through an incremental source with the final flag set. That
            // changes whether the rows are offered, not the status, which must equal that of the
            // source made at once.
            CGImageSourceUpdateBytes(growing, bytes, true);
            EXPECT_EQ(CGImageSourceGetStatus(growing), c.status) << c.what;
            auto partial = CGImageSourceCreateImageAtIndex(growing, 0, {});
            if (!c.rowsBeforeTheDamage) continue;
            ASSERT_TRUE(partial) << c.what;
            EXPECT_EQ(pixel(partial, 0, 0), pixel(goodImage, 0, 0)) << c.what;
            continue;
        }
        EXPECT_TRUE(image) << c.what;
        if (!image) continue;
        // Exact equality is required here, unlike in the round trips: both pictures come from the
        // same decoder and the same pixel data.
        for (size_t y = 0; y < 40; ++y)
            for (size_t x = 0; x < 48; ++x) ASSERT_EQ(pixel(image, x, y), pixel(goodImage, x, y)) << c.what;
    }
}

TEST(ImageIOTest, AnInterlacedPNGWhoseStreamEndsEarlyIsIncomplete) {
    // Small sizes leave some Adam7 passes empty, so the last pass holding data differs: pass 1 for
    // 1 x 1, pass 6 for 9 x 1 and pass 7 for 1 x 9. Waiting for pass 7 alone would misjudge the
    // first two.
    for (auto [w, h] : {std::pair{24u, 24u}, std::pair{1u, 1u}, std::pair{9u, 1u}, std::pair{1u, 9u}}) {
        const auto whole = interlacedPNG(w, h);
        EXPECT_EQ(CGImageSourceGetStatus(sourceOf(whole)), kCGImageStatusComplete) << w << "x" << h;
        // Cut short of the last pass's last row, whatever the size.
        const auto raw = rawImageData(whole);
        // One missing raw byte is enough. For 1 x 1 in RGB the raw data is a filter byte and 3
        // colour bytes, of which 3 bytes remain.
        auto cut = withImageData(whole, {chunkOf("IDAT", deflated({raw.begin(), raw.end() - 1}))});
        EXPECT_EQ(CGImageSourceGetStatus(sourceOf(cut)), kCGImageStatusIncomplete) << w << "x" << h;
        EXPECT_EQ(CGImageSourceCreateImageAtIndex(sourceOf(cut), 0, {}), nullptr) << w << "x" << h;
    }
}

TEST(ImageIOTest, WritesFilesThroughFileURLs) {
    std::string path = ::testing::TempDir() + "/imageio-out.png";
    const gfxtest::RemovedAtEnd removed{path};
    auto d = CGImageDestinationCreateWithURL(Value("file://" + path), kUTTypePNG, 1, {});
    ASSERT_TRUE(d);
    CGImageDestinationAddImage(d, makeImage(3, 3, pattern), {});
    ASSERT_TRUE(CGImageDestinationFinalize(d));
    // The file is opened with plain stdio, so the check sees what finalising left on disk and does
    // not go through a source.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    unsigned char sig[8];
    ASSERT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(sig, "\x89PNG", 4), 0);
}

TEST(ImageIOTest, DataProviderDecodersTakeOnlyTheirOwnType) {
    auto picture = makeImage(5, 3, [](size_t x, size_t) { return x < 2 ? 0x00FF00FFu : 0x000000FFu; });
    auto png = CGImageEncode(picture, "public.png");
    auto jpeg = CGImageEncode(picture, "public.jpeg", 0.9);
    auto pngProvider = CGDataProviderCreateWithCFData(png);
    auto jpegProvider = CGDataProviderCreateWithCFData(jpeg);

    auto fromPNG = CGImageCreateWithPNGDataProvider(pngProvider, nullptr, true, kCGRenderingIntentDefault);
    ASSERT_TRUE(fromPNG);
    EXPECT_EQ(CGImageGetWidth(fromPNG), 5u);
    EXPECT_TRUE(CGImageGetShouldInterpolate(fromPNG));
    EXPECT_EQ(gfxtest::pixel(fromPNG, 0, 0), 0x00FF00FFu);
    auto fromJPEG = CGImageCreateWithJPEGDataProvider(jpegProvider, nullptr, false, kCGRenderingIntentDefault);
    ASSERT_TRUE(fromJPEG);
    EXPECT_EQ(CGImageGetHeight(fromJPEG), 3u);

    // Each function is given the other format's bytes. Both inputs are valid pictures, so the
    // refusal must come from the type and not from damage.
    EXPECT_FALSE(CGImageCreateWithPNGDataProvider(jpegProvider, nullptr, true, kCGRenderingIntentDefault));
    EXPECT_FALSE(CGImageCreateWithJPEGDataProvider(pngProvider, nullptr, true, kCGRenderingIntentDefault));
    // Half of a PNG is refused altogether, unlike in an incremental source, because these
    // functions accept whole pictures only.
    png.resize(png.size() / 2);
    EXPECT_FALSE(CGImageCreateWithPNGDataProvider(CGDataProviderCreateWithCFData(png), nullptr, true,
                                                  kCGRenderingIntentDefault));
    EXPECT_FALSE(CGImageCreateWithPNGDataProvider(nullptr, nullptr, true, kCGRenderingIntentDefault));
}

namespace {

// --- tiny files asking for large pictures ---------------------------------------

void put16le(std::vector<uint8_t>& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
// Overwrites bytes in place, so the buffer must already reach past at + 3. Its big-endian
// counterpart appends instead, which suits PNG chunks built from front to back.
void put32le(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16le(b, at, v & 0xFFFF), put16le(b, at + 2, v >> 16);
}
void put32be(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// A BITMAPINFOHEADER (40 bytes) at `at`.
void putDib(std::vector<uint8_t>& b, size_t at, int32_t w, int32_t h, uint16_t bpp) {
    // Writes just the first 16 of the 40 header bytes. The rest, compression among them, keep what
    // the buffer holds, so callers zero that area first; a compression field of 0 means plain
    // rows.
    put32le(b, at, 40);
    put32le(b, at + 4, uint32_t(w));
    put32le(b, at + 8, uint32_t(h));
    put16le(b, at + 12, 1);
    put16le(b, at + 14, bpp);
}

// A 32-bit BMP file of `total` bytes whose header claims w x h.
std::vector<uint8_t> bmpFile(int32_t w, int32_t h, size_t total, uint32_t sizeField) {
    // total must be at least 54, the 14-byte file header plus the 40-byte info header. Both are
    // cleared before their fields are set, and the remaining bytes stay 0x7F as pixels. The size
    // field is a separate argument so that it can disagree with the real length.
    std::vector<uint8_t> b(total, 0x7F);  // pixels
    std::fill(b.begin(), b.begin() + 54, 0);
    b[0] = 'B', b[1] = 'M';
    put32le(b, 2, sizeField);
    put32le(b, 6, 0);
    put32le(b, 10, 54);
    putDib(b, 14, w, h, 32);
    return b;
}

std::vector<uint8_t> pngChunk(const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c;
    put32be(c, uint32_t(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, data.data(), uInt(data.size()));
    put32be(c, uint32_t(crc));
    return c;
}

// An 8-bit grey PNG claiming w x h whose image data holds `rows` zero rows.
std::vector<uint8_t> greyPNG(uint32_t w, uint32_t h, uint32_t rows) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32be(ihdr, w), put32be(ihdr, h);
    // These five bytes are the bit depth 8, then colour type grey, compression, filter and
    // interlace, all 0. With width and height they make IHDR's 13 bytes.
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    // Each row is one filter byte plus w grey bytes. rows may be smaller than h, which gives a
    // file whose header promises more than its data delivers.
    std::vector<uint8_t> raw(size_t(rows) * (1 + w), 0);
    uLongf packed = compressBound(uLong(raw.size()));
    std::vector<uint8_t> idat(packed);
    compress2(idat.data(), &packed, raw.data(), uLong(raw.size()), 9);
    idat.resize(packed);
    for (const auto& c : {pngChunk("IHDR", ihdr), pngChunk("IDAT", idat), pngChunk("IEND", {})})
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

// The picture each tiny file asks for is far beyond what its bytes can hold
// (or beyond the cap); none of them is decoded, nothing large is allocated.
TEST(ImageIOTest, TinyFilesAskingForLargePicturesGiveNoImage) {
    // The probe's case: 115 bytes claiming 12 x 590,048 pixels.
    auto probe = bmpFile(12, 590048, 115, 115);
    // Its size field claims enough, but the bytes given (final) do not.
    auto lying = bmpFile(300, 300, 200, 300 * 300 * 4 + 54);
    // An icon whose bitmap entry claims 256 x 30,000 in 60 bytes of payload.
    std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    // Header 6, one directory entry 16, payload 60: 82 bytes in all. The padding also zeroes the
    // bitmap header's unused fields.
    ico.resize(6 + 16 + 60, 0);
    // The directory entry starts at 6, so its size field is at 14 and its offset field at 18. The
    // payload begins right behind the entry, at 22.
    put32le(ico, 14, 60);
    put32le(ico, 18, 22);
    // The stored height is doubled for the mask, so 60000 claims 30000 rows. At 256 x 4 bytes each
    // that is 30,720,000 bytes, against the 20 left after the bitmap header.
    putDib(ico, 22, 256, 60000, 32);
    // A PNG claiming 4000 x 4000 with image data for ten rows: 16 M raw bytes
    // cannot come out of a few dozen compressed ones.
    auto png = greyPNG(4000, 4000, 10);
    // Keeps the case meaningful: below 200 bytes, even an expansion of 1032 to 1 yields at most
    // about 206,000 bytes, far from the 4000 x 4001 = 16,004,000 that the rows need.
    ASSERT_LT(png.size(), 200u);
    // A GIF whose screen is 9000 x 9000 (over the cap) around a 1 x 1 frame.
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9',  'a', 0x28, 0x23, 0x28, 0x23, 0,   0, 0, ',',  0, 0, 0,  0,
                                1,   0,   1,   0,   0x80, 0,   0,    0,    255,  255,  255, 2, 2, 0x44, 1, 0, ';'};
    // A JPEG whose frame header is changed to claim 9000 x 9000 (over the cap).
    auto jpeg = encode(makeImage(16, 16, opaqueBands), kUTTypeJPEG, 0.5);
    // Looks for the baseline frame header. After the marker come a two-byte length and one
    // precision byte, so height is at + 5 and width at + 7, both big-endian; 0x2328 is 9000. If
    // the encoder wrote another frame type, nothing would be changed and the JPEG case below would
    // fail.
    for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0x23, jpeg[i + 6] = 0x28, jpeg[i + 7] = 0x23, jpeg[i + 8] = 0x28;
            break;
        }
    }
    struct Case {
        // bytes is a reference to a vector local to the test, so the large list of cases copies no
        // file data.
        const char* what;
        const std::vector<uint8_t>& bytes;
    };
    for (const Case& c : {Case{"bmp", probe}, Case{"bmp short of its size field", lying}, Case{"ico", ico},
                          Case{"png", png}, Case{"gif", gif}, Case{"jpeg", jpeg}}) {
        auto s = sourceOf(c.bytes);
        EXPECT_EQ(CGImageSourceCreateImageAtIndex(s, 0, {}), nullptr) << c.what;
    }

    // The first bytes of a stream whose size field claims 4 GB and whose
    // header claims 4000 x 4000 (64 MB of pixels), and the same for a PNG.
    auto stream = bmpFile(4000, 4000, 90, 0xFFFFFFF0u);
    auto pngStream = greyPNG(4000, 4000, 4000);
    // Sixty bytes include the header and the start of the image data. At one byte per 256 pixels,
    // 4000 x 4000 would need 62,500 bytes in hand, so neither this nor the 90-byte BMP may be
    // offered yet.
    pngStream.resize(60);
    for (const auto* bytes : {&stream, &pngStream}) {
        auto partial = CGImageSourceCreateIncremental({});
        CGImageSourceUpdateBytes(partial, *bytes, false);
        EXPECT_EQ(CGImageSourceCreateImageAtIndex(partial, 0, {}), nullptr);
    }
}

// What the checks must not refuse: a BMP whose last row lacks its padding,
// a partial BMP within its declared size, and a highly compressible PNG.
TEST(ImageIOTest, FilesThatCanHoldTheirPicturesStillDecode) {
    auto bmp = encode(makeImage(3, 5, opaqueBands), kUTTypeBMP);
    auto unpadded = bmp;
    put16le(unpadded, 28, 24);  // 24 bits: rows of 9 bytes padded to 12
    // Four padded rows of 12 bytes and a last row of 9 give 54 + 57 = 111 bytes, 3 short of full
    // padding. The size field is then set to the same 111, so the file does not claim bytes it
    // lacks.
    unpadded.resize(54 + 12 * 4 + 9);
    put32le(unpadded, 2, uint32_t(unpadded.size()));
    auto image = CGImageSourceCreateImageAtIndex(sourceOf(unpadded), 0, {});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->height(), 5u);

    // Half of a 300 x 300 stream is well past one byte per 256 pixels.
    auto large = encode(makeImage(300, 300, opaqueBands), kUTTypeBMP);
    auto partial = CGImageSourceCreateIncremental({});
    // Half of the file is about 180,000 bytes, while 90,000 pixels ask for only about 352. The
    // final flag stays false, since a final BMP this short would be refused.
    std::vector<uint8_t> half(large.begin(), large.begin() + large.size() / 2);
    CGImageSourceUpdateBytes(partial, half, false);
    EXPECT_TRUE(CGImageSourceCreateImageAtIndex(partial, 0, {}));

    auto zeros = greyPNG(2000, 2000, 2000);
    // The raw rows take 2000 x 2001 = 4,002,000 bytes, which at 1032 to 1 need at least about
    // 3,900 compressed bytes. A file under 20,000 bytes therefore comes near the limit without
    // crossing it and must still decode.
    ASSERT_LT(zeros.size(), 20000u);
    auto big = CGImageSourceCreateImageAtIndex(sourceOf(zeros), 0, {});
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width(), 2000u);
}

}  // namespace
