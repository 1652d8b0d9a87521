/*
 * Exercises UIButton from the outside: making it by type and by selector name, falling back
 * between states, placing image and title, taps through a shown window, rendered pixels and an
 * overridden highlight setter. A test makes its own button, so no state passes from one test to
 * the next. Frames are read after layoutIfNeeded, since the parts are placed in layoutSubviews.
 * The touch tests first put the button into the shown window, where the driver can reach it.
 */
#include "platform/ui/UIButton.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace {

using UIButtonTest = UITest;

std::shared_ptr<UIImage> solid(const std::shared_ptr<UIColor>& color, CGFloat w, CGFloat h) {
    return UIImage::imageWithColorSize(color, CGSizeMake(w, h), 1);
}

TEST_F(UIButtonTest, MadeByTypeAlsoByName) {
    auto system = UIButton::buttonWithType(UIButtonTypeSystem);
    EXPECT_EQ(system->buttonType(), UIButtonTypeSystem);
    EXPECT_TRUE(system->titleColorForState(UIControlStateNormal)->isEqual(system->tintColor().get()));
    EXPECT_TRUE(system->isAccessibilityElement());
    EXPECT_EQ(system->accessibilityTraits(), UIAccessibilityTraitButton);
    auto custom = UIButton::buttonWithType(UIButtonTypeCustom);
    EXPECT_TRUE(custom->titleColorForState(UIControlStateNormal)->isEqual(UIColor::whiteColor().get()));

    // Here the class is found by name and the method by selector, so the type travels as a plain
    // number: 1 is UIButtonTypeSystem.
    Value made = NSClassFromString("UIButton")->performClassSelector("buttonWithType:", {Value(1)});
    ASSERT_TRUE(made.as<UIButton>());
    EXPECT_EQ(made.as<UIButton>()->buttonType(), UIButtonTypeSystem);
    // State 0 is the normal state, which a new button is in, so currentTitle reads the slot just
    // written.
    made.as<UIButton>()->performSelector("setTitle:forState:", {Value("Go"), Value(0)});
    EXPECT_EQ(made.as<UIButton>()->currentTitle().str(), "Go");
}

TEST_F(UIButtonTest, PerStateValuesFallBackToNormal) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    auto red = UIColor::redColor(), blue = UIColor::blueColor();
    button->setTitleForState("Pay", UIControlStateNormal);
    button->setTitleForState("Paying", UIControlStateHighlighted);
    button->setTitleColorForState(red, UIControlStateNormal);
    button->setTitleColorForState(blue, UIControlStateSelected);
    // The last row is the telling one: highlighted (1) and selected (4) together make state 5,
    // which has no slot of its own. The lookup then goes to the normal state and gives "Pay" in
    // red, not "Paying" or blue.
    struct Case {
        const char* name;
        bool highlighted, selected, enabled;
        const char* title;
        std::shared_ptr<UIColor> color;
    } cases[] = {
        {"normal", false, false, true, "Pay", red},
        {"highlighted", true, false, true, "Paying", red},
        {"selected", false, true, true, "Pay", blue},
        {"disabled", false, false, false, "Pay", red},
        {"selected and highlighted", true, true, true, "Pay", red},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All the flags are written in each round, so a row does not inherit anything from the row
        // before it.
        button->setEnabled(true);
        button->setHighlighted(c.highlighted);
        button->setSelected(c.selected);
        button->setEnabled(c.enabled);
        EXPECT_EQ(button->currentTitle().str(), c.title);
        EXPECT_TRUE(button->currentTitleColor()->isEqual(c.color.get()));
        // The label is compared as well as the looked-up values, so a state change that failed to
        // reach the shown part would be caught.
        EXPECT_EQ(button->titleLabel()->text().str(), c.title);
        EXPECT_TRUE(button->titleLabel()->textColor()->isEqual(c.color.get()));
    }
    // Removing a state's own value falls back again.
    button->setEnabled(true);
    button->setSelected(false);
    // The button has to be highlighted while the title is removed; in the normal state
    // currentTitle would read "Pay" either way and prove nothing.
    button->setHighlighted(true);
    button->setTitleForState(Value(), UIControlStateHighlighted);
    EXPECT_EQ(button->currentTitle().str(), "Pay");
}

TEST_F(UIButtonTest, ImageAndTitleStandSideBySideInTheContentRect) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, 0, 200, 60));
    button->setImageForState(solid(UIColor::redColor(), 20, 20), UIControlStateNormal);
    button->setTitleForState("Log in", UIControlStateNormal);
    button->layoutIfNeeded();
    // Measured by the label itself, so the expected frames hold whatever the font's metrics are.
    const CGSize title = button->titleLabel()->sizeThatFits(CGSizeZero);
    const CGFloat total = 20 + title.width;
    const CGRect image = button->imageView()->frame();
    const CGRect label = button->titleLabel()->frame();
    // With a title 50 wide the total is 70: the image starts at (200 - 70) / 2 = 65 and the title
    // at 85. Vertically each part is centred by itself, the image at (60 - 20) / 2 = 20.
    EXPECT_NEAR(image.origin.x, (200 - total) / 2, 1e-9);
    EXPECT_NEAR(image.origin.y, 20, 1e-9);
    EXPECT_NEAR(label.origin.x, image.origin.x + 20, 1e-9);
    EXPECT_NEAR(label.origin.y, (60 - title.height) / 2, 1e-9);
    EXPECT_EQ(button->intrinsicContentSize(),
              CGSizeMake(std::ceil(total), std::ceil(std::max<CGFloat>(20, title.height))));

    // Image above the title by edge insets: each moves by half the
    // difference of its opposite insets.
    const CGFloat space = 6;
    // With a title of 50 by 18, the image's centre moves from x 75 by 50 / 2 to 100, and the
    // title's from 110 by -20 / 2 to 100. Vertically the image moves up 21 / 2 and ends at 29.5,
    // the title moves down 23 / 2 and starts at 32.5, which leaves a gap of 3, half of space.
    button->setImageEdgeInsets(UIEdgeInsetsMake(-title.height - space / 2, 0, 0, -title.width));
    button->setTitleEdgeInsets(UIEdgeInsetsMake(0, -20, -20 - space / 2, 0));
    button->layoutIfNeeded();
    const CGRect image2 = button->imageView()->frame();
    const CGRect label2 = button->titleLabel()->frame();
    EXPECT_NEAR(CGRectGetMidX(image2), 100, 1e-9);
    EXPECT_NEAR(CGRectGetMidX(label2), 100, 1e-9);
    // Each moved by half its inset: the centres part by (title + image + space) / 2.
    EXPECT_NEAR(CGRectGetMinY(label2) - CGRectGetMaxY(image2), space / 2, 1e-9);

    // Content insets and alignment.
    button->setImageEdgeInsets(UIEdgeInsetsZero);
    button->setTitleEdgeInsets(UIEdgeInsetsZero);
    button->setContentEdgeInsets(UIEdgeInsetsMake(0, 10, 0, 0));
    button->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
    button->layoutIfNeeded();
    EXPECT_EQ(button->imageView()->frame().origin.x, 10);
    EXPECT_EQ(button->intrinsicContentSize().width, std::ceil(total + 10));
}

TEST_F(UIButtonTest, TappedByItsTitleSendsTouchUpInside) {
    auto window = makeShownWindow();
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setFrame(CGRectMake(20, 300, 200, 44));
    button->setTitleForState("Confirm", UIControlStateNormal);
    window->addSubview(button);
    int taps = 0;
    bool sawHighlighted = false;
    // Reading the flag inside the touch-down action checks that the highlight is set before the
    // actions go out. The button is captured by reference, so the stored action does not keep its
    // own button alive.
    button->addActionForControlEvents([&](UIControl&, UIEvent*) { sawHighlighted = button->isHighlighted(); },
                                      UIControlEventTouchDown);
    button->addActionForControlEvents([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    ASSERT_TRUE(driver().tapTitle("Confirm")) << driver().lastFailure();
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(sawHighlighted);
    EXPECT_EQ(button->shownTexts(), std::vector<std::string>{"Confirm"});
    // No title shown: nothing to find.
    button->setTitleForState("", UIControlStateNormal);
    EXPECT_TRUE(button->shownTexts().empty());
}

TEST_F(UIButtonTest, RendersBackgroundImageAndTitleColourPerState) {
    auto window = makeShownWindow();
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, 0, 120, 40));
    button->setBackgroundImageForState(solid(UIColor::blueColor(), 4, 4), UIControlStateNormal);
    button->setBackgroundImageForState(solid(UIColor::greenColor(), 4, 4), UIControlStateHighlighted);
    window->addSubview(button);
    auto c = renderViewToContext(*button, 2);
    // The expected values are RGBA with alpha in the low byte: 0x0000FFFF is opaque blue and
    // 0x00FF00FF opaque green.
    EXPECT_TRUE(near(pixelAt(c, 5, 5), 0x0000FFFF)) << std::hex << pixelAt(c, 5, 5);
    button->setHighlighted(true);
    c = renderViewToContext(*button, 2);
    EXPECT_TRUE(near(pixelAt(c, 5, 5), 0x00FF00FF)) << std::hex << pixelAt(c, 5, 5);
}

// Overrides the platform setter, as the HUD's rounded button does.
class OutlinedButton : public UIButton {
public:
    std::vector<bool> highlights;
    void setHighlighted(bool h) override {
        // The base setter runs first, so the control's state is already the new one when the
        // override records the call and picks its colour.
        UIButton::setHighlighted(h);
        highlights.push_back(h);
        setBackgroundColor(h ? titleColorForState(UIControlStateSelected)->colorWithAlphaComponent(0.1)
                             : UIColor::clearColor());
    }
};

TEST_F(UIButtonTest, AnOverriddenSetHighlightedSeesEveryTouch) {
    auto window = makeShownWindow();
    auto button = makeView<OutlinedButton>(CGRectMake(10, 10, 100, 40));
    button->setTitleForState("OK", UIControlStateNormal);
    window->addSubview(button);
    ASSERT_TRUE(driver().tap(button));
    // One true and one false, in that order: a tap has to go through the virtual setter at both
    // ends, without repeated calls.
    EXPECT_EQ(button->highlights, (std::vector<bool>{true, false}));
    EXPECT_TRUE(button->backgroundColor()->isEqual(UIColor::clearColor().get()));
}

}  // namespace
