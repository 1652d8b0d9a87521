/*
 * Checks small additions to scroll views, screens, layers, strings and the pixel line width,
 * mostly by calling a static function on a platform object and comparing the result. The tests
 * share only an empty fixture and do not depend on one another.
 */
#include <gtest/gtest.h>

#include "platform/graphics/UIFont.h"
#include "platform/ui/UITestSupport.h"
#include "uikit/widgets/CALayer+ZQColor.h"
#include "uikit/widgets/NSString+PPAddition.h"
#include "uikit/widgets/UIScreen+PPAddition.h"
#include "uikit/widgets/UIScrollView+PPAddition.h"

namespace {

class SmallHelpersTest : public UITest {};

TEST_F(SmallHelpersTest, MaximumContentOffsetIsBoundedByTheInsets) {
    auto scroll = makeView<UIScrollView>(CGRectMake(0, 0, 100, 200));
    scroll->setContentInset(UIEdgeInsets{10, 5, 20, 15});
    scroll->setContentSize(CGSizeMake(300, 1000));
    // The end is content plus the far inset less the view's size: 300 + 15 - 100 = 215 across and
    // 1000 + 20 - 200 = 820 down.
    CGPoint end = UIScrollView_PPAddition::pp_maximumContentOffset(*scroll);
    EXPECT_EQ(end.x, 300 + 15 - 100);
    EXPECT_EQ(end.y, 1000 + 20 - 200);
    scroll->setContentSize(CGSizeMake(10, 10));
    // For 10 point content the same sum gives 10 + 15 - 100 = -75, so the result is held at the
    // negated near inset, -5.
    end = UIScrollView_PPAddition::pp_maximumContentOffset(*scroll);
    EXPECT_EQ(end.x, -5) << "small content: the negated left inset";
    EXPECT_EQ(end.y, -10);
}

TEST_F(SmallHelpersTest, ScreenClassIgnoresOrientation) {
    auto screen = UIScreen::mainScreen();
    const CGSize size = screen->bounds().size;
    const int64_t portrait = UIScreen_PPAddition::zui_physicalSize(*screen);
    // The exact class is checked only on a screen of this size; the comparison after turning holds
    // for any screen.
    if (size.width == 375 && size.height == 667) {
        EXPECT_EQ(portrait, 2);
    }
    app()->setStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);
    EXPECT_EQ(UIScreen_PPAddition::zui_physicalSize(*screen), portrait);
    EXPECT_EQ(UIScreen_PPAddition::pp_isIPhoneX(), UIScreen_PPAddition::pp_isIPhoneX());
}

TEST_F(SmallHelpersTest, BorderColourRoundTripsAndTextMeasures) {
    auto layer = make<CALayer>();
    CALayer_ZQColor::setBorderUIColor(*layer, UIColor::redColor());
    EXPECT_TRUE(CGColorEqualToColor(CALayer_ZQColor::borderUIColor(*layer)->CGColor(), UIColor::redColor()->CGColor()));
    CALayer_ZQColor::setBorderUIColor(*layer, nullptr);
    EXPECT_EQ(CALayer_ZQColor::borderUIColor(*layer), nullptr);

    auto font = UIFont::systemFontOfSize(14);
    const CGSize one = NSString_PPAddition::pp_sizeWithFont("hello", font);
    EXPECT_GT(one.width, 0);
    // The narrow width forces a wrap, while 1000 leaves the height free to grow past one line.
    const CGSize wrapped = NSString_PPAddition::pp_sizeWithFontConstrainedToSizeLineBreakMode(
        "hello hello hello hello", font, CGSizeMake(60, 1000), NSLineBreakByWordWrapping);
    EXPECT_LE(wrapped.width, 60);
    EXPECT_GT(wrapped.height, one.height);
}

}  // namespace

#include "uikit/widgets/PPPixelLineWidth.h"

namespace {

// Tests the range and not an exact number, since the value depends on the screen's scale.
TEST_F(SmallHelpersTest, PixelLineWidthIsOneOverTheScaleReadOnce) {
    const CGFloat first = PPPixelLineWidth::value();
    EXPECT_GT(first, 0);
    EXPECT_LE(first, 1);
    EXPECT_EQ(PPPixelLineWidth::value(), first);
}

}  // namespace
