// The shared bitmap functions: type detection, one-image encoding, decoded
// copies, pixel buffers and orientation.
#include <gtest/gtest.h>

#include <cstring>

#include "imagekit/codec/CodecTestSupport.h"
#include "imagekit/codec/ZQImageDecoder.h"
#include "platform/graphics/UIGraphics.h"

using namespace codectest;

namespace {

// Pads with 0x20 to 16 bytes by default, because ZQImageDetectType answers unknown for anything
// shorter. A head longer than total is kept whole. Use this helper for heads with zero bytes: a
// literal given to text() would end at the first one.
Value bytes(std::initializer_list<int> head, size_t total = 16) {
    Bytes b;
    for (int v : head) b.push_back(uint8_t(v));
    b.resize(std::max(total, b.size()), 0x20);
    return Value::data(std::move(b));
}

// As bytes(), for readable heads. A hex escape in a literal swallows any hex digits after it, so
// the letter that follows one must not be A to F.
Value text(const std::string& head, size_t total = 16) {
    Bytes b(head.begin(), head.end());
    b.resize(std::max(total, b.size()), 0x20);
    return Value::data(std::move(b));
}

// A picture of distinct colours (straight RGBA), so a moved pixel shows.
CGImageRef picture(size_t w, size_t h, uint8_t alpha = 255) {
    Bytes px;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            // Red tells the column, green the row and blue their sum; pixel (2, 1) is 140, 100,
            // 110. Values wrap at 256, so in the 16 by 16 picture column 5 gets 290 - 256 = 34,
            // which is enough for the encoding tests.
            px.push_back(uint8_t(40 + x * 50));
            px.push_back(uint8_t(30 + y * 70));
            px.push_back(uint8_t(20 + (x + y) * 30));
            px.push_back(alpha);
        }
    return CGImageCreate(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(),
                         kCGImageAlphaLast | kCGBitmapByteOrderDefault, CGDataProviderCreateWithCFData(std::move(px)),
                         nullptr, false, kCGRenderingIntentDefault);
}

}  // namespace

// The PNG pair pins the length limit: the same eight signature bytes are unknown in 15 bytes of
// data and PNG in 16. The RIFF pair shows that the container tag alone is not enough for WebP.
TEST(ZQImageDetectType, FirstBytesDecide) {
    const int png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    struct Case {
        const char* name;
        Value data;
        ZQImageType type;
    } cases[] = {
        {"15 bytes of PNG", bytes({png[0], png[1], png[2], png[3], png[4], png[5], png[6], png[7]}, 15),
         ZQImageTypeUnknown},
        {"16 bytes of PNG", bytes({png[0], png[1], png[2], png[3], png[4], png[5], png[6], png[7]}, 16),
         ZQImageTypePNG},
        {"GIF", text("GIF89a"), ZQImageTypeGIF},
        {"icns", text("icns"), ZQImageTypeICNS},
        {"WebP", text("RIFF\x10\x20\x20\x20WEBPVP8 "), ZQImageTypeWebP},
        {"RIFF without WEBP", text("RIFF\x10\x20\x20\x20WAVEfmt "), ZQImageTypeUnknown},
        {"icon", bytes({0, 0, 1, 0}), ZQImageTypeICO},
        {"cursor", bytes({0, 0, 2, 0}), ZQImageTypeICO},
        {"TIFF little", bytes({0x49, 0x49, 0x2A, 0}), ZQImageTypeTIFF},
        {"TIFF big", bytes({0x4D, 0x4D, 0, 0x2A}), ZQImageTypeTIFF},
        {"BM whatever follows", text("BMxxxxxxxxxxxxxxxxxx"), ZQImageTypeBMP},
        {"BA", text("BA"), ZQImageTypeBMP},
        {"CP", text("CP"), ZQImageTypeBMP},
        {"JPEG 2000 codestream", bytes({0xFF, 0x4F, 0xFF, 0x51}), ZQImageTypeJPEG2000},
        {"JPEG", bytes({0xFF, 0xD8, 0xFF, 0xE0}), ZQImageTypeJPEG},
        {"JP2 box", bytes({0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A}), ZQImageTypeJPEG2000},
        {"nothing", Value(), ZQImageTypeUnknown},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZQImageDetectType(c.data), c.type);
    }
    EXPECT_EQ(ZQImageTypeToUTType(ZQImageTypeJPEG), "public.jpeg");
    EXPECT_EQ(ZQImageTypeToUTType(ZQImageTypeICNS), "public.icns");
    // WebP is recognised by its bytes but has no type identifier here, so ZQImageEncodeWithType
    // has nothing to name the destination with.
    EXPECT_EQ(ZQImageTypeToUTType(ZQImageTypeWebP), "");
    EXPECT_FALSE(ZQImageWebPAvailable());
}

TEST(ZQImageEncodeWithType, QualityIsClampedAndWebPRefused) {
    CGImageRef image = picture(16, 16);
    EXPECT_TRUE(ZQImageEncodeWithType(image, ZQImageTypeWebP, 1).isNil());
    EXPECT_TRUE(ZQImageEncodeWithType(image, ZQImageTypeUnknown, 1).isNil());
    EXPECT_TRUE(ZQImageEncodeWithType(nullptr, ZQImageTypePNG, 1).isNil());
    // Quality is not visible from outside, so the clamp is checked by comparing whole files: 1.5
    // must give the bytes of 1, and -1 those of 0.
    EXPECT_EQ(ZQImageEncodeWithType(image, ZQImageTypeJPEG, 1.5).bytes(),
              ZQImageEncodeWithType(image, ZQImageTypeJPEG, 1).bytes());
    EXPECT_EQ(ZQImageEncodeWithType(image, ZQImageTypeJPEG, -1).bytes(),
              ZQImageEncodeWithType(image, ZQImageTypeJPEG, 0).bytes());
    // Guards the two comparisons above: if quality had no effect on the output, they would pass
    // without any clamping.
    EXPECT_NE(ZQImageEncodeWithType(image, ZQImageTypeJPEG, 0).bytes(),
              ZQImageEncodeWithType(image, ZQImageTypeJPEG, 1).bytes());
    Value png = ZQImageEncodeWithType(image, ZQImageTypePNG, 1);
    EXPECT_EQ(ZQImageDetectType(png), ZQImageTypePNG);
}

TEST(ZQImageCopyDecoded, LayoutsForDisplay) {
    // Both pictures declare an alpha channel and differ only in its value, which shows that the
    // layout follows the format and not the pixels.
    CGImageRef opaque = picture(4, 3, 255);
    CGImageRef translucent = picture(4, 3, 128);
    // The platform's JPEG decoder gives an opaque layout.
    CGImageRef fromJPEG = CGImageSourceCreateImageAtIndex(
        CGImageSourceCreateWithData(ZQImageEncodeWithType(opaque, ZQImageTypeJPEG, 1), Value()), 0, Value());
    struct Case {
        const char* name;
        CGImageRef image;
        CGBitmapInfo expected;
    } cases[] = {
        {"straight alpha", translucent, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host},
        {"alpha channel, all opaque", opaque, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host},
        {"no alpha", fromJPEG, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Host},
    };
    // Each image is copied in both modes. The display copy may change layout but must keep the
    // picture; the plain copy must keep layout and bytes.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGImageRef decoded = ZQImageCopyDecoded(c.image, true);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->bitmapInfo(), c.expected);
        // Premultiplying to 8 bits rounds, so the translucent picture cannot be expected to match
        // exactly.
        EXPECT_LE(maxDifference(pixelsOf(decoded), pixelsOf(c.image)), kAlphaRounding);
        CGImageRef copy = ZQImageCopyDecoded(c.image, false);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->bitmapInfo(), c.image->bitmapInfo());
        // Compares raw provider bytes, so any conversion in the plain mode would show, even one
        // that looks the same.
        EXPECT_EQ(CGDataProviderCopyData(copy->dataProvider()), CGDataProviderCopyData(c.image->dataProvider()));
    }
    EXPECT_FALSE(ZQImageCopyDecoded(nullptr, true));
}

TEST(ZQImageDecodeToBuffer, EveryWantedLayoutAgainstHandComputedBytes) {
    // One pixel: red 200, green 100, blue 50, alpha 128 (straight).
    CGImageRef pixel = CGImageCreate(
        1, 1, 8, 32, 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast | kCGBitmapByteOrderDefault,
        CGDataProviderCreateWithCFData(Bytes{200, 100, 50, 128}), nullptr, false, kCGRenderingIntentDefault);
    // Premultiplied: 200 * 128 / 255 = 100.4, 100 -> 50.2, 50 -> 25.1.
    struct Case {
        const char* name;
        CGBitmapInfo info;
        // The bytes in address order, not as a word. That is why a little-endian layout reads
        // backwards: alpha first is the word A, R, G, B and lies in memory as B, G, R, A.
        std::array<int, 4> memory;
    } cases[] = {
        {"straight last, default", kCGImageAlphaLast | kCGBitmapByteOrderDefault, {200, 100, 50, 128}},
        {"straight first, default", kCGImageAlphaFirst | kCGBitmapByteOrderDefault, {128, 200, 100, 50}},
        {"straight last, 32 big", kCGImageAlphaLast | kCGBitmapByteOrder32Big, {200, 100, 50, 128}},
        {"straight last, 32 little (alpha in the first byte)",
         kCGImageAlphaLast | kCGBitmapByteOrder32Little,
         {128, 50, 100, 200}},
        {"straight first, 32 little (alpha in the last byte)",
         kCGImageAlphaFirst | kCGBitmapByteOrder32Little,
         {50, 100, 200, 128}},
        {"premultiplied first, 32 little",
         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
         {25, 50, 100, 128}},
        {"premultiplied last, default", kCGImageAlphaPremultipliedLast | kCGBitmapByteOrderDefault, {100, 50, 25, 128}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        vImage_Buffer buffer{};
        ASSERT_TRUE(ZQImageDecodeToBuffer(pixel, &buffer, c.info));
        EXPECT_EQ(buffer.width, 1u);
        EXPECT_EQ(buffer.height, 1u);
        const uint8_t* p = static_cast<const uint8_t*>(buffer.data);
        // Straight layouts go through premultiplied form and back, which costs up to one step: red
        // 200 is drawn as 100, and 100 * 255 / 128 gives about 199.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], c.memory[size_t(k)], 1) << "byte " << k;
        // The buffer belongs to the caller after a successful call, so each case must free it.
        std::free(buffer.data);
    }
    // A refused call leaves the buffer as it was, so there is nothing to free for these four.
    vImage_Buffer refused{};
    EXPECT_FALSE(ZQImageDecodeToBuffer(pixel, &refused, kCGImageAlphaNone));
    EXPECT_FALSE(ZQImageDecodeToBuffer(pixel, &refused, kCGImageAlphaOnly));
    EXPECT_FALSE(ZQImageDecodeToBuffer(pixel, &refused, kCGImageAlphaLast | kCGBitmapByteOrder16Little));
    EXPECT_FALSE(ZQImageDecodeToBuffer(nullptr, &refused, kCGImageAlphaLast));
}

TEST(ZQImageCopyWithOrientation, UprightAsThePlatformDrawsIt) {
    // The sides differ on purpose: in a square picture a missing exchange of width and height
    // would go unnoticed.
    CGImageRef stored = picture(3, 2);
    const CGBitmapInfo native = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host;
    // Compares the references and not the pixels: the very same image must come back, even though
    // its layout is not the native one that was asked for.
    EXPECT_EQ(ZQImageCopyWithOrientation(stored, UIImageOrientationUp, native), stored);
    EXPECT_EQ(ZQImageCopyWithOrientation(stored, UIImageOrientation(9), native), stored);
    for (int o = 1; o <= 7; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        auto orientation = UIImageOrientation(o);
        CGImageRef ours = ZQImageCopyWithOrientation(stored, orientation, native);
        ASSERT_TRUE(ours);
        // The quarter turns, plain (2, 3) and mirrored (6, 7), exchange the sides: 3 by 2 becomes
        // 2 by 3.
        bool swaps = o == 2 || o == 3 || o == 6 || o == 7;
        EXPECT_EQ(ours->width(), swaps ? 2u : 3u);
        // The platform's own drawing of the image upright is the oracle.
        auto image = UIImage::imageWithCGImage(stored, 1, orientation);
        // Scale 1 makes a point a pixel, so the drawn image has the size of ours. The image's size
        // is already the upright one, with the sides exchanged where the orientation asks for it.
        UIGraphicsBeginImageContextWithOptions(image->size(), false, 1);
        image->drawInRect(CGRectMake(0, 0, image->size().width, image->size().height));
        auto drawn = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        EXPECT_LE(maxDifference(pixelsOf(ours), pixelsOf(drawn->CGImage())), 1);
    }
    // 0.2 rounds to a width of 0, which is refused.
    EXPECT_FALSE(ZQImageCopyWithAffineTransform(stored, CGAffineTransformIdentity, CGSizeMake(0.2, 3), native));
}
