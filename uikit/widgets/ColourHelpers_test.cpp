/*
 * Tests the colour parsers and the images made from colours. The parser tests turn each result
 * into one 0xRRGGBBAA number through rgba, so a failure shows all four channels at once. The image
 * test draws the gradients in an image view and samples pixels, which needs the UI fixture; the
 * other tests run without it.
 */
#include <gtest/gtest.h>

#include "platform/ui/UIImageView.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/widgets/UIColor+PPAdditions.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

// 0xRRGGBBAA of a colour, rounded.
uint32_t rgba(const std::shared_ptr<UIColor>& color) {
    CGFloat r, g, b, a;
    // A marker for a null colour or one without RGB components; no expected value in these tests
    // equals it.
    if (!color || !color->getRedGreenBlueAlpha(&r, &g, &b, &a)) return 0xDEADBEEF;
    // Rounds because v * 255 can land just below a whole number, which a plain cast would take
    // down by one.
    auto byte = [](CGFloat v) { return uint32_t(std::lround(v * 255)); };
    return byte(r) << 24 | byte(g) << 16 | byte(b) << 8 | byte(a);
}

// Spaces, a line end, "0X" and "#" may surround the digits, even "0X#" together. Any count other
// than six gives clear, not null. A pair that is not hex counts as zero: "#GG00ff" has red 0,
// green 0, blue 255.
TEST(ColourHelpers, HexStringsReadTheirSixDigitsOrGiveClear) {
    struct Case {
        const char* text;
        uint32_t colour;
    } cases[] = {
        {"#f0f0f0", 0xF0F0F0FF},   {"  0XF0F0F0\n", 0xF0F0F0FF}, {"f0f0f0", 0xF0F0F0FF},
        {"0X#f0f0f0", 0xF0F0F0FF}, {"#fff", 0x00000000},         {"", 0x00000000},
        {"#ff00ff00", 0x00000000}, {"#GG00ff", 0x0000FFFF},      {"#1a2b3c", 0x1A2B3CFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rgba(UIColor_XTExtention::colorWithHexString(c.text)), c.colour) << '"' << c.text << '"';
}

// The input carries alpha in its top byte and rgba prints it last, so 0x80FF8000 becomes
// 0xFF800080. The short form doubles each digit: F, 8, 0 become FF, 88, 00.
TEST(ColourHelpers, HexNumbers) {
    EXPECT_EQ(rgba(UIColor_XTExtention::fromHexValue(0x00FF8000)), 0xFF8000FFu) << "alpha byte 0 is opaque";
    EXPECT_EQ(rgba(UIColor_XTExtention::fromHexValue(0x80FF8000)), 0xFF800080u);
    EXPECT_EQ(rgba(UIColor_XTExtention::fromShortHexValue(0xF80)), 0xFF8800FFu);
    EXPECT_EQ(rgba(UIColor_PPAdditions::pp_colorWithRGBHex(0x102030)), 0x102030FFu);
}

// Unlike colorWithHexString, text that is too short gives null here. "0xff0000" loses just its
// "0", and the rest reads as opaque black.
TEST(ColourHelpers, RGBStringsSkipTheirFirstCharacterOnlyWhenLong) {
    struct Case {
        Value text;
        bool present;
        uint32_t colour;
    } cases[] = {
        {Value("#ff0000"), true, 0xFF0000FF},
        {Value("ff0000"), true, 0xFF0000FF},
        {Value("ff00"), false, 0},
        {Value("0xff0000"), true, 0x000000FF},
        {Value(), false, 0},
    };
    for (const auto& c : cases) {
        auto color = UIColor_PPAdditions::pp_colorWithRGBString(c.text);
        EXPECT_EQ(color != nullptr, c.present) << c.text.description();
        if (color) {
            EXPECT_EQ(rgba(color), c.colour) << c.text.description();
        }
    }
}

class ColourImagesTest : public UITest {};

TEST_F(ColourImagesTest, OnePointFillsAndGradients) {
    auto dot = UIImage_ZQColor::imageWithColor(UIColor_XTExtention::colorWithHexString("#f0f0f0"));
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->size().width, 1);
    EXPECT_EQ(dot->scale(), 1);

    const CGSize size = CGSizeMake(10, 10);
    EXPECT_EQ(UIImage_ZQColor::gradientColorImageFromColorsGradientTypeImgSize({}, 0, size), nullptr);
    auto solid = UIImage_ZQColor::gradientColorImageFromColorsGradientTypeImgSize({UIColor::redColor()}, 0, size);
    ASSERT_TRUE(solid);
    auto view = makeView<UIImageView>(CGRectMake(0, 0, 10, 10));
    view->setImage(solid);
    // At scale 1 a point is a pixel, so the sample positions below are pixel positions.
    auto picture = renderViewToContext(*view, 1);
    EXPECT_TRUE(near(pixelAt(picture, 1, 1), 0xFF0000FF));
    EXPECT_TRUE(near(pixelAt(picture, 9, 9), 0xFF0000FF));

    auto across = UIImage_ZQColor::gradientColorImageFromColorsGradientTypeImgSize(
        {UIColor::blackColor(), UIColor::whiteColor()}, 1, size);
    view->setImage(across);
    picture = renderViewToContext(*view, 1);
    // The shift leaves the red byte. On an even ramp over ten pixels the first centre lies at 5%
    // (about 0x0D) and the last at 95% (about 0xF2), so both bounds leave room for rounding.
    EXPECT_LT(pixelAt(picture, 0, 5) >> 24, 0x30u);
    EXPECT_GT(pixelAt(picture, 9, 5) >> 24, 0xD0u);
    EXPECT_TRUE(near(pixelAt(picture, 0, 0), pixelAt(picture, 0, 9), 3)) << "left to right only";
}

}  // namespace
