/*
 * Paints small bitmaps through the drawing API and compares single pixels or raw bytes with values
 * worked out by hand. A typical test creates a context, sets its state, draws, takes an image of
 * the result and reads it with pixel(), which gives straight RGBA with alpha in the lowest byte;
 * bytesAt looks at memory directly where the layout itself matters. Contexts from
 * CGBitmapContextCreate have y going up, so y 0 is the last memory row, while image contexts have
 * y going down and count in points, which the scale turns into pixels. Tests that push onto the
 * current-context stack pop it again, because the stack outlives a single test.
 */
#include "platform/graphics/CGContext.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/graphics/GraphicsTestSupport.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

using gfxtest::pixel;

namespace {

// Memory bytes of pixel (x, row) of a context.
std::vector<uint8_t> bytesAt(const CGContextRef& c, size_t x, size_t row) {
    // Row 0 is the first row in memory, the top of the picture. The offset uses the context's own
    // row length, which may include padding. Neither x nor row is checked against the bitmap's
    // size.
    auto* p = static_cast<uint8_t*>(CGBitmapContextGetData(c)) + row * c->bytesPerRow() + x * c->bitsPerPixel() / 8;
    return std::vector<uint8_t>(p, p + c->bitsPerPixel() / 8);
}

}  // namespace

// Fills a whole bitmap with one colour in several pixel layouts and checks the order and the alpha
// scaling of the stored bytes, then checks that unsupported layouts are refused.
TEST(CGContextTest, BitmapLayoutsAndByteOrdersStoreTheRightBytes) {
    // Colour r=0x11/255-ish values chosen exact: (1, 0.2, 0.6) with alpha 1 and 0.6.
    struct Case {
        const char* name;
        CGBitmapInfo info;
        // Premultiplied layouts scale the colour by this before storing it, straight ones do not.
        // At 0.6 the alpha byte is 153, and green 0.2 is stored as 0.2 * 0.6 * 255 = 30.6, so 31,
        // when premultiplied, but as 51 when straight.
        double alpha;
        // The four bytes in memory order. A 32-bit little-endian order reverses them: alpha first
        // gives A R G B by default and B G R A when little.
        std::vector<uint8_t> expect;
    } cases[] = {
        {"premul first, default", kCGImageAlphaPremultipliedFirst, 1, {255, 255, 51, 153}},
        {"premul first, 32 big", kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big, 1, {255, 255, 51, 153}},
        {"premul first, 32 little",
         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
         1,
         {153, 51, 255, 255}},
        {"premul last, default", kCGImageAlphaPremultipliedLast, 1, {255, 51, 153, 255}},
        {"premul last, 32 little", kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, 1, {255, 153, 51, 255}},
        {"skip first, 32 little", kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, 1, {153, 51, 255, 255}},
        {"skip last, default", kCGImageAlphaNoneSkipLast, 1, {255, 51, 153, 255}},
        {"premul first half alpha", kCGImageAlphaPremultipliedFirst, 0.6, {153, 153, 31, 92}},
        {"straight first half alpha", kCGImageAlphaFirst, 0.6, {153, 255, 51, 153}},
        {"straight last half alpha", kCGImageAlphaLast, 0.6, {255, 51, 153, 153}},
    };
    for (auto& c : cases) {
        // A null data pointer makes the context allocate its own memory, and a row length of 0
        // lets it choose one.
        auto ctx = CGBitmapContextCreate(nullptr, 3, 2, 8, 0, CGColorSpaceCreateDeviceRGB(), c.info);
        ASSERT_TRUE(ctx) << c.name;
        CGContextSetRGBFillColor(ctx, 1, 0.2, 0.6, c.alpha);
        CGContextFillRect(ctx, CGRectMake(0, 0, 3, 2));
        // Pixel (1, 1) is neither first in its row nor in the first row, so a wrong pixel size or
        // row length would show up too.
        auto got = bytesAt(ctx, 1, 1);
        // One step of tolerance absorbs rounding of products such as 0.6 * 0.6 * 255 = 91.8.
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expect[i], 1) << c.name << " byte " << i;
    }
    // Sixteen bits per component is refused for this integer format; creation reports failure with
    // an empty reference.
    EXPECT_FALSE(
        CGBitmapContextCreate(nullptr, 3, 2, 16, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedFirst));
    // RGB without an alpha or skipped byte is refused, although the same alpha setting is accepted
    // for the grey context in the next test.
    EXPECT_FALSE(CGBitmapContextCreate(nullptr, 3, 2, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone));
    // Three pixels of 4 bytes need at least 12 bytes a row, so a row length of 4 cannot hold them.
    EXPECT_FALSE(
        CGBitmapContextCreate(nullptr, 3, 2, 8, 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedFirst));
}

TEST(CGContextTest, GreyContextsStoreLuminance) {
    // Grey without alpha takes one byte per pixel, so bytesAt returns a single value here: 0.6 *
    // 255 = 153.
    auto ctx = CGBitmapContextCreate(nullptr, 2, 2, 8, 0, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
    ASSERT_TRUE(ctx);
    CGContextSetGrayFillColor(ctx, 0.6, 1);
    CGContextFillRect(ctx, CGRectMake(0, 0, 2, 2));
    EXPECT_NEAR(bytesAt(ctx, 0, 0)[0], 153, 1);
}

// Draws the same unit square at the origin in both kinds of context and looks for it at opposite
// ends of memory.
TEST(CGContextTest, BitmapOriginIsBottomLeftAndImageContextsAreTopLeft) {
    auto ctx = CGBitmapContextCreate(nullptr, 4, 4, 8, 0, CGColorSpaceCreateDeviceRGB(), kPixelNativeInfo);
    CGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
    CGContextFillRect(ctx, CGRectMake(0, 0, 1, 1));
    auto image = CGBitmapContextCreateImage(ctx);
    EXPECT_EQ(pixel(image, 0, 3), 0xFF0000FFu);  // memory row 3 is the bottom
    // The low byte is alpha, so this checks that the top-left pixel was left clear.
    EXPECT_EQ(pixel(image, 0, 0) & 0xFF, 0u);
    CGAffineTransform ctm = CGContextGetCTM(ctx);
    // The upward y axis is not part of the matrix a caller sees: a fresh bitmap context reports
    // identity even though y 0 lands in the last row.
    EXPECT_TRUE(CGAffineTransformIsIdentity(ctm));

    // Two by two points at scale 2 make a bitmap of 4 by 4 pixels. Passing false for opaque leaves
    // undrawn pixels clear, which the last check relies on.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(2, 2), false, 2);
    auto c = UIGraphicsGetCurrentContext();
    ASSERT_TRUE(c);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
    // The image has to be taken before the context is ended, since this call reads whichever
    // context is current.
    auto ui = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    ASSERT_TRUE(ui);
    // Size is reported in points, while the pixel checks below index the 4 by 4 bitmap.
    EXPECT_EQ(ui->scale(), 2);
    EXPECT_EQ(ui->size(), CGSizeMake(2, 2));
    EXPECT_EQ(pixel(ui->CGImage(), 1, 1), 0x0000FFFFu);  // top-left point = 2x2 pixels
    EXPECT_EQ(pixel(ui->CGImage(), 2, 2) & 0xFF, 0u);
}

TEST(CGContextTest, WritesADrawnPictureAsAPNGFileAtItsScale) {
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/drawn@2x.png";
    // Declared before the write, so that leaving early through a failed ASSERT still runs its
    // destructor.
    const gfxtest::RemovedAtEnd removed{path};
    ASSERT_TRUE(UIGraphicsWritePNGFile(path, CGSizeMake(3, 2), 2, [](const CGContextRef& c) {
        CGContextSetRGBFillColor(c, 0, 0, 1, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 1, 1));  // one point: 2x2 pixels
    }));
    auto back = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(back);
    // The picture holds 6 by 4 pixels. Its size comes back as 3 by 2 points only if loading takes
    // the scale of 2 into account.
    EXPECT_EQ(back->size(), CGSizeMake(3, 2));
    EXPECT_EQ(pixel(back->CGImage(), 1, 1), 0x0000FFFFu);
    EXPECT_EQ(pixel(back->CGImage(), 2, 2) & 0xFF, 0u);
    // Nothing to draw, or nowhere to write: no success.
    EXPECT_FALSE(UIGraphicsWritePNGFile(dir + "/empty.png", CGSizeMake(0, 0), 1, [](const CGContextRef&) {}));
    // The parent folders do not exist, and the writer is expected to report failure instead of
    // creating them.
    EXPECT_FALSE(
        UIGraphicsWritePNGFile(dir + "/no/such/folder/x.png", CGSizeMake(1, 1), 1, [](const CGContextRef&) {}));
}

// Paints half-transparent red over opaque blue in different blend modes and checks both the
// painted column and the one beside it.
TEST(CGContextTest, BlendModesOnKnownPixels) {
    struct Case {
        CGBlendMode mode;
        // Normal mixes to half red and half blue with full alpha. Copy replaces the blue, so red
        // stays at 0xFF and alpha becomes 0x80. Destination-in keeps the blue and multiplies its
        // alpha by the source's one half. Clear leaves nothing.
        uint32_t expect;  // straight RGBA
    } cases[] = {
        {kCGBlendModeNormal, 0x8000807Fu + 0x00000080u},  // red over blue at half alpha, opaque result
        {kCGBlendModeCopy, 0xFF000080u},
        {kCGBlendModeDestinationIn, 0x0000FF80u},
        {kCGBlendModeClear, 0x00000000u},
    };
    for (auto& c : cases) {
        auto ctx = CGBitmapContextCreate(nullptr, 2, 2, 8, 0, CGColorSpaceCreateDeviceRGB(), kPixelNativeInfo);
        // The blue base goes down before the blend mode is set, so it is painted in the default
        // mode for each case.
        CGContextSetRGBFillColor(ctx, 0, 0, 1, 1);
        CGContextFillRect(ctx, CGRectMake(0, 0, 2, 2));
        CGContextSetBlendMode(ctx, c.mode);
        CGContextSetRGBFillColor(ctx, 1, 0, 0, 0.5);
        CGContextFillRect(ctx, CGRectMake(0, 0, 1, 2));  // left column only
        auto image = CGBitmapContextCreateImage(ctx);
        // An alpha of 0.5 is 127.5 in eight bits and must round one way or the other, hence the
        // small tolerance.
        EXPECT_LE(gfxtest::channelDistance(pixel(image, 0, 0), c.expect), 2)
            << c.mode << " got " << std::hex << pixel(image, 0, 0);
        // Copy, destination-in and clear would wipe this column too if they were composited over
        // the whole canvas instead of just the filled shape.
        EXPECT_EQ(pixel(image, 1, 0), 0x0000FFFFu) << "outside the shape stays " << c.mode;
    }
}

TEST(CGContextTest, FillRulesStrokesAndClips) {
    auto ctx = CGBitmapContextCreate(nullptr, 30, 30, 8, 0, CGColorSpaceCreateDeviceRGB(), kPixelNativeInfo);
    // Without antialiasing a pixel is either fully painted or untouched, which lets the checks
    // below compare exactly.
    CGContextSetShouldAntialias(ctx, false);
    // Two nested squares: even-odd leaves the inner one empty.
    auto path = CGPathCreateMutable();
    CGPathAddRect(path, nullptr, CGRectMake(0, 0, 30, 30));
    // Both squares run in the same direction, so a point in the inner one has a winding number of
    // 2: even, hence empty for the even-odd rule, but not zero, hence filled for the other.
    CGPathAddRect(path, nullptr, CGRectMake(10, 10, 10, 10));
    CGContextAddPath(ctx, path);
    CGContextSetRGBFillColor(ctx, 0, 1, 0, 1);
    CGContextEOFillPath(ctx);
    auto image = CGBitmapContextCreateImage(ctx);
    EXPECT_EQ(pixel(image, 2, 2), 0x00FF00FFu);
    EXPECT_EQ(pixel(image, 15, 15) & 0xFF, 0u);
    // Non-zero fills both.
    CGContextAddPath(ctx, path);
    // Filling consumed the context's current path, which is why the same path object had to be
    // added again before this call.
    CGContextFillPath(ctx);
    EXPECT_EQ(pixel(CGBitmapContextCreateImage(ctx), 15, 15), 0x00FF00FFu);
    // A clip keeps drawing inside it until the state is restored.
    CGContextSaveGState(ctx);
    // Clipping can only narrow the drawable area, so the saved state is the way back to the full
    // canvas. The restore also brings back the green fill colour.
    CGContextClipToRect(ctx, CGRectMake(0, 0, 5, 30));
    CGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
    CGContextFillRect(ctx, CGRectMake(0, 0, 30, 30));
    CGContextRestoreGState(ctx);
    // An image is a snapshot of the bitmap, so a new one is taken after each drawing step.
    image = CGBitmapContextCreateImage(ctx);
    EXPECT_EQ(pixel(image, 2, 15), 0xFF0000FFu);
    EXPECT_EQ(pixel(image, 8, 15), 0x00FF00FFu);
    // A 4-point stroke along x = 20 covers x 18..21.
    CGContextSetRGBStrokeColor(ctx, 0, 0, 1, 1);
    // The width is centred on the path, 2 to either side: from 18 to 22, which fills pixel columns
    // 18 to 21.
    CGContextSetLineWidth(ctx, 4);
    CGContextMoveToPoint(ctx, 20, 0);
    CGContextAddLineToPoint(ctx, 20, 30);
    CGContextStrokePath(ctx);
    image = CGBitmapContextCreateImage(ctx);
    EXPECT_EQ(pixel(image, 18, 5), 0x0000FFFFu);
    EXPECT_EQ(pixel(image, 21, 5), 0x0000FFFFu);
    EXPECT_EQ(pixel(image, 23, 5), 0x00FF00FFu);
}

// Rounds a single corner and checks the result both as painted pixels and as path geometry.
TEST(CGContextTest, RoundedRectanglesRoundOnlyTheirCorners) {
    auto ctx = CGBitmapContextCreate(nullptr, 40, 40, 8, 0, CGColorSpaceCreateDeviceRGB(), kPixelNativeInfo);
    auto rounded = CGPathCreateWithRoundedRectCorners(CGRectMake(0, 0, 40, 40), UIRectCornerTopLeft, {15, 15});
    CGContextAddPath(ctx, rounded);
    CGContextSetRGBFillColor(ctx, 1, 1, 1, 1);
    CGContextFillPath(ctx);
    auto image = CGBitmapContextCreateImage(ctx);
    // Path y 0 is the bottom row of this bitmap context: the rounded corner
    // (minimum x and y) is at the bottom-left of the memory picture.
    EXPECT_EQ(pixel(image, 0, 39) & 0xFF, 0u);
    // The corners that were not asked for stay square, so their outermost pixels are fully
    // covered.
    EXPECT_EQ(pixel(image, 39, 39) & 0xFF, 255u);
    EXPECT_EQ(pixel(image, 0, 0) & 0xFF, 255u);
    EXPECT_TRUE(CGPathContainsPoint(rounded, nullptr, {20, 20}, false));
    // The corner's arc has its centre at (15, 15). From there (1, 1) is about 19.8 away, more than
    // the radius of 15, so it lies outside the shape.
    EXPECT_FALSE(CGPathContainsPoint(rounded, nullptr, {1, 1}, false));
    CGRect box = CGPathGetBoundingBox(rounded);
    // Cutting a corner does not shrink the bounds, because the straight parts still reach all four
    // sides.
    EXPECT_EQ(box, CGRectMake(0, 0, 40, 40));
}

TEST(CGContextTest, ImagesDrawUprightAndMasksClip) {
    // 2x2 image: top row red, bottom row blue.
    auto image = gfxtest::makeImage(2, 2, [](size_t, size_t y) { return y == 0 ? 0xFF0000FFu : 0x0000FFFFu; });
    auto ctx = CGBitmapContextCreate(nullptr, 4, 4, 8, 0, CGColorSpaceCreateDeviceRGB(), kPixelNativeInfo);
    // Each source pixel is enlarged to a 2 by 2 block. Interpolation would blend red and blue
    // along the seam.
    CGContextSetInterpolationQuality(ctx, kCGInterpolationNone);
    // The y axis goes up here, yet the image's top row must land in memory row 0 and not be turned
    // upside down.
    CGContextDrawImage(ctx, CGRectMake(0, 0, 4, 4), image);
    auto out = CGBitmapContextCreateImage(ctx);
    EXPECT_EQ(pixel(out, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel(out, 3, 3), 0x0000FFFFu);

    // Mask: left half white (shows), right half black (hides).
    auto mask = CGImageCreate(2, 1, 8, 8, 2, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone,
                              CGDataProviderCreateWithCFData({255, 0}), nullptr, false, kCGRenderingIntentDefault);
    ASSERT_TRUE(mask);
    auto m = CGBitmapContextCreate(nullptr, 4, 4, 8, 0, CGColorSpaceCreateDeviceRGB(), kPixelNativeInfo);
    CGContextSetInterpolationQuality(m, kCGInterpolationNone);
    // The mask becomes part of the clip, so the state is saved to be able to drop it again.
    CGContextSaveGState(m);
    // The 2 by 1 mask is stretched over the rectangle: columns 0 and 1 let paint through, columns
    // 2 and 3 block it.
    CGContextClipToMask(m, CGRectMake(0, 0, 4, 4), mask);
    CGContextSetRGBFillColor(m, 0, 1, 0, 1);
    CGContextFillRect(m, CGRectMake(0, 0, 4, 4));
    CGContextRestoreGState(m);
    CGContextSetRGBFillColor(m, 1, 0, 0, 1);
    // With y going up, (3, 3) is the last column of memory row 0. That column was hidden by the
    // mask a moment ago, so red there shows that the restore removed it.
    CGContextFillRect(m, CGRectMake(3, 3, 1, 1));  // after restore: unmasked
    out = CGBitmapContextCreateImage(m);
    EXPECT_EQ(pixel(out, 0, 2), 0x00FF00FFu);
    EXPECT_EQ(pixel(out, 3, 2) & 0xFF, 0u);
    EXPECT_EQ(pixel(out, 3, 0), 0xFF0000FFu);
}

TEST(CGContextTest, GradientsRunBetweenTheirEnds) {
    auto ctx = CGBitmapContextCreate(nullptr, 100, 1, 8, 0, CGColorSpaceCreateDeviceRGB(), kPixelNativeInfo);
    // Two RGBA colours in a row, opaque red and opaque blue. Null locations below spread them
    // evenly, which for two colours means 0 and 1.
    CGFloat comps[] = {1, 0, 0, 1, 0, 0, 1, 1};
    auto g = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), comps, nullptr, 2);
    CGContextDrawLinearGradient(ctx, g, {0, 0}, {100, 0},
                                kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    auto out = CGBitmapContextCreateImage(ctx);
    // Pixels are sampled at their centres, so column 0 sits at 0.005 along the gradient and is not
    // quite pure red; the tolerance covers that.
    EXPECT_LE(gfxtest::channelDistance(pixel(out, 0, 0), 0xFF0000FFu), 3);
    EXPECT_LE(gfxtest::channelDistance(pixel(out, 99, 0), 0x0000FFFFu), 3);
    // The centre of column 50 is at 0.505, giving red of about 126 and blue of about 129.
    EXPECT_LE(gfxtest::channelDistance(pixel(out, 50, 0), 0x7F0080FFu), 4);
}

TEST(CGContextTest, EditsToTheBitmapBetweenDrawingCallsAreKept) {
    // A non-native layout: drawing goes through a working copy that must
    // reload the caller's bytes before each call.
    std::vector<uint8_t> memory(4 * 4 * 4, 0);
    // The caller owns this memory, which must outlive the context; being declared first, the
    // vector is destroyed last. A row is 4 pixels of 4 bytes, 16 in all.
    auto ctx = CGBitmapContextCreate(memory.data(), 4, 4, 8, 16, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaPremultipliedFirst);
    ASSERT_TRUE(ctx);
    CGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
    CGContextFillRect(ctx, CGRectMake(0, 0, 1, 1));  // bottom-left: memory row 3
    // Reading the vector straight after the fill shows that results are written back by the
    // drawing call itself, without taking an image first.
    EXPECT_EQ(memory[3 * 16 + 0], 255);              // A
    EXPECT_EQ(memory[3 * 16 + 1], 255);              // R
    // Bytes run A R G B, so setting bytes 0 and 3 gives alpha and blue.
    memory[0] = 255, memory[3] = 255;                // top-left becomes opaque blue by hand
    CGContextSetRGBFillColor(ctx, 0, 1, 0, 1);
    CGContextFillRect(ctx, CGRectMake(3, 3, 1, 1));  // top-right
    auto image = CGBitmapContextCreateImage(ctx);
    // A stale working copy would have overwritten the hand-written blue when the second fill was
    // stored back.
    EXPECT_EQ(pixel(image, 0, 0), 0x0000FFFFu);
    EXPECT_EQ(pixel(image, 3, 0), 0x00FF00FFu);
    EXPECT_EQ(pixel(image, 0, 3), 0xFF0000FFu);
}

TEST(CGContextTest, SurfacesWriteReadablePngFiles) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(10, 10), true, 1);
    auto c = UIGraphicsGetCurrentContext();
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 10, 10));
    CGContextSetRGBFillColor(c, 0, 0.5, 1, 1);
    // The circle has its centre at (5, 5) and a radius of 3, so the corner pixel checked below
    // stays white.
    CGContextFillEllipseInRect(c, CGRectMake(2, 2, 6, 6));
    std::string path = ::testing::TempDir() + "/surface.png";
    const gfxtest::RemovedAtEnd removed{path};
    ASSERT_TRUE(c->writePNG(path));
    UIGraphicsEndImageContext();
    auto image = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(image);
    auto cg = image->CGImage();
    EXPECT_EQ(pixel(cg, 0, 0), 0xFFFFFFFFu);
    // Green 0.5 is 127.5 in eight bits, so either neighbouring value is accepted.
    EXPECT_LE(gfxtest::channelDistance(pixel(cg, 5, 5), 0x0080FFFFu), 1);
    // The local reference keeps the context alive after it left the stack, so it can still be
    // asked to write; the missing folder makes that fail.
    EXPECT_FALSE(c->writePNG("/nonexistent-folder/x.png"));
}

TEST(CGContextTest, ViewsDrawIntoASurfaceAtAScale) {
    // The UI layer's flow: a surface at scale 2, each "view" translated to its
    // frame, UI-layer drawing through the pushed context.
    auto surface = CGContext::createImageContext(CGSizeMake(20, 10), true, 2);
    ASSERT_TRUE(surface);
    // UIRectFill takes no context argument and paints into the current one, so the surface must be
    // pushed first.
    UIGraphicsPushContext(surface);
    CGContextSetRGBFillColor(surface, 1, 1, 1, 1);
    CGContextFillRect(surface, CGRectMake(0, 0, 20, 10));
    struct View {
        CGRect frame;
        CGFloat rgb[3];
    } views[] = {{CGRectMake(0, 0, 10, 5), {1, 0, 0}}, {CGRectMake(10, 5, 10, 5), {0, 0, 1}}};
    for (const auto& v : views) {
        // Saving and restoring around each view keeps translations from adding up: every frame is
        // measured from the surface's origin.
        CGContextSaveGState(surface);
        CGContextTranslateCTM(surface, v.frame.origin.x, v.frame.origin.y);
        CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), v.rgb[0], v.rgb[1], v.rgb[2], 1);
        // A view fills its bounds from (0, 0); the translation alone puts it at its frame.
        UIRectFill(CGRectMake(0, 0, v.frame.size.width, v.frame.size.height));
        CGContextRestoreGState(surface);
    }
    // Balances the push above. The surface itself lives on through the local reference and is
    // written afterwards.
    UIGraphicsPopContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    std::string path = ::testing::TempDir() + "/views.png";
    const gfxtest::RemovedAtEnd removed{path};
    ASSERT_TRUE(surface->writePNG(path));
    auto shot = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(shot);
    auto cg = shot->CGImage();
    // Twenty points at scale 2 are 40 pixels. This is an ASSERT because column 39 is read below.
    ASSERT_EQ(cg->width(), 40u);
    EXPECT_EQ(pixel(cg, 19, 9), 0xFF0000FFu);   // inside the first view (pixels)
    EXPECT_EQ(pixel(cg, 20, 10), 0x0000FFFFu);  // the second view starts at (10, 5) points
    // The top right corner belongs to neither view and keeps the white background.
    EXPECT_EQ(pixel(cg, 39, 0), 0xFFFFFFFFu);
}

// Checks the direction and units of shadow offsets in both kinds of context, and that blur spreads
// past the shadow's edge.
TEST(CGContextTest, ShadowsFollowTheBaseSpaceAndBlur) {
    // Image context: offsets go down and right, in points.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(20, 20), false, 2);
    auto c = UIGraphicsGetCurrentContext();
    CGContextSaveGState(c);
    CGContextSetShadowWithColor(c, CGSizeMake(5, 5), 0, CGColorCreateGenericRGB(0, 0, 0, 1));
    CGContextScaleCTM(c, 2, 2);  // the transform does not scale the offset
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    // Three units scaled by 2 are 6 points, or pixels 0 to 11. The offset of 5 points is 10
    // pixels, so the shadow covers 10 to 21. Had the matrix scaled the offset too, it would start
    // at 20, and pixel 14 would be clear.
    CGContextFillRect(c, CGRectMake(0, 0, 3, 3));
    CGContextRestoreGState(c);
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    // The restore dropped the doubling as well as the shadow, so these are plain points again:
    // columns 30 to 39 and rows 0 to 9.
    CGContextFillRect(c, CGRectMake(15, 0, 5, 5));  // no shadow after restore
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto cg = image->CGImage();
    EXPECT_EQ(pixel(cg, 2, 2), 0xFF0000FFu);
    EXPECT_EQ(pixel(cg, 14, 14), 0x000000FFu);  // shadow: 6 points square moved by 5 points
    EXPECT_EQ(pixel(cg, 23, 23) & 0xFF, 0u);
    EXPECT_EQ(pixel(cg, 35, 20) & 0xFF, 0u);  // the green square casts none
    EXPECT_EQ(pixel(cg, 35, 5), 0x00FF00FFu);

    // Bitmap context: offsets go up; blur softens the edge.
    auto b = CGBitmapContextCreate(nullptr, 40, 40, 8, 0, CGColorSpaceCreateDeviceRGB(), kPixelNativeInfo);
    CGContextSetShadowWithColor(b, CGSizeMake(0, 10), 4, CGColorCreateGenericRGB(0, 0, 1, 1));
    CGContextSetRGBFillColor(b, 1, 1, 1, 1);
    // Moved up by 10, the shadow lies at y 15 to 25, which is memory rows 15 to 24.
    CGContextFillRect(b, CGRectMake(10, 5, 20, 10));  // rows 25..34 of memory
    auto out = CGBitmapContextCreateImage(b);
    EXPECT_EQ(pixel(out, 20, 30), 0xFFFFFFFFu);
    EXPECT_LE(gfxtest::channelDistance(pixel(out, 20, 20), 0x0000FFFFu), 12);  // the shadow sits 10 points higher
    uint32_t edge = pixel(out, 20, 14) & 0xFF;                                 // just above the shadow's top edge
    // Row 14 lies just outside the unblurred shadow: blur must reach it, but not cover it fully.
    EXPECT_GT(edge, 0u);
    EXPECT_LT(edge, 255u);
}

namespace {

// Two overlapping squares, red then blue, at the context's alpha of one half
// on white: at x 0-19 red only, 10-19 both, 20-29 blue only.
CGImageRef overlappingSquares(bool inLayer, CGBlendMode blend = kCGBlendModeNormal) {
    auto ctx = CGContext::createImageContext({30, 10}, true, 1);
    CGContextSetRGBFillColor(ctx, 1, 1, 1, 1);
    CGContextFillRect(ctx, CGRectMake(0, 0, 30, 10));
    // Set after the white background, which therefore stays solid; only the squares are affected.
    CGContextSetAlpha(ctx, 0.5);
    CGContextSetBlendMode(ctx, blend);
    // The layer takes over the alpha and blend mode set above: the squares inside are drawn at
    // full alpha in normal mode, and both settings apply once, when the layer ends.
    if (inLayer) CGContextBeginTransparencyLayer(ctx);
    CGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
    CGContextFillRect(ctx, CGRectMake(0, 0, 20, 10));
    CGContextSetRGBFillColor(ctx, 0, 0, 1, 1);
    CGContextFillRect(ctx, CGRectMake(10, 0, 20, 10));
    if (inLayer) CGContextEndTransparencyLayer(ctx);
    return ctx->makeImage();
}

// Compares the same two squares drawn as one group and one by one; they differ where the squares
// overlap.
TEST(CGContextTransparencyLayers, TheGroupTakesTheAlphaAsAWhole) {
    struct Case {
        bool inLayer;
        size_t x;
        // One half red on white is (255, 128, 128). Without a layer, blue at one half over that
        // gives (128, 64, 192), or 0x8040C0; in a layer the overlap is simply blue on white,
        // 0x8080FF.
        uint32_t expect;  // straight RGBA
    } cases[] = {
        {true, 5, 0xFF8080FFu},    // red at one half on white
        {true, 15, 0x8080FFFFu},   // the blue square hides the red one inside the group
        {true, 25, 0x8080FFFFu},   // blue at one half on white
        {false, 5, 0xFF8080FFu},   // without a layer each shape takes the alpha:
        {false, 15, 0x8040C0FFu},  // blue at one half over the half-red
        {false, 25, 0x8080FFFFu},
    };
    for (const auto& c : cases) {
        CGImageRef image = overlappingSquares(c.inLayer);
        EXPECT_LE(gfxtest::channelDistance(pixel(image, c.x, 5), c.expect), 2)
            << (c.inLayer ? "layer" : "plain") << " x=" << c.x << " got " << std::hex << pixel(image, c.x, 5);
    }
    // The state's blend mode composites the group: multiply keeps white's
    // colour only where the group is transparent.
    CGImageRef multiplied = overlappingSquares(true, kCGBlendModeMultiply);
    // Blue times white is blue, which at one half on white gives 0x8080FF. If multiply also
    // applied inside the group, blue times red would be black and the overlap would come out grey.
    EXPECT_LE(gfxtest::channelDistance(pixel(multiplied, 15, 5), 0x8080FFFFu), 2);
}

TEST(CGContextTransparencyLayers, StateInsideAndAfterTheLayer) {
    auto ctx = CGContext::createImageContext({20, 20}, false, 1);
    CGContextSetAlpha(ctx, 0.25);
    CGContextSetShadow(ctx, {2, 2}, 0);
    // Remembered to prove that ending the layer unwinds the state stack to where it was, including
    // the save left open inside.
    size_t depth = ctx->stateDepth();
    CGContextBeginTransparencyLayerWithRect(ctx, CGRectMake(0, 0, 10, 20));
    EXPECT_EQ(ctx->state().alpha, 1);             // reset inside the layer
    EXPECT_EQ(ctx->state().shadowColor[3], 0.0);  // no shadow inside
    CGContextSaveGState(ctx);                     // left open: End closes it
    CGContextSetRGBFillColor(ctx, 0, 0, 0, 1);
    // Wider than the layer on purpose: the layer's rectangle must cut the fill off at x 10.
    CGContextFillRect(ctx, CGRectMake(0, 0, 20, 20));
    // Not shown while the layer is open.
    EXPECT_EQ(pixel(ctx->makeImage(), 5, 5) & 0xFF, 0u);
    CGContextEndTransparencyLayer(ctx);
    EXPECT_EQ(ctx->stateDepth(), depth);
    EXPECT_EQ(ctx->state().alpha, 0.25);
    CGImageRef image = ctx->makeImage();
    // One quarter of 255 is about 64. Pixel (1, 1) is chosen because the shadow only starts at (2,
    // 2); further in, it would show through the translucent group and raise the alpha.
    EXPECT_NEAR(double(pixel(image, 1, 1) & 0xFF), 0.25 * 255, 3);  // the group at the outer alpha
    EXPECT_EQ(pixel(image, 15, 5) & 0xFF, 0u);                      // outside the layer's rectangle
    // The group casts the outer state's shadow: two points right of its edge.
    EXPECT_GT(pixel(image, 11, 5) & 0xFF, 0u);
    CGContextEndTransparencyLayer(ctx);  // none open: nothing happens
    EXPECT_EQ(ctx->stateDepth(), depth);
}

}  // namespace

namespace {

// A 13-pixel-wide bitmap (its rows padded past 52 bytes): white, a half-alpha
// red band and an opaque blue one.
CGContextRef bandedContext(bool opaque) {
    auto ctx = CGContext::createImageContext({13, 5}, opaque, 1);
    // Without opacity the background has alpha 0.5, and the red band over it reaches 0.5 + 0.5 *
    // 0.5 = 0.75. With the solid blue, one row then holds three different alphas.
    CGContextSetRGBFillColor(ctx, 1, 1, 1, opaque ? 1 : 0.5);
    CGContextFillRect(ctx, CGRectMake(0, 0, 13, 5));
    CGContextSetRGBFillColor(ctx, 1, 0, 0, 0.5);
    CGContextFillRect(ctx, CGRectMake(2, 0, 4, 5));
    CGContextSetRGBFillColor(ctx, 0, 0, 1, 1);
    CGContextFillRect(ctx, CGRectMake(8, 0, 5, 5));
    return ctx;
}

// The image drawn 1:1 onto a cleared bitmap of its size.
CGImageRef drawnOnClear(const CGImageRef& image) {
    // Scale 1 makes points equal to pixels, so nothing is resampled, and the clear background lets
    // the image's own alpha show in the result.
    auto out = CGContext::createImageContext({double(image->width()), double(image->height())}, false, 1);
    CGContextDrawImage(out, CGRectMake(0, 0, double(image->width()), double(image->height())), image);
    return out->makeImage();
}

TEST(CGContextTest, AnEndingContextHandsItsBitmapOverAndItDrawsAsASnapshotDoes) {
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque" : "with alpha");
        auto ctx = bandedContext(opaque);
        // Confirms that the rows really are padded; otherwise the comparison below would not
        // notice code that assumes tightly packed rows.
        ASSERT_GT(ctx->bytesPerRow(), 13u * 4);
        CGImageRef snapshot = ctx->makeImage();
        // Noted before the context is given away, since ctx can no longer be used after the move.
        const void* bitmap = CGBitmapContextGetData(ctx);
        // Moving passes on the sole reference, which is what allows the bitmap to be handed over
        // instead of copied.
        CGImageRef ended = CGContext::imageEndingContext(std::move(ctx));
        ASSERT_TRUE(ended);
        EXPECT_EQ(static_cast<const void*>(ended->dataProvider()->data()), bitmap);  // not copied
        CGImageRef a = drawnOnClear(snapshot), b = drawnOnClear(ended);
        for (size_t y = 0; y < 5; ++y)
            for (size_t x = 0; x < 13; ++x) {
                // Compared in two ways: the stored pixels here, and what drawing the image
                // produces in the next check.
                EXPECT_EQ(pixel(ended, x, y), pixel(snapshot, x, y)) << x << "," << y;
                EXPECT_EQ(pixel(b, x, y), pixel(a, x, y)) << x << "," << y;
            }
        // A fixed colour from the blue band, so that two equally blank pictures do not pass as
        // equal.
        EXPECT_LE(gfxtest::channelDistance(pixel(b, 10, 2), 0x0000FFFFu), 1);
    }
}

TEST(CGContextTest, AnOpaqueBitmapDrawsOpaqueWhateverItsSkippedByteHolds) {
    auto ctx = bandedContext(true);
    auto* bytes = static_cast<uint8_t*>(CGBitmapContextGetData(ctx));
    // The fourth byte of a pixel carries no alpha in an opaque context. Zero is the telling value:
    // read as alpha, it would make the picture vanish when drawn.
    for (size_t y = 0; y < 5; ++y)
        for (size_t x = 0; x < 13; ++x) bytes[y * ctx->bytesPerRow() + x * 4 + 3] = 0;  // the skipped byte
    CGImageRef drawn = drawnOnClear(CGContext::imageEndingContext(std::move(ctx)));
    for (size_t x = 0; x < 13; ++x) EXPECT_EQ(pixel(drawn, x, 2) & 0xFF, 0xFFu) << x;
}

TEST(CGContextTest, AContextStillHeldElsewhereIsSnapshottedNotEnded) {
    auto ctx = bandedContext(false);
    // A second reference to the same context, so the move below does not give up the last one.
    CGContextRef other = ctx;
    CGImageRef image = CGContext::imageEndingContext(std::move(ctx));
    ASSERT_TRUE(image);
    // Different memory shows that the pixels were copied, which the later fill through the other
    // reference depends on.
    EXPECT_NE(static_cast<const void*>(image->dataProvider()->data()), CGBitmapContextGetData(other));
    CGContextSetRGBFillColor(other, 0, 1, 0, 1);
    CGContextFillRect(other, CGRectMake(0, 0, 13, 5));
    EXPECT_LE(gfxtest::channelDistance(pixel(image, 10, 2), 0x0000FFFFu), 1);  // the image kept its pixels
    // The remaining holder can go on drawing as if no image had been made.
    EXPECT_LE(gfxtest::channelDistance(pixel(other->makeImage(), 10, 2), 0x00FF00FFu), 1);
}

}  // namespace
