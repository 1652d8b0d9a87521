/*
 * Checks the pixel routines against slow reference loops or hand-worked values, and the
 * conversions by a round trip through an image. Inputs come from seeded random buffers with padded
 * rows, so a failure repeats and a routine that ignores rowBytes shows up. Buffer ties a byte
 * vector to the descriptor pointing into it, and a copied Buffer must have that pointer reset
 * before use.
 */
#include "platform/graphics/vImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/graphics/GraphicsTestSupport.h"

namespace {

// Owns the bytes that b.data points into. Moving keeps the pointer good, since the vector's
// storage moves along, but a copy's b.data still points at the original's bytes until it is
// reassigned.
struct Buffer {
    std::vector<uint8_t> bytes;
    vImage_Buffer b;
    Buffer(size_t w, size_t h, size_t rowBytes) : bytes(rowBytes * h) { b = {bytes.data(), h, w, rowBytes}; }
    uint8_t& at(size_t x, size_t y, int c) { return bytes[y * b.rowBytes + x * 4 + size_t(c)]; }
};

// The 12 spare bytes per row are filled with noise as well, so reading padding as pixels would
// disturb the results.
Buffer randomBuffer(size_t w, size_t h, unsigned seed) {
    Buffer out(w, h, w * 4 + 12);  // padded rows
    std::mt19937 rng(seed);
    for (auto& v : out.bytes) v = uint8_t(rng());
    return out;
}

// The slow, obvious box mean with clamped edges.
uint8_t referenceBox(Buffer& src, long x, long y, int c, long kw, long kh) {
    long sum = 0;
    // Negation binds first and division truncates towards zero, so for kh = 3 this runs from -1 to
    // 1, matching the routine's radius.
    for (long dy = -kh / 2; dy <= kh / 2; ++dy)
        for (long dx = -kw / 2; dx <= kw / 2; ++dx) {
            long sx = std::clamp<long>(x + dx, 0, long(src.b.width) - 1);
            long sy = std::clamp<long>(y + dy, 0, long(src.b.height) - 1);
            sum += src.at(size_t(sx), size_t(sy), c);
        }
    long area = kw * kh;
    // Must round exactly as the routine does, half the area added before dividing, because results
    // are compared for equality.
    return uint8_t((sum + area / 2) / area);
}

}  // namespace

TEST(vImageTest, BoxConvolveMatchesTheDirectMeanWithEdgeExtend) {
    // The sizes cover a kernel wider than the picture (11x9 on 5x4), a single pixel whose
    // neighbours are all clamped, and a 1x1 kernel that should return its input.
    struct Case {
        size_t w, h;
        uint32_t kw, kh;
    } cases[] = {{17, 11, 3, 3}, {9, 13, 7, 5}, {5, 4, 11, 9}, {1, 1, 3, 3}, {30, 3, 1, 1}};
    for (auto& c : cases) {
        Buffer src = randomBuffer(c.w, c.h, unsigned(c.w * 31 + c.kw));
        Buffer dst(c.w, c.h, c.w * 4);
        // The edge style has to be given even for a size query, as it is checked first. For the
        // 17x11 case the answer is 11 * 17 * 4 channels * 4 bytes = 2992.
        vImage_Error temp = vImageBoxConvolve_ARGB8888(&src.b, &dst.b, nullptr, 0, 0, c.kh, c.kw, nullptr,
                                                       kvImageGetTempBufferSize | kvImageEdgeExtend);
        ASSERT_GT(temp, 0);
        std::vector<uint8_t> tempBuffer(static_cast<size_t>(temp));
        ASSERT_EQ(
            vImageBoxConvolve_ARGB8888(&src.b, &dst.b, tempBuffer.data(), 0, 0, c.kh, c.kw, nullptr, kvImageEdgeExtend),
            kvImageNoError);
        for (size_t y = 0; y < c.h; ++y)
            for (size_t x = 0; x < c.w; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(dst.at(x, y, ch), referenceBox(src, long(x), long(y), ch, c.kw, c.kh))
                        << c.w << "x" << c.h << " k" << c.kw << "x" << c.kh << " at " << x << "," << y;
    }
}

// Each call breaks one rule: an even kernel height, no edge style, and a destination one pixel
// wider than the source.
TEST(vImageTest, BoxConvolveRefusesBadArguments) {
    Buffer src = randomBuffer(4, 4, 1), dst(4, 4, 16);
    EXPECT_EQ(vImageBoxConvolve_ARGB8888(&src.b, &dst.b, nullptr, 0, 0, 4, 3, nullptr, kvImageEdgeExtend),
              kvImageInvalidKernelSize);
    EXPECT_EQ(vImageBoxConvolve_ARGB8888(&src.b, &dst.b, nullptr, 0, 0, 3, 3, nullptr, kvImageNoFlags),
              kvImageInvalidEdgeStyle);
    Buffer big(5, 4, 20);
    EXPECT_EQ(vImageBoxConvolve_ARGB8888(&src.b, &big.b, nullptr, 0, 0, 3, 3, nullptr, kvImageEdgeExtend),
              kvImageRoiLargerThanInputBuffer);
}

TEST(vImageTest, MatrixMultiplyMatchesTheReference) {
    // The saturation matrix of the blur, at saturation 1.8, times 256.
    double s = 1.8;
    // Row i belongs to input channel i and column j to output j, as the routine indexes it. The
    // last row and column pass the fourth channel through unchanged.
    double m[16] = {0.0722 + 0.9278 * s,
                    0.0722 - 0.0722 * s,
                    0.0722 - 0.0722 * s,
                    0,
                    0.7152 - 0.7152 * s,
                    0.7152 + 0.2848 * s,
                    0.7152 - 0.7152 * s,
                    0,
                    0.2126 - 0.2126 * s,
                    0.2126 - 0.2126 * s,
                    0.2126 + 0.7873 * s,
                    0,
                    0,
                    0,
                    0,
                    1};
    int16_t matrix[16];
    // At this scale 1.0 becomes 256. The first entry, 1.74224, becomes 446 and the second,
    // -0.05776, becomes -15, both well inside int16_t.
    for (int i = 0; i < 16; ++i) matrix[i] = int16_t(std::lround(float(m[i] * 256)));
    Buffer src = randomBuffer(13, 7, 3), dst(13, 7, 13 * 4);
    ASSERT_EQ(vImageMatrixMultiply_ARGB8888(&src.b, &dst.b, matrix, 256, nullptr, nullptr, 0), kvImageNoError);
    for (size_t y = 0; y < 7; ++y)
        for (size_t x = 0; x < 13; ++x)
            for (int j = 0; j < 4; ++j) {
                long sum = 0;
                for (int i = 0; i < 4; ++i) sum += long(src.at(x, y, i)) * matrix[i * 4 + j];
                // Negative weights can push a sum below zero, so rounding is mirrored there.
                // Channel 1 at 255 with the rest 0 gives output 0 a sum of 255 * -146 = -37230,
                // which rounds to -145 and clamps to 0.
                long q = sum >= 0 ? (sum + 128) / 256 : -((-sum + 128) / 256);
                ASSERT_EQ(dst.at(x, y, j), uint8_t(std::clamp<long>(q, 0, 255))) << x << "," << y << " c" << j;
            }
    // In place gives the same.
    Buffer again = src;
    // The copied descriptor still points at src's bytes; without this line the call would
    // overwrite src and leave again untouched.
    again.b.data = again.bytes.data();
    ASSERT_EQ(vImageMatrixMultiply_ARGB8888(&again.b, &again.b, matrix, 256, nullptr, nullptr, 0), kvImageNoError);
    for (size_t y = 0; y < 7; ++y)
        for (size_t x = 0; x < 13; ++x) ASSERT_EQ(again.at(x, y, 1), dst.at(x, y, 1));
    EXPECT_EQ(vImageMatrixMultiply_ARGB8888(&src.b, &dst.b, matrix, 0, nullptr, nullptr, 0), kvImageInvalidParameter);
}

TEST(vImageTest, ReflectionsInPlace) {
    // Width 1 must come back unchanged, 4 has no middle column and 5 has one; the height of 3
    // gives the vertical flip a middle row.
    for (size_t w : {1u, 4u, 5u}) {
        Buffer src = randomBuffer(w, 3, unsigned(w)), h = src, v = src;
        // Both copies get their own pointers, which leaves src intact as the expected picture.
        h.b.data = h.bytes.data();
        v.b.data = v.bytes.data();
        ASSERT_EQ(vImageHorizontalReflect_ARGB8888(&h.b, &h.b, kvImageBackgroundColorFill), kvImageNoError);
        ASSERT_EQ(vImageVerticalReflect_ARGB8888(&v.b, &v.b, kvImageBackgroundColorFill), kvImageNoError);
        for (size_t y = 0; y < 3; ++y)
            for (size_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    ASSERT_EQ(h.at(x, y, c), src.at(w - 1 - x, y, c));
                    ASSERT_EQ(v.at(x, y, c), src.at(x, 2 - y, c));
                }
    }
}

TEST(vImageTest, AffineWarpTurnsAndFills) {
    // 3 wide, 2 tall; a quarter turn about the origin then a shift back into
    // view: (x, y) -> (h - y, x) with the origin at the bottom-left.
    Buffer src = randomBuffer(3, 2, 9);
    Buffer dst(2, 3, 8);
    // With these numbers x' = 2 - y and y' = x. Source pixel x = 2 in the top row has its centre
    // at (2.5, 1.5), lands at (0.5, 2.5), and so belongs in column 0, row 0 of the destination.
    vImage_AffineTransform t{0, 1, -1, 0, 2, 0};
    Pixel_8888 back = {1, 2, 3, 4};
    ASSERT_EQ(vImageAffineWarp_ARGB8888(&src.b, &dst.b, nullptr, &t, back, kvImageBackgroundColorFill), kvImageNoError);
    // Follow each source pixel centre through the transform to its destination pixel.
    for (size_t r = 0; r < 2; ++r)
        for (size_t x = 0; x < 3; ++x) {
            double cx = x + 0.5, cy = 2 - (r + 0.5);      // source centre, bottom-left origin
            double dx = -cy + 2, dy = cx;                 // transformed
            // Subtracting from the destination height of 3 turns the bottom-left y back into a row
            // counted from the top.
            size_t dc = size_t(dx), dr = size_t(3 - dy);  // destination column and row
            for (int c = 0; c < 4; ++c) ASSERT_EQ(dst.at(dc, dr, c), src.at(x, r, c)) << x << "," << r;
        }
    // A shift out of view leaves only the background.
    vImage_AffineTransform away{1, 0, 0, 1, 100, 0};
    ASSERT_EQ(vImageAffineWarp_ARGB8888(&src.b, &dst.b, nullptr, &away, back, kvImageBackgroundColorFill),
              kvImageNoError);
    EXPECT_EQ(dst.at(0, 0, 0), 1);
    EXPECT_EQ(dst.at(1, 2, 3), 4);
}

TEST(vImageTest, UnpremultiplyBothChannelOrders) {
    Buffer rgba(2, 1, 8), argb(2, 1, 8);
    // At alpha 128, 64 becomes (64 * 255 + 64) / 128 = 128. The second pixel has alpha 0 and must
    // lose its leftover colour.
    uint8_t a[] = {64, 32, 16, 128, 10, 20, 30, 0};
    std::copy(a, a + 8, rgba.bytes.begin());
    // The same colours with alpha first, followed by an opaque pixel, which division by 255 must
    // leave alone.
    uint8_t b[] = {128, 64, 32, 16, 255, 10, 20, 30};
    std::copy(b, b + 8, argb.bytes.begin());
    ASSERT_EQ(vImageUnpremultiplyData_RGBA8888(&rgba.b, &rgba.b, 0), kvImageNoError);
    ASSERT_EQ(vImageUnpremultiplyData_ARGB8888(&argb.b, &argb.b, 0), kvImageNoError);
    std::vector<uint8_t> r1(rgba.bytes.begin(), rgba.bytes.end()), r2(argb.bytes.begin(), argb.bytes.end());
    EXPECT_EQ(r1, (std::vector<uint8_t>{128, 64, 32, 128, 0, 0, 0, 0}));
    EXPECT_EQ(r2, (std::vector<uint8_t>{128, 128, 64, 32, 255, 10, 20, 30}));
}

TEST(vImageTest, BuffersAndImagesConvertBothWays) {
    // Colours vary with x and y, so swapped axes or channels would show: pixel (3, 2) holds 120,
    // 160, 0x20 and 255 from the top byte down.
    auto image = gfxtest::makeImage(
        5, 3, [](size_t x, size_t y) { return uint32_t(x * 40) << 24 | uint32_t(y * 80) << 16 | 0x20FFu; });
    vImage_CGImageFormat format;
    format.bitmapInfo = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
    vImage_Buffer buf;
    ASSERT_EQ(vImageBuffer_InitWithCGImage(&buf, &format, nullptr, image, kvImagePrintDiagnosticsToConsole),
              kvImageNoError);
    EXPECT_EQ(buf.width, 5u);
    EXPECT_EQ(buf.rowBytes % 64, 0u);
    // Stepping by rowBytes matters here, since 5 pixels fill only 20 bytes of a 64-byte row.
    auto* p = static_cast<uint8_t*>(buf.data) + buf.rowBytes * 2 + 4 * 3;  // x 3, y 2: BGRA in memory
    EXPECT_EQ(p[0], 0x20);
    EXPECT_EQ(p[1], 160);
    EXPECT_EQ(p[2], 120);
    EXPECT_EQ(p[3], 255);
    // Starts at a value that is not success, so the later check proves the call wrote it.
    vImage_Error err = 1;
    bool released = false;
    struct Ctx {
        bool* flag;
    } ctx{&released};
    // The image takes over buf.data, so this callback is what frees it; ctx and released must
    // still exist when it runs.
    auto back = vImageCreateCGImageFromBuffer(
        &buf, &format,
        [](void* user, void* data) {
            *static_cast<Ctx*>(user)->flag = true;
            free(data);
        },
        &ctx, kvImageNoAllocate, &err);
    ASSERT_TRUE(back);
    EXPECT_EQ(err, kvImageNoError);
    EXPECT_EQ(gfxtest::pixel(back, 3, 2), gfxtest::pixel(image, 3, 2));
    // Dropping the last reference to the image is what should trigger the callback.
    back.reset();
    EXPECT_TRUE(released);
    vImage_CGImageFormat bad;
    bad.bitsPerPixel = 24;
    // buf.data has been freed by now, but the format is refused before the descriptor is touched.
    EXPECT_EQ(vImageBuffer_InitWithCGImage(&buf, &bad, nullptr, image, 0), kvImageInvalidImageFormat);
}
