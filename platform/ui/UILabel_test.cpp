/*
 * Checks the label from three sides: the values it reports, the sizes it computes and the pixels
 * it draws. Expected sizes come from oneLine, which measures the same string apart from the label,
 * so no font metrics are written into the tests. The drawing tests put the label in a shown
 * window, render it to a context and probe single pixels. They use solid block characters, so a
 * probe inside the text meets full colour and not a gap between strokes.
 */
#include "platform/ui/UILabel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/NSStringDrawing.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UIViewLayoutEngine.h"
#include "platform/ui/ViewRendering.h"

namespace {

using UILabelTest = UITest;

// Measures with nothing but the system font at the given size, then rounds both sides up to whole
// points. The exact comparisons below therefore also require the label to round its sizes up.
CGSize oneLine(const std::string& text, CGFloat size) {
    CGSize s = NSStringSizeWithAttributes(
        text, Value::dictionary({{NSFontAttributeName, Value(UIFont::systemFontOfSize(size))}}));
    return CGSizeMake(std::ceil(s.width), std::ceil(s.height));
}

// Counts intrinsic-size notices, as the layout solver receives them.
class CountingEngine : public UIViewLayoutEngine {
public:
    // Goes up for whichever view reports a change, so a test compares differences, not totals.
    int notices = 0;
    void layoutSubviewsOfView(UIView&) override {}
    void intrinsicContentSizeDidChange(UIView&) override { ++notices; }
};

TEST_F(UILabelTest, DefaultsAreThePlatforms) {
    auto label = makeView<UILabel>(CGRectMake(0, 0, 100, 20));
    EXPECT_TRUE(label->text().isNil());
    EXPECT_EQ(label->font()->pointSize(), 17);
    EXPECT_TRUE(label->textColor()->isEqual(UIColor::blackColor().get()));
    EXPECT_EQ(label->numberOfLines(), 1);
    EXPECT_EQ(label->lineBreakMode(), NSLineBreakByTruncatingTail);
    EXPECT_FALSE(label->isUserInteractionEnabled());
    EXPECT_TRUE(label->isEnabled());
    EXPECT_EQ(label->attributedText(), nullptr);
    // nil restores the defaults.
    label->setFont(nullptr);
    label->setTextColor(nullptr);
    EXPECT_EQ(label->font()->pointSize(), 17);
    EXPECT_NE(label->textColor(), nullptr);
}

TEST_F(UILabelTest, SizesComeFromTheTextLayout) {
    auto label = makeView<UILabel>(CGRectMake(0, 0, 60, 20));
    // Without text the size is zero in both directions, not the height of an empty line.
    EXPECT_EQ(label->intrinsicContentSize(), CGSizeZero);
    label->setText("Log in");
    label->setFont(UIFont::systemFontOfSize(15));
    // One line: the natural size, whatever the width asked.
    EXPECT_EQ(label->intrinsicContentSize(), oneLine("Log in", 15));
    EXPECT_EQ(label->sizeThatFits(CGSizeMake(10, 10)), oneLine("Log in", 15));
    // Replaces the 60 by 20 frame with the measured size; the label keeps this small width for the
    // rest of the test.
    label->sizeToFit();
    EXPECT_EQ(label->bounds().size, oneLine("Log in", 15));

    // Several lines wrap at the width given; a limit keeps that many lines.
    const std::string longText = "one two three four five six seven eight nine ten eleven twelve";
    label->setText(longText);
    label->setNumberOfLines(0);
    const CGFloat line = oneLine("x", 15).height;
    // The height of 0 does not limit the result; only the width matters for wrapping.
    const CGSize wrapped = label->sizeThatFits(CGSizeMake(80, 0));
    EXPECT_LE(wrapped.width, 80);
    EXPECT_GE(wrapped.height, 3 * line - 1);
    label->setNumberOfLines(2);
    const CGSize two = label->sizeThatFits(CGSizeMake(80, 0));
    // The tolerance allows for rounding: a line of 17.4 points counts as 18 here, so two make 36,
    // while two lines measured together give 34.8, rounded up to 35.
    EXPECT_NEAR(two.height, 2 * line, 1.5);
    // The intrinsic size wraps at the preferred width when one is set.
    label->setPreferredMaxLayoutWidth(80);
    // The label's own width is still that of "Log in", so matching the size for 80 shows that the
    // preferred width wins over it.
    EXPECT_EQ(label->intrinsicContentSize(), two);
}

TEST_F(UILabelTest, ChangesTellTheLayoutEngine) {
    auto engine = std::make_shared<CountingEngine>();
    // The engine is set for UIView as a whole, not for this label, so it has to be taken out again
    // at the end or later tests would run with it.
    UIView::setLayoutEngine(engine);
    auto label = makeView<UILabel>();
    // Read after the label is made, so notices sent during its setup do not count.
    const int before = engine->notices;
    label->setText("a");
    label->setFont(UIFont::systemFontOfSize(20));
    label->setNumberOfLines(3);
    label->setAttributedText(make<NSAttributedString>("b"));
    // One notice for each of the four setters. Attributed text also changes the plain text, but
    // must still report only once.
    EXPECT_EQ(engine->notices - before, 4);
    label->setTextColor(UIColor::redColor());  // look only
    EXPECT_EQ(engine->notices - before, 4);
    UIView::setLayoutEngine(nullptr);
}

TEST_F(UILabelTest, AttributedTextKeepsItsAttributesAndFillsInTheLabels) {
    auto label = makeView<UILabel>();
    label->setTextColor(UIColor::blueColor());
    auto text = make<NSMutableAttributedString>("red plain");
    // Colours only "red" (indexes 0 to 2); the rest of the string has no colour and no font.
    text->addAttributeValueRange(NSForegroundColorAttributeName, Value(UIColor::redColor()), NSMakeRange(0, 3));
    label->setAttributedText(text);
    text->replaceCharactersInRangeWithString(NSMakeRange(0, 3), "changed");  // the label kept a copy
    EXPECT_EQ(label->text().str(), "red plain");
    auto laid = label->textForLayout();
    EXPECT_TRUE(laid->attributeAtIndexEffectiveRange(NSForegroundColorAttributeName, 0)
                    .as<UIColor>()
                    ->isEqual(UIColor::redColor().get()));
    // Index 5 is the "l" of "plain", outside the coloured range, so the label's blue fills in.
    EXPECT_TRUE(laid->attributeAtIndexEffectiveRange(NSForegroundColorAttributeName, 5)
                    .as<UIColor>()
                    ->isEqual(UIColor::blueColor().get()));
    EXPECT_EQ(laid->attributeAtIndexEffectiveRange(NSFontAttributeName, 5).as<UIFont>()->pointSize(), 17);
    // Plain text replaces the attributed text.
    label->setText("plain");
    EXPECT_EQ(label->attributedText()->string(), "plain");
    EXPECT_TRUE(label->attributedText()
                    ->attributeAtIndexEffectiveRange(NSForegroundColorAttributeName, 0)
                    .as<UIColor>()
                    ->isEqual(UIColor::blueColor().get()));
    // Clearing the attributed text clears the plain text too, even though "plain" was set through
    // setText.
    label->setAttributedText(nullptr);
    EXPECT_TRUE(label->text().isNil());
}

TEST_F(UILabelTest, DrawsItsTextCentredVerticallyInItsColour) {
    auto window = makeShownWindow();
    auto label = makeView<UILabel>(CGRectMake(0, 0, 200, 80));
    label->setBackgroundColor(UIColor::whiteColor());
    label->setText("█████");
    label->setFont(UIFont::systemFontOfSize(20));
    label->setTextColor(UIColor::redColor());
    window->addSubview(label);
    // Rendered at two pixels per point, while the probes stay in points: y 40 is the middle of the
    // 80-point label. Colours read as red, green, blue, alpha, two hex digits each.
    auto c = renderViewToContext(*label, 2);
    const CGSize text = oneLine("█████", 20);
    // A solid block glyph: red in the middle of the text's line, white above
    // the line and right of the text.
    EXPECT_TRUE(near(pixelAt(c, 10, 40), 0xFF0000FF, 40)) << std::hex << pixelAt(c, 10, 40);
    EXPECT_TRUE(near(pixelAt(c, 10, (80 - text.height) / 2 - 3), 0xFFFFFFFF));
    EXPECT_TRUE(near(pixelAt(c, text.width + 10, 40), 0xFFFFFFFF));

    // Right-aligned: the text moves to the right edge.
    label->setTextAlignment(NSTextAlignmentRight);
    c = renderViewToContext(*label, 2);
    EXPECT_TRUE(near(pixelAt(c, 195, 40), 0xFF0000FF, 40)) << std::hex << pixelAt(c, 195, 40);
    EXPECT_TRUE(near(pixelAt(c, 5, 40), 0xFFFFFFFF));

    // Highlighted with a highlighted colour.
    label->setHighlightedTextColor(UIColor::greenColor());
    // The text colour is still red, so green can only come from the highlighted state.
    label->setHighlighted(true);
    c = renderViewToContext(*label, 2);
    EXPECT_TRUE(near(pixelAt(c, 195, 40), 0x00FF00FF, 40)) << std::hex << pixelAt(c, 195, 40);
}

TEST_F(UILabelTest, CastsItsShadowColourAtTheOffset) {
    auto window = makeShownWindow();
    auto label = makeView<UILabel>(CGRectMake(0, 0, 200, 80));
    label->setBackgroundColor(UIColor::whiteColor());
    label->setText("██");
    label->setFont(UIFont::systemFontOfSize(20));
    label->setTextColor(UIColor::redColor());
    label->setShadowColor(UIColor::blueColor());
    label->setShadowOffset(CGSizeMake(4, 4));
    window->addSubview(label);
    auto c = renderViewToContext(*label, 2);
    const CGFloat right = oneLine("██", 20).width;
    // Just right of the glyphs: their shadow, moved right and down.
    bool blue = false;
    // Steps half a point, one pixel at this scale, across the strip the 4-point offset can reach.
    // Scanning avoids relying on where exactly the glyph's edge falls.
    for (CGFloat x = right - 2; x < right + 4 && !blue; x += 0.5) blue = near(pixelAt(c, x, 42), 0x0000FFFF, 40);
    EXPECT_TRUE(blue);
}

TEST_F(UILabelTest, ShowsItsTextToTheDriver) {
    auto window = makeShownWindow();
    auto label = makeView<UILabel>(CGRectMake(10, 10, 100, 30));
    window->addSubview(label);
    // No text gives an empty list, not a list holding an empty string.
    EXPECT_TRUE(label->shownTexts().empty());
    label->setText("Account");
    EXPECT_EQ(label->shownTexts(), std::vector<std::string>{"Account"});
    EXPECT_EQ(driver().findTitle("Account"), label);
    EXPECT_NE(label->description().find("Account"), std::string::npos);
}

TEST_F(UILabelTest, ShrinksItsFontToFitWhenAsked) {
    auto window = makeShownWindow();
    auto label = makeView<UILabel>(CGRectMake(0, 0, 60, 40));
    label->setBackgroundColor(UIColor::whiteColor());
    label->setTextColor(UIColor::blackColor());
    // Ten full blocks at the default 17 points are far wider than the 60-point label.
    label->setText("██████████");
    window->addSubview(label);
    label->setAdjustsFontSizeToFitWidth(true);
    auto c = renderViewToContext(*label, 1);
    // Shrunk to fit: dark almost to the right edge.
    EXPECT_LT(pixelAt(c, 55, 20) >> 24, 0x80u) << std::hex << pixelAt(c, 55, 20);
}

}  // namespace
