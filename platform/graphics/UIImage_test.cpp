/*
 * Checks images by drawing small pictures with known pixels and reading single pixels back. The
 * picture made by code() encodes each pixel's column in red and its row in green, so a wrong turn
 * or flip shows up as a wrong value. Pixels are written as red, green, blue and alpha, from the
 * high byte down. Other tests send images through PNG, JPEG, bundle folders and archives, and
 * check scale, caps, tint and colour components.
 */
#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/graphics/GraphicsTestSupport.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"

using gfxtest::makeImage;
using gfxtest::pixel;

namespace {

// Every pixel of a w x h picture distinct and opaque.
uint32_t code(size_t x, size_t y) { return uint32_t(x * 40 + 20) << 24 | uint32_t(y * 40 + 20) << 16 | 0x7FFFu; }

// Draws at the image's own size and scale, so one stored pixel covers one output pixel.
// Interpolation is off to keep neighbouring colours from blending, as the tests compare exact
// values.
std::shared_ptr<UIImage> render(const std::shared_ptr<UIImage>& image) {
    CGSize s = image->size();
    UIGraphicsBeginImageContextWithOptions(s, false, image->scale());
    CGContextSetInterpolationQuality(UIGraphicsGetCurrentContext(), kCGInterpolationNone);
    image->drawInRect(CGRectMake(0, 0, s.width, s.height));
    auto out = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return out;
}

}  // namespace

// The bitmap is 3 by 2, not square, so a missing exchange of sides shows in size(). Each case says
// where a stored pixel should appear. For EXIF 6, stored (0, 0) goes to (1, 0) and stored (2, 1)
// goes to (0, 2) in a picture 2 wide and 3 high.
TEST(UIImageTest, OrientationsDrawUpright) {
    const size_t w = 3, h = 2;
    auto raw = makeImage(w, h, code);
    struct Case {
        int exif;
        bool swaps;
        std::function<std::pair<size_t, size_t>(size_t, size_t)> display;  // raw (x, y) -> display
    } cases[] = {
        {1, false,
         [&](size_t x, size_t y) {
             return std::pair{x, y};
         }},
        {2, false,
         [&](size_t x, size_t y) {
             return std::pair{w - 1 - x, y};
         }},
        {3, false,
         [&](size_t x, size_t y) {
             return std::pair{w - 1 - x, h - 1 - y};
         }},
        {4, false,
         [&](size_t x, size_t y) {
             return std::pair{x, h - 1 - y};
         }},
        {5, true,
         [&](size_t x, size_t y) {
             return std::pair{y, x};
         }},
        {6, true,
         [&](size_t x, size_t y) {
             return std::pair{h - 1 - y, x};
         }},
        {7, true,
         [&](size_t x, size_t y) {
             // Both axes are reversed as well as exchanged: stored (0, 0) shows at (1, 2), the
             // bottom-right corner.
             return std::pair{h - 1 - y, w - 1 - x};
         }},
        {8, true,
         [&](size_t x, size_t y) {
             return std::pair{y, w - 1 - x};
         }},
    };
    for (auto& c : cases) {
        auto image = UIImage::imageWithCGImage(raw, 1, UIImageOrientationFromEXIF(c.exif));
        EXPECT_EQ(image->size(), c.swaps ? CGSizeMake(h, w) : CGSizeMake(w, h)) << c.exif;
        auto shown = render(image);
        ASSERT_TRUE(shown);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                // Walks the stored pixels and looks each one up where it should show. The mappings
                // are one to one, so all six shown pixels are compared.
                auto [dx, dy] = c.display(x, y);
                EXPECT_EQ(pixel(shown->CGImage(), dx, dy), code(x, y)) << "exif " << c.exif << " raw " << x << "," << y;
            }
    }
}

TEST(UIImageTest, DataFilesAndScales) {
    auto png = CGImageEncode(makeImage(8, 6, code), kUTTypePNG);
    auto image = UIImage::imageWithData(Value::data(png), 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(4, 3));
    // Bytes that are no image and a nil value both give nullptr rather than an empty image.
    EXPECT_EQ(UIImage::imageWithData(Value::data(Bytes{1, 2, 3}), 1), nullptr);
    EXPECT_EQ(UIImage::imageWithData(Value(), 1), nullptr);

    auto dir = std::filesystem::path(::testing::TempDir()) / "uiimage-bundle";
    const gfxtest::RemovedAtEnd removed{dir.string()};
    std::filesystem::create_directories(dir);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is read below.
    std::ofstream(dir / "icon@2x.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    // Both files hold the same bytes, so the scale is what tells which one was picked.
    std::ofstream(dir / "icon.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    auto fromFile = UIImage::imageWithContentsOfFile((dir / "icon@2x.png").string());
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->scale(), 2);
    // The screen scale is global, so it is set here rather than left to whatever ran before.
    GraphicsSetMainScreenScale(2);
    auto named = UIImage::imageNamedInBundlePath("icon", dir.string());
    ASSERT_TRUE(named);
    EXPECT_EQ(named->scale(), 2);
    EXPECT_EQ(UIImage::imageNamedInBundlePath("missing", dir.string()), nullptr);
    // Names may reach into a resource bundle folder ("SDK.bundle/icon").
    std::filesystem::create_directories(dir / "SDK.bundle");
    std::ofstream(dir / "SDK.bundle" / "bar@3x.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    auto nested = UIImage::imageNamedInBundlePath("SDK.bundle/bar", dir.string());
    ASSERT_TRUE(nested);
    // Only a @3x file exists here, so the lookup has to accept it on a screen of scale 2 and
    // report the file's own scale.
    EXPECT_EQ(nested->scale(), 3);
}

TEST(UIImageTest, RepresentationsRoundTrip) {
    auto image = UIImage::imageWithCGImage(makeImage(5, 4, code), 1);
    Value png = UIImagePNGRepresentation(image);
    ASSERT_TRUE(png.isData());
    auto back = UIImage::imageWithData(png, 1);
    ASSERT_TRUE(back);
    // PNG is lossless, so the last pixel of the 5 by 4 picture must come back exactly.
    EXPECT_EQ(pixel(back->CGImage(), 4, 3), code(4, 3));
    Value jpeg = UIImageJPEGRepresentation(image, 0.9);
    ASSERT_TRUE(jpeg.isData());
    // JPEG changes pixel values, so only the first byte of its start marker is checked.
    EXPECT_EQ(jpeg.bytes()[0], 0xFF);
    EXPECT_TRUE(UIImagePNGRepresentation(nullptr).isNil());
    // Files hold the picture as shown: a turned image is written upright.
    std::string path = ::testing::TempDir() + "/turned.png";
    const gfxtest::RemovedAtEnd removed{path};
    ASSERT_TRUE(
        UIImageWritePNGFile(UIImage::imageWithCGImage(makeImage(5, 4, code), 1, UIImageOrientationRight), path));
    auto upright = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(upright);
    // Stored as 5 by 4 and turned right, the file is 4 wide and 5 high. Stored (0, 0) moves to the
    // top-right corner, which is (3, 0). The name has no suffix, so the file is read at scale 1.
    EXPECT_EQ(upright->CGImage()->width(), 4u);
    EXPECT_EQ(pixel(upright->CGImage(), 3, 0), code(0, 0));
}

TEST(UIImageTest, ResizableImagesKeepTheirCaps) {
    // 3x3: a distinct colour in each corner, grey in the middle.
    auto raw = makeImage(3, 3, [](size_t x, size_t y) {
        // The whole middle row and column are grey, so the edges between the corners are grey too.
        // The corners are red and blue at the top, green and yellow at the bottom.
        if (x == 1 || y == 1) return 0x808080FFu;
        return x == 0 ? (y == 0 ? 0xFF0000FFu : 0x00FF00FFu) : (y == 0 ? 0x0000FFFFu : 0xFFFF00FFu);
    });
    auto image =
        UIImage::imageWithCGImage(raw, 1)->resizableImageWithCapInsets({1, 1, 1, 1}, UIImageResizingModeStretch);
    EXPECT_EQ(image->resizingMode(), UIImageResizingModeStretch);
    EXPECT_EQ(image->capInsets(), UIEdgeInsetsMake(1, 1, 1, 1));
    // With caps of 1 in a 9 by 7 target the middle part is 7 by 5, and the corners stay single
    // pixels at x 0 or 8 and y 0 or 6.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(9, 7), false, 1);
    CGContextSetInterpolationQuality(UIGraphicsGetCurrentContext(), kCGInterpolationNone);
    image->drawInRect(CGRectMake(0, 0, 9, 7));
    auto out = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(out);
    auto cg = out->CGImage();
    EXPECT_EQ(pixel(cg, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel(cg, 8, 0), 0x0000FFFFu);
    EXPECT_EQ(pixel(cg, 0, 6), 0x00FF00FFu);
    EXPECT_EQ(pixel(cg, 8, 6), 0xFFFF00FFu);
    EXPECT_EQ(pixel(cg, 4, 3), 0x808080FFu);
    EXPECT_EQ(pixel(cg, 1, 0), 0x808080FFu);  // the edge stretches, the corner does not
}

TEST(UIImageTest, TemplatesTintAndAnimationsHoldFrames) {
    // One opaque black pixel and one clear pixel: the tint should replace the black and leave the
    // clear one empty.
    auto shape = makeImage(2, 1, [](size_t x, size_t) { return x == 0 ? 0x000000FFu : 0u; });
    auto image = UIImage::imageWithCGImage(shape, 1)->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
    EXPECT_EQ(image->renderingMode(), UIImageRenderingModeAlwaysTemplate);
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(2, 1), false, 1);
    image->drawInRectWithTint(CGRectMake(0, 0, 2, 1), UIColor::blueColor()->CGColor());
    auto out = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(pixel(out->CGImage(), 0, 0), 0x0000FFFFu);
    // Only the alpha is compared, since the colour of a fully clear pixel does not show.
    EXPECT_EQ(pixel(out->CGImage(), 1, 0) & 0xFF, 0u);

    auto red = UIImage::imageWithColorSize(UIColor::redColor(), CGSizeMake(3, 2), 2);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->size(), CGSizeMake(3, 2));
    // 3 by 2 points at scale 2 make 6 by 4 pixels, so (5, 3) below is the last one and shows that
    // the fill reaches the corner.
    EXPECT_EQ(red->CGImage()->width(), 6u);
    EXPECT_EQ(pixel(red->CGImage(), 5, 3), 0xFF0000FFu);
    EXPECT_EQ(UIImage::imageWithColorSize(UIColor::redColor(), CGSizeMake(0, 2)), nullptr);
    auto animated = UIImage::animatedImageWithImagesDuration({red, image, red}, 1.5);
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->images().size(), 3u);
    EXPECT_EQ(animated->duration(), 1.5);
    // The middle frame is 2 by 1 points and the first 3 by 2, so this shows that the first frame
    // decides the size.
    EXPECT_EQ(animated->size(), red->size());
}

TEST(UIImageTest, ColoursReadBackTheirComponents) {
    CGFloat r, g, b, a, w;
    auto c = UIColor::colorWithRedGreenBlueAlpha(0.2, 0.4, 0.6, 0.8);
    ASSERT_TRUE(c->getRedGreenBlueAlpha(&r, &g, &b, &a));
    EXPECT_DOUBLE_EQ(g, 0.4);
    // A colour made from red, green and blue does not answer as a grey, while the grey below does
    // answer as red, green and blue.
    EXPECT_FALSE(c->getWhiteAlpha(&w, &a));
    ASSERT_TRUE(UIColor::grayColor()->getRedGreenBlueAlpha(&r, &g, &b, &a));
    EXPECT_DOUBLE_EQ(b, 0.5);
    // White is held as a grey value and alpha, hence two components against four for the other
    // colour.
    EXPECT_EQ(CGColorGetNumberOfComponents(UIColor::whiteColor()->CGColor()), 2u);
    EXPECT_EQ(CGColorGetNumberOfComponents(c->CGColor()), 4u);
    EXPECT_DOUBLE_EQ(c->colorWithAlphaComponent(0.1)->alpha(), 0.1);
    EXPECT_TRUE(UIColor::redColor()->isEqual(UIColor::colorWithRedGreenBlueAlpha(1, 0, 0, 1).get()));
    // Components outside 0 to 1 are clamped, so a red of 2 reads back as 1.
    EXPECT_DOUBLE_EQ(UIColor::colorWithRedGreenBlueAlpha(2, -1, 0, 1)->CGColor()->components()[0], 1.0);
}

// Uses a scale other than 1 and an orientation other than up, so a value lost in the archive would
// not pass as the default.
TEST(UIImageTest, ArchivesKeepBitmapScaleAndOrientation) {
    auto image = UIImage::imageWithCGImage(makeImage(6, 4, code), 2, UIImageOrientationLeft);
    Value error;
    Value data = NSKeyedArchiver::archivedDataWithRootObject(Value(image), &error);
    ASSERT_TRUE(data.isData()) << error.description();
    Value back = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("UIImage", data, &error);
    auto restored = back.as<UIImage>();
    ASSERT_TRUE(restored) << error.description();
    EXPECT_EQ(restored->scale(), 2);
    EXPECT_EQ(restored->imageOrientation(), UIImageOrientationLeft);
    EXPECT_EQ(restored->size(), image->size());
    // Read from the stored bitmap, which is 6 by 4 and unturned; only size() exchanges the sides,
    // giving 2 by 3 points.
    EXPECT_EQ(pixel(restored->CGImage(), 5, 3), code(5, 3));
}
