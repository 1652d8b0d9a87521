/*
 * Checks fonts, text measurement, attributed strings, layout and drawing, mostly through relations
 * and tolerances. The measuring tests pass attribute dictionaries to the size calls and compare
 * the results with one another, so a change in one input can be seen on its own. The drawing tests
 * open an image context, draw, take the image, close the context and then count pixels. That order
 * matters, because the image can only be taken while its context is on top of the thread's stack.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/graphics/FontFamilies.h"
#include "platform/graphics/GraphicsTestSupport.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

namespace {

// Holds the font and nothing else, so kerning, paragraph style and colour stay at their defaults
// in the tests that use it.
Value fontAttrs(CGFloat size, UIFontWeight weight = UIFontWeightRegular) {
    return D({{NSFontAttributeName, UIFont::systemFontOfSizeWeight(size, weight)}});
}

// The flags shared by the wrapping tests. Passing 0 in their place switches to single-line
// measurement from the baseline, which the end of the wrapping test checks.
constexpr unsigned kLabelOptions =
    NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingUsesFontLeading | NSStringDrawingTruncatesLastVisibleLine;

}  // namespace

TEST(TextTest, FontsHaveSaneMetricsAndStyles) {
    auto font = UIFont::systemFontOfSize(15);
    EXPECT_EQ(font->pointSize(), 15);
    // The metrics are checked against wide bands. The descender is negative, so lineHeight, which
    // is ascender minus descender, adds the two distances together.
    EXPECT_GT(font->ascender(), 10);
    EXPECT_LT(font->descender(), 0);
    EXPECT_GT(font->lineHeight(), 15);
    EXPECT_LT(font->lineHeight(), 30);
    EXPECT_GT(font->capHeight(), 5);
    EXPECT_LT(font->xHeight(), font->capHeight());
    EXPECT_EQ(UIFont::preferredFontForTextStyle(UIFontTextStyleSubheadline)->pointSize(), 15);
    // An unknown style falls back to the body size, 17.
    EXPECT_EQ(UIFont::preferredFontForTextStyle("unknown")->pointSize(), 17);
    // The name has no weight suffix, so this is the regular weight at the requested 13 points.
    EXPECT_EQ(UIFont::fontWithNameSize("NoSuchFont", 13)->pointSize(), 13);
    EXPECT_GT(UIFont::boldSystemFontOfSize(15)->weight(), UIFontWeightSemibold);
    // Two separately made fonts are equal because size and weight are compared, not the object's
    // address.
    EXPECT_TRUE(UIFont::systemFontOfSize(15)->isEqual(UIFont::systemFontOfSize(15).get()));
}

TEST(TextTest, MeasurementRelations) {
    Value attrs = fontAttrs(15);
    CGSize shortSize = NSStringSizeWithAttributes("Hello", attrs);
    CGSize longSize = NSStringSizeWithAttributes("Hello, world", attrs);
    EXPECT_GT(shortSize.width, 20);
    EXPECT_GT(longSize.width, shortSize.width);
    // Both strings are one line in the same font, so the height must not depend on the characters.
    EXPECT_DOUBLE_EQ(longSize.height, shortSize.height);
    // Bigger and bolder text is wider.
    EXPECT_GT(NSStringSizeWithAttributes("Hello", fontAttrs(20)).width, shortSize.width);
    // Equal width is accepted here, since only a narrower bold would be wrong.
    EXPECT_GE(NSStringSizeWithAttributes("Hello", fontAttrs(15, UIFontWeightBold)).width, shortSize.width);
    // Kerning adds per-character space.
    Value kerned = D({{NSFontAttributeName, UIFont::systemFontOfSize(15)}, {NSKernAttributeName, 2.0}});
    // Five characters at 2 points each add 10, or 8 if only the gaps between them count; the 7.5
    // margin accepts either.
    EXPECT_GT(NSStringSizeWithAttributes("Hello", kerned).width, shortSize.width + 7.5);
    // Chinese characters are about one em wide each.
    CGSize chinese = NSStringSizeWithAttributes("中文测试", attrs);
    // Four characters at 15 points give 60.
    EXPECT_NEAR(chinese.width, 60, 4);
    // An empty string has no height either, not the height of one blank line.
    EXPECT_EQ(NSStringSizeWithAttributes("", attrs), CGSizeZero);
    // The same text measures the same every time.
    EXPECT_EQ(NSStringSizeWithAttributes("Hello, world", attrs), longSize);
}

TEST(TextTest, WrappingMakesTextTallerAndRespectsTheWidth) {
    std::string text =
        "这是一段很长的中文文本，用来测试换行是否正确，以及高度是否随之增加。 And some English words too.";
    Value attrs = fontAttrs(14);
    // The width is far beyond what the text needs, so this rectangle gives the height of a single
    // line, the unit for the comparisons below.
    CGRect oneLine = NSStringBoundingRectWithSize(text, CGSizeMake(10000, 10000), kLabelOptions, attrs);
    CGRect wrapped = NSStringBoundingRectWithSize(text, CGSizeMake(200, 300), kLabelOptions, attrs);
    EXPECT_EQ(oneLine.origin, CGPointZero);
    EXPECT_LE(wrapped.size.width, 200);
    EXPECT_GT(wrapped.size.height, oneLine.size.height * 2);
    // Lines that do not fit the height are not counted, and at least one is.
    CGRect limited =
        NSStringBoundingRectWithSize(text, CGSizeMake(200, oneLine.size.height * 2.5), kLabelOptions, attrs);
    // Room for 2.5 lines leaves the third one out, while the wrapped rectangle had 300 points to
    // fill.
    EXPECT_LT(limited.size.height, wrapped.size.height);
    EXPECT_GE(limited.size.height, oneLine.size.height);
    CGRect tiny = NSStringBoundingRectWithSize(text, CGSizeMake(200, 1), kLabelOptions, attrs);
    // One point is too low for any line, yet the first line is still counted in full.
    EXPECT_NEAR(tiny.size.height, oneLine.size.height, 0.5);
    // Line spacing adds height between lines.
    auto para = make<NSMutableParagraphStyle>();
    para->setLineSpacing(10);
    // Same font size as attrs, so only the line spacing can explain a difference in height.
    Value spaced = D({{NSFontAttributeName, UIFont::systemFontOfSize(14)}, {NSParagraphStyleAttributeName, para}});
    CGRect spacedRect = NSStringBoundingRectWithSize(text, CGSizeMake(200, 10000), kLabelOptions, spaced);
    CGRect unlimited = NSStringBoundingRectWithSize(text, CGSizeMake(200, 10000), kLabelOptions, attrs);
    // The text wraps to more than two lines, so there are at least two gaps worth 20 points; a
    // result with only one gap counted would fail.
    EXPECT_GT(spacedRect.size.height, unlimited.size.height + 10);
    // Without the line fragment origin the text is one line from the baseline.
    CGRect single = NSStringBoundingRectWithSize(text, CGSizeMake(200, 300), 0, attrs);
    // The baseline sits at y 0 and the glyphs rise above it, which makes the origin negative.
    EXPECT_LT(single.origin.y, 0);
    // The 200 point width is ignored in this mode, so the width matches the unwrapped line.
    EXPECT_NEAR(single.size.width, oneLine.size.width, 0.5);
}

TEST(TextTest, AttributedRunsKeepCustomAttributes) {
    auto text = make<NSMutableAttributedString>("ab😀cd", fontAttrs(12));
    EXPECT_EQ(text->length(), 6u);  // the emoji counts two
    // Ranges count UTF-16 units: "ab" takes 0 and 1, and the emoji takes 2 and 3.
    text->addAttributeValueRange("PPTextBackedString", Value("[smile]"), NSMakeRange(2, 2));
    NSRange eff;
    // Index 3 is the second half of the emoji; the effective range must still reach back to 2.
    Value v = text->attributeAtIndexEffectiveRange("PPTextBackedString", 3, &eff);
    EXPECT_EQ(v.str(), "[smile]");
    EXPECT_EQ(eff, NSMakeRange(2, 2));
    // The range pointer may be null, and an index outside the tagged range gives nil.
    EXPECT_TRUE(text->attributeAtIndexEffectiveRange("PPTextBackedString", 0, nullptr).isNil());
    EXPECT_TRUE(text->attributesAtIndexEffectiveRange(0)[NSFontAttributeName].isObject());
    // One unit becomes three, so everything after it moves by two and the tagged range goes from 2
    // to 4.
    text->replaceCharactersInRangeWithString(NSMakeRange(0, 1), "XYZ");
    EXPECT_EQ(text->string(), "XYZb😀cd");
    EXPECT_EQ(text->attributeAtIndexEffectiveRange("PPTextBackedString", 4, &eff).str(), "[smile]");
    EXPECT_EQ(eff, NSMakeRange(4, 2));
    std::vector<std::pair<std::string, NSRange>> seen;
    text->enumerateAttributeInRange("PPTextBackedString", NSMakeRange(0, text->length()),
                                    [&](const Value& value, NSRange r, bool&) {
                                        seen.push_back({value.description(), r});
                                    });
    // The stretches without the attribute are reported too: "XYZb", the emoji, then "cd". This is
    // an ASSERT because seen[1] is read next.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].first, "[smile]");
    text->deleteCharactersInRange(NSMakeRange(4, 2));
    EXPECT_EQ(text->string(), "XYZbcd");
    // A single run also shows that the inserted "XYZ" took over the attributes of the text it
    // replaced.
    EXPECT_EQ(text->runs().size(), 1u);  // equal neighbours merge
    // The range runs past the end of the six units and is cut to the five that remain.
    auto sub = text->attributedSubstringFromRange(NSMakeRange(1, 100));
    EXPECT_EQ(sub->string(), "YZbcd");
}

TEST(TextTest, LayoutGivesUsedRectCaretsAndHits) {
    auto text = make<NSAttributedString>("第一行文字\nsecond line that is long enough to wrap around", fontAttrs(16));
    TextLayout::Options o;
    o.width = 150;
    o.lineFragmentPadding = 5;
    TextLayout layout(*text, o);
    // The line break gives two lines, and the second paragraph is too long for 140 points, so it
    // wraps at least once.
    EXPECT_GE(layout.lineCount(), 3u);
    CGRect used = layout.usedRect();
    EXPECT_GE(used.origin.x, 5);
    // Padding applies on both sides: 150 wide with 5 each leaves x from 5 to 145. The 0.01 absorbs
    // rounding.
    EXPECT_LE(CGRectGetMaxX(used), 145 + 0.01);
    CGRect c0 = layout.caretRectForIndex(0);
    CGRect c2 = layout.caretRectForIndex(2);
    // An index past the end gives the caret after the last character.
    CGRect cEnd = layout.caretRectForIndex(10000);
    EXPECT_DOUBLE_EQ(c0.origin.x, 5);
    EXPECT_NEAR(c2.origin.x - c0.origin.x, 32, 2);  // two one-em characters
    EXPECT_GT(cEnd.origin.y, c0.origin.y);
    EXPECT_EQ(c0.size.width, 2);
    EXPECT_GT(c0.size.height, 16);
    // A point just right of and below the top of caret 2 must map back to index 2, so carets and
    // hit testing agree.
    EXPECT_EQ(layout.characterIndexForPoint({c2.origin.x + 1, c2.origin.y + 2}), 2u);
    o.maximumNumberOfLines = 1;
    TextLayout oneLine(*text, o);
    EXPECT_EQ(oneLine.lineCount(), 1u);
    EXPECT_LT(oneLine.usedRect().size.height, used.size.height);
    TextLayout empty(NSAttributedString(), o);
    EXPECT_EQ(empty.lineCount(), 0u);
    EXPECT_EQ(empty.usedRect().size, CGSizeZero);
    // Empty text has no lines and no used size, but its caret still has a height.
    EXPECT_GT(empty.caretRectForIndex(0).size.height, 0);
}

TEST(TextTest, DrawnTextColoursItsRect) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(60, 30), false, 1);
    Value attrs = D({{NSFontAttributeName, UIFont::boldSystemFontOfSize(24)},
                     {NSForegroundColorAttributeName, UIColor::redColor()}});
    NSStringDrawInRectWithAttributes("中", CGRectMake(0, 0, 60, 30), attrs);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    // Closed before the ASSERT, which returns from the test on failure and would otherwise leave
    // the context on this thread's stack.
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    size_t red = 0, other = 0;
    for (size_t y = 0; y < 30; ++y)
        for (size_t x = 0; x < 60; ++x) {
            uint32_t p = gfxtest::pixel(image->CGImage(), x, y);
            // Pixels are packed with red in the top byte and alpha in the lowest. Fully clear ones
            // say nothing about the text colour.
            if ((p & 0xFF) == 0) continue;
            // Soft edge pixels that are neither strongly red nor above 200 in alpha count on
            // neither side.
            if ((p >> 24) > 200 && ((p >> 16) & 255) < 40) ++red;
            else if ((p & 0xFF) > 200) ++other;
        }
    EXPECT_GT(red, 40u);
    EXPECT_EQ(other, 0u);
    // Everything right of one em (24 points) stays clear.
    for (size_t y = 0; y < 30; ++y) EXPECT_EQ(gfxtest::pixel(image->CGImage(), 40, y) & 0xFF, 0u);
}

// An emoji drawn in black text comes out in its own colours (the colour
// emoji font beside the CJK one), not as a black outline or an empty box.
TEST(TextTest, EmojiDrawInColour) {
    // A missing font is a broken machine, not a reason to pass: scripts/deps installs it.
    ASSERT_TRUE(FontFamilies::isInstalled(FontFamilies::kColorEmoji))
        << "the colour emoji font \"" << FontFamilies::kColorEmoji << "\" is not installed (scripts/deps installs it)";
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(60, 40), false, 1);
    Value attrs = D(
        {{NSFontAttributeName, UIFont::systemFontOfSize(28)}, {NSForegroundColorAttributeName, UIColor::blackColor()}});
    NSStringDrawInRectWithAttributes("\U0001F603", CGRectMake(0, 0, 60, 40), attrs);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    size_t coloured = 0, inked = 0;
    for (size_t y = 0; y < 40; ++y)
        for (size_t x = 0; x < 60; ++x) {
            uint32_t p = gfxtest::pixel(image->CGImage(), x, y);
            // Faint edge pixels are left out, so the ratio below rests on the body of the glyph.
            if ((p & 0xFF) < 128) continue;
            ++inked;
            const int r = p >> 24, g = (p >> 16) & 255, b = (p >> 8) & 255;
            // The spread between the channels tells colour from grey: black or any grey gives 0,
            // while 255, 200, 0 gives 255.
            if (std::max({r, g, b}) - std::min({r, g, b}) > 80) ++coloured;
        }
    EXPECT_GT(inked, 300u) << "a glyph, not an empty box";
    EXPECT_GT(coloured, inked / 2) << "mostly coloured, not black";
}
