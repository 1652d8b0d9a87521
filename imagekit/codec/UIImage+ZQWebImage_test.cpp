/*
 * Exercises the image helpers by running them and reading the result back as pixels. Source
 * pictures start as buffers of known colour, are encoded as PNG and loaded as images, pass through
 * a helper, and are then compared at single pixels or as whole buffers. Sizes and rectangles given
 * to the helpers are in points, while buffer positions are in pixels, so the expected figures
 * depend on the scale the image was loaded with. Refused input is expected to give a null image.
 * The tests share no state and may run in any order.
 */
#include "imagekit/codec/UIImage+ZQWebImage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imagekit/codec/CodecTestSupport.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Log.h"

using namespace codectest;
using namespace UIImage_ZQWebImage;
using sandbox::Pixels;
namespace images = sandbox::images;

namespace {

// Colour and alpha are stored side by side as four bytes per pixel, so pixel i starts at byte i *
// 4.
Pixels solid(size_t w, size_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    Pixels p(w, h);
    for (size_t i = 0; i < w * h; ++i) {
        p.rgba[i * 4] = r, p.rgba[i * 4 + 1] = g, p.rgba[i * 4 + 2] = b, p.rgba[i * 4 + 3] = a;
    }
    return p;
}

// The scale is pixels per point: 20 x 10 pixels loaded at scale 2 make an image of 10 x 5 points.
std::shared_ptr<UIImage> imageOf(const Pixels& p, double scale = 1) {
    return UIImage::imageWithData(dataOf(images::encodePNG(p)), scale);
}

// Four quadrants of different colours, so that a turned or mirrored picture shows.
Pixels quadrants(size_t w, size_t h) {
    // The top left is black, the top right red, the bottom left green and the bottom right white.
    // No two quadrants match, so each turn or mirroring puts a different colour in a given corner.
    Pixels p(w, h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* px = p.at(x, y);
            bool right = x >= w / 2, bottom = y >= h / 2;
            px[0] = right ? 255 : 0, px[1] = bottom ? 255 : 0, px[2] = right && bottom ? 255 : 0, px[3] = 255;
        }
    return p;
}

}  // namespace

// The size has half the height of the square. Mode 1 scales by min(1, 2) = 1 and centres it at y =
// (100 - 50) / 2 = 25; mode 2 scales by max(1, 2) = 2 and hangs over by 50 on both sides. From
// mode 4 on the size is kept and only the position changes. A mode outside the table, such as 99,
// gives the whole rectangle, as 0 and 3 do.
TEST(ZQCGRectFitWithContentMode, EveryMode) {
    CGRect rect = CGRectMake(0, 0, 100, 100);
    CGSize size = CGSizeMake(100, 50);
    struct Case {
        long mode;
        CGRect expected;
    } cases[] = {
        {0, rect},
        {1, CGRectMake(0, 25, 100, 50)},
        {2, CGRectMake(-50, 0, 200, 100)},
        {3, rect},
        {4, CGRectMake(0, 25, 100, 50)},
        {5, CGRectMake(0, 0, 100, 50)},
        {6, CGRectMake(0, 50, 100, 50)},
        {7, CGRectMake(0, 25, 100, 50)},
        {8, CGRectMake(0, 25, 100, 50)},
        {9, CGRectMake(0, 0, 100, 50)},
        {10, CGRectMake(0, 0, 100, 50)},
        {11, CGRectMake(0, 50, 100, 50)},
        {12, CGRectMake(0, 50, 100, 50)},
        {99, rect},
    };
    for (auto& c : cases) EXPECT_EQ(ZQCGRectFitWithContentMode(rect, size, c.mode), c.expected) << c.mode;
    // The size above is as wide as its rectangle, so x cannot tell left from right there. Here it
    // can: x = 10 + 80 - 20 = 70 and y = 10 + 40 - 10 = 40.
    CGRect small = ZQCGRectFitWithContentMode(CGRectMake(10, 10, 80, 40), CGSizeMake(20, 10), 12);
    EXPECT_EQ(small, CGRectMake(70, 40, 20, 10));
    // A side close to zero would make the scale useless, so the result shrinks to an empty
    // rectangle at the centre.
    EXPECT_EQ(ZQCGRectFitWithContentMode(rect, CGSizeMake(0.001, 5), 1), CGRectMake(50, 50, 0, 0));
}

TEST(ZQImageWithSmallGIFData, FramesRepeatInFiftiethsOfASecond) {
    Pixels a = solid(4, 4, 255, 0, 0), b = solid(4, 4, 0, 0, 255);
    // Delays are in hundredths of a second: 4 and 8 are 2 and 4 fiftieths. Divided by their common
    // divisor 2, they ask for one and two entries, 0.04 s each, which gives 3 entries and 0.12 s.
    auto gif = ZQ_imageWithSmallGIFDataScale(dataOf(images::encodeGIF({{a, 4}, {b, 8}}, 0)), 2);
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->images().size(), 3u) << "counts 2 and 4, divisor 2: once and twice";
    EXPECT_NEAR(gif->duration(), 0.12, 1e-9);
    EXPECT_EQ(gif->scale(), 2);
    EXPECT_EQ(maxDifference(pixelsOf(gif->images()[0]->CGImage()), a), 0);
    // The longer frame is repeated as the same image object, not decoded twice.
    EXPECT_EQ(gif->images()[1], gif->images()[2]);

    // Both delays become 0.1 s, so the counts are equal, each frame appears once and the total is
    // 0.2 s.
    auto shortDelays = ZQ_imageWithSmallGIFDataScale(dataOf(images::encodeGIF({{a, 1}, {b, 0}}, 0)), 1);
    ASSERT_TRUE(shortDelays);
    EXPECT_EQ(shortDelays->images().size(), 2u) << "0.01 s and none both count as 0.1 s";
    EXPECT_NEAR(shortDelays->duration(), 0.2, 1e-9);

    // With a single frame there is nothing to repeat: the result is a still image without a frame
    // list, and it keeps the requested scale.
    auto still = ZQ_imageWithSmallGIFDataScale(dataOf(images::named("single.gif").bytes), 3);
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->images().empty());
    EXPECT_EQ(still->scale(), 3);
    EXPECT_FALSE(ZQ_imageWithSmallGIFDataScale(Value(), 1));
}

TEST(UIImageZQWebImage, ColourAndDrawnImages) {
    EXPECT_FALSE(ZQ_imageWithColorSize(UIColor::redColor(), CGSizeMake(0, 10)));
    EXPECT_FALSE(ZQ_imageWithColorSize(nullptr, CGSizeMake(1, 1)));
    auto red = ZQ_imageWithColor(UIColor::redColor());
    ASSERT_TRUE(red);
    EXPECT_EQ(red->size(), CGSizeMake(1, 1));
    EXPECT_EQ(red->scale(), GraphicsMainScreenScale());
    // One point becomes 2 x 2 pixels here, so the comparison relies on a main screen scale of 2 in
    // the test environment.
    EXPECT_EQ(maxDifference(pixelsOf(red->CGImage()), solid(2, 2, 255, 0, 0)), 0);
    // The fill covers 1 of 3 points in width, that is pixel columns 0 and 1 of 6. Column 5 was
    // never painted and must stay transparent.
    auto drawn = ZQ_imageWithSizeDrawBlock(CGSizeMake(3, 2), [](const CGContextRef& c) {
        CGContextSetRGBFillColor(c, 0, 0, 1, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 1, 2));
    });
    ASSERT_TRUE(drawn);
    Pixels p = pixelsOf(drawn->CGImage());
    EXPECT_EQ(p.at(0, 0)[2], 255);
    EXPECT_EQ(p.at(5, 0)[3], 0);
    EXPECT_FALSE(ZQ_imageWithSizeDrawBlock(CGSizeMake(3, 2), nullptr));
    // A PNG with alpha 100 carries an alpha channel, whereas a JPEG has no place for one.
    EXPECT_TRUE(ZQ_hasAlphaChannel(imageOf(solid(2, 2, 1, 2, 3, 100))));
    EXPECT_FALSE(ZQ_hasAlphaChannel(UIImage::imageWithData(dataOf(images::named("baseline.jpg").bytes), 1)));
}

TEST(UIImageZQWebImage, ResizeCropAndInset) {
    auto image = imageOf(quadrants(20, 10), 2);  // 10 x 5 points
    // The new size is in points and the scale of the source is kept, so 20 points come out 40
    // pixels wide.
    auto resized = ZQ_imageByResizeToSize(image, CGSizeMake(20, 10));
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->CGImage()->width(), 40u);
    EXPECT_FALSE(ZQ_imageByResizeToSize(image, CGSizeMake(0, 3)));
    // The 10 x 5 point picture sits centred in 10 x 10 points, which are 20 x 20 pixels. It fills
    // rows 5 to 14, so row 2 lies in the empty band and row 10 in the picture.
    auto fitted = ZQ_imageByResizeToSizeContentMode(image, CGSizeMake(10, 10), 1);
    Pixels f = pixelsOf(fitted->CGImage());
    EXPECT_EQ(f.at(10, 2)[3], 0) << "aspect fit leaves bands";
    EXPECT_EQ(f.at(10, 10)[3], 255);

    // The crop is given in points too: x from 5 to 10 selects pixel columns 10 to 19, where the
    // red quadrant begins.
    auto cropped = ZQ_imageByCropToRect(image, CGRectMake(5, 0, 5, 5));
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->scale(), 2);
    Pixels c = pixelsOf(cropped->CGImage());
    EXPECT_EQ(c.width, 10u);
    EXPECT_EQ(c.at(0, 0)[0], 255) << "the right half";
    EXPECT_FALSE(ZQ_imageByCropToRect(image, CGRectMake(0, 0, 0, 3)));

    // Negative insets enlarge the image: 10 + 20 = 30 by 5 + 20 = 25 points. At scale 2 the frame
    // is 20 pixels thick, so pixel (20, 20) is the first one of the picture, in its black
    // quadrant.
    auto framed = ZQ_imageByInsetEdgeWithColor(image, UIEdgeInsetsMake(-10, -10, -10, -10), UIColor::blueColor());
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->size(), CGSizeMake(30, 25));
    Pixels fr = pixelsOf(framed->CGImage());
    EXPECT_EQ(std::memcmp(fr.at(2, 2), "\x00\x00\xff\xff", 4), 0) << "the frame has the colour";
    EXPECT_EQ(fr.at(20, 20)[3], 255);
    EXPECT_EQ(fr.at(20, 20)[2], 0) << "the picture inside";
    // Insets of 6 on both sides take 12 points from a width of 10, and with no width left the
    // result is null.
    EXPECT_FALSE(ZQ_imageByInsetEdgeWithColor(image, UIEdgeInsetsMake(0, 6, 0, 6), nullptr));
}

TEST(UIImageZQWebImage, CornersRotationsAndFlips) {
    auto image = imageOf(quadrants(100, 50), 1);
    auto rounded = ZQ_imageByRoundCornerRadius(image, 10);
    Pixels r = pixelsOf(rounded->CGImage());
    EXPECT_EQ(r.at(0, 0)[3], 0) << "corner cut";
    EXPECT_EQ(r.at(50, 25)[3], 255);
    auto topOnly = ZQ_imageByRoundCornerRadiusCornersBorderWidthBorderColorBorderLineJoin(
        image, 10, UIRectCornerTopLeft, 0, nullptr, kCGLineJoinMiter);
    Pixels t = pixelsOf(topOnly->CGImage());
    EXPECT_EQ(t.at(0, 0)[3], 0);
    EXPECT_EQ(t.at(0, 49)[3], 255) << "only the top-left corner is round";
    // A border of 25 on each side uses up the height of 50. The image keeps its size but has no
    // visible pixel.
    auto tooWide = ZQ_imageByRoundCornerRadiusBorderWidthBorderColor(image, 5, 25, UIColor::redColor());
    ASSERT_TRUE(tooWide);
    Pixels w = pixelsOf(tooWide->CGImage());
    EXPECT_EQ(w.width, 100u);
    EXPECT_EQ(maxDifference(w, Pixels(100, 50)), 0) << "a border of half the shorter side leaves nothing";

    // With fitting on, a quarter turn swaps the canvas to 50 x 100.
    auto fit = ZQ_imageByRotateFitSize(image, M_PI_2, true);
    EXPECT_EQ(fit->CGImage()->width(), 50u);
    EXPECT_EQ(fit->CGImage()->height(), 100u);
    // Without fitting the canvas stays 100 x 50. The turned picture is only 50 wide and centred,
    // covering columns 25 to 74, so column 2 is empty.
    auto cut = ZQ_imageByRotateFitSize(image, M_PI_2, false);
    EXPECT_EQ(cut->CGImage()->width(), 100u);
    EXPECT_EQ(pixelsOf(cut->CGImage()).at(2, 25)[3], 0) << "the ends are cut off";
    // Turned left by a quarter: the top-right quadrant (red) goes to the top left.
    Pixels left = pixelsOf(ZQ_imageByRotateLeft90(image)->CGImage());
    EXPECT_EQ(std::memcmp(left.at(5, 5), "\xff\x00\x00\xff", 4), 0);
    Pixels right = pixelsOf(ZQ_imageByRotateRight90(image)->CGImage());
    EXPECT_EQ(std::memcmp(right.at(5, 5), "\x00\xff\x00\xff", 4), 0) << "bottom-left (green) to the top left";

    // Whole pictures are compared with a difference of 0, so half turns and flips must move pixels
    // without resampling. The numbers 3, 2 and 4 follow the EXIF orientations.
    Pixels q = quadrants(100, 50);
    EXPECT_EQ(maxDifference(pixelsOf(ZQ_imageByRotate180(image)->CGImage()), q.oriented(3)), 0);
    EXPECT_EQ(maxDifference(pixelsOf(ZQ_imageByFlipHorizontal(image)->CGImage()), q.oriented(2)), 0);
    EXPECT_EQ(maxDifference(pixelsOf(ZQ_imageByFlipVertical(image)->CGImage()), q.oriented(4)), 0);
}

TEST(UIImageZQWebImage, TintGreyAndBlur) {
    Pixels holes = solid(8, 8, 10, 200, 30, 255);
    // Four transparent pixels in the top row show whether an effect respects the alpha of the
    // source.
    for (size_t x = 0; x < 4; ++x) holes.at(x, 0)[3] = 0;
    auto image = imageOf(holes, 1);
    Pixels tinted = pixelsOf(ZQ_imageByTintColor(image, UIColor::redColor())->CGImage());
    EXPECT_EQ(std::memcmp(tinted.at(5, 5), "\xff\x00\x00\xff", 4), 0);
    EXPECT_EQ(tinted.at(1, 0)[3], 0) << "the colour only where the picture is";

    Pixels grey = pixelsOf(ZQ_imageByGrayscale(image)->CGImage());
    EXPECT_EQ(grey.at(5, 5)[0], grey.at(5, 5)[1]);
    EXPECT_EQ(grey.at(5, 5)[1], grey.at(5, 5)[2]);

    // Radius 0, no tint, saturation 1 and no mask leave nothing to do, so the pixels must come
    // back unchanged even though the scale drops from 2 to 1.
    auto same = ZQ_imageByBlurRadiusTintColorTintModeSaturationMaskImage(imageOf(holes, 2), 0, nullptr,
                                                                         kCGBlendModeNormal, 1, nullptr);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->scale(), 1) << "the effect image alone is made at scale 1";
    EXPECT_EQ(maxDifference(pixelsOf(same->CGImage()), holes), 0);
    auto clearTint = ZQ_imageByBlurRadiusTintColorTintModeSaturationMaskImage(
        image, 0, UIColor::colorWithRedGreenBlueAlpha(1, 0, 0, 0), kCGBlendModeNormal, 1, nullptr);
    EXPECT_EQ(maxDifference(pixelsOf(clearTint->CGImage()), holes), 0) << "a tint of alpha 0 is no tint";

    Pixels stripes(32, 32);
    for (size_t y = 0; y < 32; ++y)
        for (size_t x = 0; x < 32; ++x) {
            // Columns alternate in pairs, two black and two white. Column 16 is black because 16 /
            // 2 = 8 is even, so a value above 60 there can only come from its neighbours.
            uint8_t v = (x / 2) % 2 ? 255 : 0;
            std::memcpy(stripes.at(x, y), std::array<uint8_t, 4>{v, v, v, 255}.data(), 4);
        }
    Pixels blurred = pixelsOf(ZQ_imageByBlurRadiusTintColorTintModeSaturationMaskImage(imageOf(stripes), 4, nullptr,
                                                                                       kCGBlendModeNormal, 1, nullptr)
                                  ->CGImage());
    EXPECT_GT(blurred.at(16, 16)[0], 60);
    EXPECT_LT(blurred.at(16, 16)[0], 200) << "stripes average out";
    ASSERT_TRUE(ZQ_imageByBlurSoft(imageOf(stripes)));
    ASSERT_TRUE(ZQ_imageByBlurWithTint(imageOf(stripes), UIColor::colorWithWhiteAlpha(0.5, 1)));

    // The argument is a radius in pixels. The expected box sizes are odd, which gives the box a
    // centre pixel, and small radii use fewer passes: 0.3 takes one, 1 takes two and 2 takes
    // three.
    EXPECT_EQ(ZQBlurBoxForRadius(2).size, 3u);
    EXPECT_EQ(ZQBlurBoxForRadius(2).passes, 3) << "1 point at scale 2";
    EXPECT_EQ(ZQBlurBoxForRadius(1).size, 3u);
    EXPECT_EQ(ZQBlurBoxForRadius(1).passes, 2) << "1 point at scale 1";
    EXPECT_EQ(ZQBlurBoxForRadius(0.3).passes, 1);
    EXPECT_EQ(ZQBlurBoxForRadius(10).size, 9u);

    // The capture has to exist before the call whose message it is meant to record.
    LogCapture log;
    auto tiny = imageOf(solid(1, 1, 1, 1, 1), 2);  // half a point wide
    EXPECT_FALSE(
        ZQ_imageByBlurRadiusTintColorTintModeSaturationMaskImage(tiny, 3, nullptr, kCGBlendModeNormal, 1, nullptr));
    EXPECT_TRUE(log.contains("UIImage+ZQAdd error: invalid size: (0.50 x 0.50)"));
    // A default-constructed image has no bitmap to blur, so the result is null.
    EXPECT_FALSE(ZQ_imageByBlurRadiusTintColorTintModeSaturationMaskImage(std::make_shared<UIImage>(), 3, nullptr,
                                                                          kCGBlendModeNormal, 1, nullptr));
}
