// Button helpers: the one-colour image, image and title placement by style,
// and the bar item around a custom button.
#include "channel/views/UIBarButtonItem+Extension.h"
#include "channel/views/UIButton+FillColor.h"
#include "channel/views/UIButton+ZQImageTitleSpacing.h"

#include <gtest/gtest.h>

#include "channel/views/ViewTestSupport.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "sandbox/imageserver/ImageFixtures.h"

namespace {

// Checks the button helpers through the state they leave on real buttons: background images, edge
// insets, frames and delivered taps. BarTarget is the receiver for the bar item test; registering
// its method under a name lets a string action reach it, and its counter shows that the tap
// arrived. The tests share the ChannelViewTest fixture, and each builds its own buttons.
class BarTarget : public NSObject {
    RT_CLASS(BarTarget, NSObject)

public:
    int taps = 0;
    void back() { ++taps; }
};

using ButtonTest = ChannelViewTest;

}  // namespace

// The name here must match the action string the bar item test passes, or the tap would not find
// the method.
RT_REGISTER(BarTarget, RT_OP("back", &BarTarget::back));

TEST_F(ButtonTest, AOneColourImageIsOnePointOfThatColourAndBecomesTheStatesBackground) {
    auto image = UIButton_FillColor::imageWithColor(UIColor::colorWithRedGreenBlueAlpha(1, 0.5, 0, 1));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 1);
    EXPECT_EQ(image->size().height, 1);
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    UIButton_FillColor::setBackgroundColorForState(*button, UIColor::blueColor(), UIControlStateHighlighted);
    auto highlighted = button->backgroundImageForState(UIControlStateHighlighted);
    ASSERT_TRUE(highlighted);
    EXPECT_EQ(highlighted->size().width, 1);
    // Colouring the highlighted state must leave the normal state without a background.
    EXPECT_EQ(button->backgroundImageForState(UIControlStateNormal), nullptr);
}

TEST_F(ButtonTest, ImageAndTitlePlacementByStyle) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, 0, 120, 60));
    // Unequal sides, 20 by 10, make a mix-up of width and height show in the expected insets.
    button->setImageForState(UIImage::imageWithColorSize(UIColor::redColor(), CGSize{20, 10}, 1), UIControlStateNormal);
    button->setTitleForState("标题", UIControlStateNormal);
    button->layoutIfNeeded();
    const CGSize image = button->imageView()->frame().size;
    // The title's size depends on the font, so it is measured and the expected insets are built
    // from it.
    const CGSize title = button->titleLabel()->intrinsicContentSize();
    ASSERT_EQ(image.width, 20);
    ASSERT_EQ(image.height, 10);
    ASSERT_GT(title.width, 0);
    const CGFloat iw = 20, ih = 10, lw = title.width, lh = title.height;
    struct Case {
        int64_t style;
        UIEdgeInsets title, image;
    } cases[] = {
        {0, {0, -iw, -ih - 4, 0}, {-lh - 4, 0, 0, -lw}},
        {1, {0, 4, 0, -4}, {0, -4, 0, 4}},
        {2, {-ih - 4, -iw, 0, 0}, {0, 0, -lh - 4, -lw}},
        {3, {0, -iw - 4, 0, iw + 4}, {0, lw + 4, 0, -lw - 4}},
        {9, {}, {}},
    };
    for (const Case& c : cases) {
        UIButton_ZQImageTitleSpacing::layoutButtonWithEdgeInsetsStyleImageTitleSpace(*button, c.style, 8);
        EXPECT_EQ(button->titleEdgeInsets(), c.title) << c.style;
        EXPECT_EQ(button->imageEdgeInsets(), c.image) << c.style;
        // Clears the shifts and lays out again, so the next style is computed from an unshifted
        // button. The zero insets expected for style 9 also rely on this.
        button->setTitleEdgeInsets({});
        button->setImageEdgeInsets({});
        button->layoutIfNeeded();
    }
}

TEST_F(ButtonTest, ABarItemWrapsACustomButtonSizedByTheGivenSizeOrItsImage) {
    // Must come before both items are built, as they look the image up by this name.
    writeBundleFile("nav_back.png", sandbox::images::named("opaque.png").bytes);
    auto target = make<BarTarget>();
    // No file is written here for the highlighted image's name; the normal background and the tap
    // are still expected to work.
    auto sized = UIBarButtonItem_Extension::itemWithTargetActionImageHighImageSize(target, "back", "nav_back.png",
                                                                                   "missing.png", CGSize{25, 25});
    auto button = std::dynamic_pointer_cast<UIButton>(sized->customView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->buttonType(), UIButtonTypeCustom);
    EXPECT_EQ(button->frame().size.width, 25);
    EXPECT_TRUE(button->backgroundImageForState(UIControlStateNormal));
    // Fires the event by hand, covering the whole way from button to target and action.
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(target->taps, 1);

    // A size with a zero width counts as not given: the height of 40 is dropped too, and both
    // sides come from the image.
    auto natural = UIBarButtonItem_Extension::itemWithTargetActionImageHighImageSize(target, "back", "nav_back.png", "",
                                                                                     CGSize{0, 40});
    auto image = UIImage::imageNamed("nav_back.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(natural->customView()->frame().size.width, image->size().width);
    EXPECT_EQ(natural->customView()->frame().size.height, image->size().height);
}
